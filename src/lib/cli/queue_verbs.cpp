/*
 * Carries out the queue verbs against an engine through an EngineSession. Each run_ function
 * builds its command's arguments, calls the engine, and turns the reply into a table, a line or,
 * with --json, the engine's own JSON. Upload and download enqueue tasks and print the new ones;
 * list and show read the whole queue; run_task_verb sends a verb's bulk command or its single
 * command once per id. check_local_paths needs no session and checks paths on this machine first.
 */
#include "lib/cli/queue_verbs.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "auth/auth_status.hpp"
#include "base/json_record.hpp"
#include "base/json_write.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/drive_target.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/task_listing.hpp"
#include "lib/cli/upload_answer.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {

namespace {

using ojson = nlohmann::ordered_json;

// One row per task, in header order; the speed cell is filled only for a running task.
std::string tasks_table(const std::vector<TransferTask>& tasks) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(tasks.size());
  for (const auto& t : tasks)
    rows.push_back(
        {t.id, std::string(direction_label(t.direction)), std::string(status_label(t)),
         fmt::format("{}%", percent_done(t)), format_bytes(static_cast<double>(t.totalBytes)),
         t.status == TransferStatus::Running ? format_speed(t.speedBps) : "", t.fileName});
  return aligned_table({"ID", "HƯỚNG", "TRẠNG THÁI", "TIẾN ĐỘ", "KÍCH THƯỚC", "TỐC ĐỘ", "TÊN"},
                       rows);
}

// Always answers kExitOk: an empty result is reported as no new task, not as a failure.
int print_new_tasks(const std::vector<TransferTask>& tasks) {
  if (tasks.empty()) {
    print_line("Không có tác vụ mới nào được thêm.");
    return kExitOk;
  }
  print(tasks_table(tasks));
  return kExitOk;
}

// If absolute fails, the path is kept as given; otherwise it is also normalised, so "a/../b"
// becomes the current folder plus "/b".
std::string absolute_text(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// lstat rather than stat: a symlink counts as existing even when its target does not.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

int run_upload(EngineSession& session, const CliRequest& r) {
  std::vector<std::string> paths;
  for (const auto& p : r.items) paths.push_back(absolute_text(p));
  // With --account, the current account is read first, and a switch is sent only when it differs;
  // the switch is announced on stderr, leaving stdout to the result.
  if (!r.account.empty()) {
    auto status = read_answer<AuthStatus>(session.call(cmd::get_auth_status));
    if (!status) return status.error();
    if (status->userEmail != r.account) {
      auto switched =
          session.call(cmd::switch_google_account, {{cmd::switch_google_account.email, r.account}});
      if (!switched.ok) return report_failure(switched);
      std::fprintf(stderr, "tessavon: đã chuyển sang tài khoản %s\n", r.account.c_str());
    }
  }
  // After the account switch: the folder is checked as the account that
  // will upload into it sees it.
  if (!r.to.empty())
    if (auto refused = check_drive_folder(session, r.to, FolderUse::UploadInto)) return *refused;
  nlohmann::json args = {{cmd::enqueue_uploads.paths, paths}};
  if (!r.to.empty()) args[cmd::enqueue_uploads.driveParentId] = r.to;
  const CommandReply reply = session.call(cmd::enqueue_uploads, std::move(args));
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto queued = read_answer<UploadAnswer>(reply);
  if (!queued) return queued.error();
  // Names that are not valid UTF-8 are only warned about; the exit code still comes from the tasks
  // queued.
  for (const auto& name : queued->invalidNames)
    std::fprintf(stderr, "tessavon: bỏ qua %s: tên không phải UTF-8 hợp lệ\n", name.c_str());
  return print_new_tasks(queued->tasks);
}

int run_download(EngineSession& session, const CliRequest& r) {
  std::string raw;
  // Each item becomes one line of rawInput, so two links give "a\nb\n".
  for (const auto& item : r.items) raw += item + "\n";
  nlohmann::json args = {{cmd::enqueue_download_from_links.rawInput, raw}};
  if (!r.to.empty()) args[cmd::enqueue_download_from_links.targetDir] = absolute_text(r.to);
  const CommandReply reply = session.call(cmd::enqueue_download_from_links, std::move(args));
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto tasks = read_answer<std::vector<TransferTask>>(reply);
  if (!tasks) return tasks.error();
  return print_new_tasks(*tasks);
}

// With --json, the document list_transfers answers, holding the whole
// queue in one page: a script reads it as it reads the wire's answer.
int run_list(EngineSession& session, const CliRequest& r) {
  std::optional<TransferStatus> only;
  if (!r.status.empty()) {
    // An unknown status word is refused before the queue is read.
    only = parse_transfer_status(r.status);
    if (!only) return fail(kExitUsage, fmt::format("trạng thái không hợp lệ: {}", r.status));
  }
  auto records = read_every_task(session);
  if (!records) return records.error();
  if (only) {
    // Records keep the wire's own word for the status.
    ojson kept = ojson::array();
    for (auto& t : *records)
      if (t.is_object() && t.value("status", "") == r.status) kept.push_back(std::move(t));
    *records = std::move(kept);
  }
  if (r.global.json) {
    ojson page = ojson::object();
    page["tasks"] = std::move(*records);
    // nextCursor is null and total equals the number of tasks, since the whole queue sits in this
    // one page.
    page["nextCursor"] = nullptr;
    page["total"] = page["tasks"].size();
    print_line(dump_json(page));
    return kExitOk;
  }
  if (r.global.ndjson) {
    std::string out;
    for (const auto& t : *records) out += dump_json(t) + "\n";
    print(out);
    return kExitOk;
  }
  // Only the table path decodes records into TransferTask; the JSON and NDJSON paths pass them
  // through as read.
  auto tasks = json::read_json_value<std::vector<TransferTask>>(*records);
  if (!tasks) return fail(kExitError, tasks.error().message());
  if (tasks->empty())
    print_line("Không có tác vụ nào.");
  else
    print(tasks_table(*tasks));
  return kExitOk;
}

int run_show(EngineSession& session, const CliRequest& r) {
  // The whole queue is read and scanned for the id, so an unknown id ends here with kExitNotFound.
  auto tasks = read_every_task_record(session);
  if (!tasks) return tasks.error();
  const std::string& id = r.items.front();
  for (const auto& t : *tasks) {
    if (t.id != id) continue;
    if (r.global.json) {
      print_line(transfer_task_json(t));
      return kExitOk;
    }
    std::vector<std::vector<std::string>> rows = {
        {"Hướng:", std::string(direction_label(t.direction))},
        {"Trạng thái:", std::string(status_label(t))},
        {"Tên:", t.fileName},
        {"Trên máy:", t.localPath},
        {"Trên Drive:", t.driveFileId.value_or("—")},
        {"Thư mục Drive:", t.driveParentId.value_or("—")},
        {"Đã truyền:", fmt::format("{} / {} ({}%)", format_bytes(t.transferredBytes),
                                   format_bytes(t.totalBytes), percent_done(t))},
        {"Tốc độ:", format_speed(t.speedBps)},
        {"Còn lại:", format_eta(t.etaSeconds)},
    };
    if (t.errorMessage) rows.push_back({"Lỗi:", *t.errorMessage});
    if (t.waitReason) rows.push_back({"Đang đợi:", *t.waitReason});
    // The id pair is passed as the table's header, so it heads the aligned block.
    print(aligned_table({"ID:", t.id}, rows));
    return kExitOk;
  }
  return fail(kExitNotFound, fmt::format("Không tìm thấy tác vụ {}", id));
}

namespace {
// The count in a bulk answer such as {"resumed":2}; none for a bare success.
std::optional<std::uint64_t> count_set_going(const std::string& answer) {
  // Parsed without exceptions: malformed text gives a discarded value, which is not an object.
  // {"resumed":2} gives 2; an object with two keys or a non-number value gives none.
  const auto value = ojson::parse(answer, nullptr, false);
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto& count = value.begin().value();
  if (!count.is_number_unsigned()) return std::nullopt;
  return count.get<std::uint64_t>();
}
}  // namespace

int run_task_verb(EngineSession& session, const CliRequest& r) {
  // The row is looked up with an empty action, and its single command is taken without a check.
  const Verb& verb = *find_verb(r.verb, "");
  const EngineCommand one = *verb.commands.single;
  const std::string_view done = verb.done;
  std::vector<std::string> ids = r.items;
  // `resume --interrupted`: only what the engine's start held; a task a
  // person paused stays paused.
  const std::optional<EngineCommand> bulk =
      r.interrupted ? std::optional(cmd::resume_interrupted) : verb.commands.bulk;
  // The bulk path needs --all or --interrupted and a bulk command; --interrupted always supplies
  // one. With --all but no bulk command, as for remove, control falls to the per-id loop below.
  if ((r.all || r.interrupted) && bulk) {
    auto reply = session.call(*bulk);
    if (!reply.ok) return report_failure(reply);
    // resume_all and retry_failed say how many tasks they set going: none is
    // not a success, so a script can tell it apart.
    const auto counted = count_set_going(reply.json);
    // A count of 0 still prints the JSON when asked, then exits kExitNotFound with a message
    // chosen by --interrupted or the verb.
    if (counted && *counted == 0) {
      if (r.global.json) print_line(reply.json);
      return fail(kExitNotFound, r.interrupted ? "Không có tác vụ nào do lần khởi động giữ lại."
                                 : r.verb == "retry"
                                     ? "Không có tác vụ lỗi nào để thử lại."
                                     : "Không có tác vụ nào đang tạm dừng hay chờ.");
    }
    // Without a count, such as a bare success, the text says every task instead of a number.
    if (r.global.json)
      print_line(reply.json);
    else if (counted)
      print_line(fmt::format("{} {} tác vụ.", done, *counted));
    else
      print_line(fmt::format("{} mọi tác vụ.", done));
    return kExitOk;
  }
  if (r.all) {
    // A verb with no command for every task (`remove`) takes each task of
    // the queue by its id.
    auto tasks = read_every_task_record(session);
    if (!tasks) return tasks.error();
    // The queue's ids are appended after any ids given on the command line.
    for (const auto& t : *tasks) ids.push_back(t.id);
  }
  // An id that names no task is the command's own error ("Không tìm thấy
  // tác vụ …", exit 3): the queue is not read first, however long it is.
  std::string answers = "[";
  for (const auto& id : ids) {
    // Every command of one task reads its id by the same key.
    auto reply = session.call(one, {{cmd::remove_transfer.taskId, id}});
    // The first failing id stops the loop; commands already sent for earlier ids stay done.
    if (!reply.ok) return report_failure(reply);
    // Replies are joined into one JSON array text, with a comma before every reply but the first:
    // "[" + r1 + "," + r2, closed when printed.
    if (answers.size() > 1) answers += ",";
    answers += reply.json;
  }
  if (r.global.json)
    print_line(answers + "]");
  else
    print_line(fmt::format("{} {} tác vụ.", done, ids.size()));
  return kExitOk;
}

int check_local_paths(const Verb& verb, const CliRequest& r) {
  switch (verb.paths) {
    case PathCheck::None:
      return kExitOk;
    // Every item must exist; the first missing one stops with kExitNotFound, so nothing is queued.
    case PathCheck::Existing:
      for (const auto& p : r.items)
        if (!exists(p))
          return fail(kExitNotFound, fmt::format("Không tìm thấy {}; chưa thêm gì.", p));
      return kExitOk;
    case PathCheck::Folder:
      // `sync` without LOCAL_DIR is a group's name, refused by its check.
      if (!r.items.empty() && !std::filesystem::is_directory(r.items.front()))
        return fail(kExitNotFound,
                    fmt::format("Không tìm thấy thư mục {}; chưa thêm gì.", r.items.front()));
      return kExitOk;
  }
  return kExitOk;
}

}  // namespace tessavon::cli
