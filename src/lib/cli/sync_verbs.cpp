/*
 * Each verb turns the parsed request into one engine command call and then either hands the reply
 * back untouched (on failure, or with --json, through report_failure_or_raw) or prints a readable
 * summary of it. Local paths are made absolute before sending, so the engine receives the folder
 * as the caller's working directory resolves it. add and pause share print_pair_reply, which shows
 * the one pair in the same table that list uses, and a one-shot sync and a pair's run share the
 * per-file printers. changes ends its output with the token that the next call passes back through
 * --since.
 */
#include "lib/cli/sync_verbs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "files/drive_changes_command.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "local/folder_sync.hpp"
#include "local/sync_pairs.hpp"

namespace tessavon::cli {

namespace {

// If std::filesystem::absolute fails, the path is sent as typed. Otherwise it is made absolute and
// normalised lexically, without touching the disk, so from /home/u the path "./a/../b" becomes
// "/home/u/b" and symlinks are left unresolved.
std::string absolute_text(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// Files left alone, each with why: the same words for a one-shot sync and
// for a pair's run.
void print_refused(const std::vector<SyncRefusedFile>& refused) {
  for (const SyncRefusedFile& item : refused) {
    // This default text stands for any refusal reason the switch does not name.
    std::string_view why = "không tải lên";
    switch (item.reason) {
      case SyncRefusal::SeveralOnDrive:
        why = "không tải lên (Drive có nhiều tệp cùng tên)";
        break;
      case SyncRefusal::GoogleFile:
        why = "không tải lên (trên Drive là tệp Google Docs/Sheets/Slides cùng tên)";
        break;
      case SyncRefusal::Shortcut:
        why = "không tải lên (trên Drive là lối tắt cùng tên)";
        break;
    }
    print_line(fmt::format("  {}: {}", why, item.path));
  }
}

void print_paths(const std::vector<std::string>& paths, std::string_view what) {
  for (const auto& path : paths) print_line(fmt::format("  {}: {}", what, path));
}

// Paused is checked first, so a paused pair that is set to keep in sync still shows as paused.
std::string pair_state(const SyncPair& pair) {
  if (pair.paused) return "tạm dừng";
  return pair.keepInSync ? "luôn đồng bộ" : "chạy khi gọi";
}

// With 3 files queued, 10 skipped, 1 flagged and none waiting, the text is the finish time
// followed by the counts 3 and 10, then a part for the 1 flagged file. The flagged and waiting
// parts are added only when their lists are not empty.
std::string run_summary(const std::optional<SyncPairRun>& run) {
  if (!run) return "chưa chạy";
  std::string text = fmt::format("{}: {} tải lên, {} không đổi", local_time_text(run->finishedAtMs),
                                 run->queued.size(), run->skippedCount);
  if (!run->flagged.empty()) text += fmt::format(", {} cần xem", run->flagged.size());
  if (!run->waiting.empty()) text += fmt::format(", {} đang chờ", run->waiting.size());
  return text;
}

// The Drive column shows the folder path with the parent id in parentheses when the engine knows
// the path, and the bare parent id otherwise.
void print_pairs(const std::vector<SyncPair>& pairs) {
  std::vector<std::vector<std::string>> rows;
  for (const SyncPair& p : pairs)
    rows.push_back({p.pairId, p.localDir,
                    p.driveFolderPath ? fmt::format("{} ({})", *p.driveFolderPath, p.driveParentId)
                                      : p.driveParentId,
                    p.account, pair_state(p), run_summary(p.lastRun)});
  print(aligned_table(
      {"ID", "THƯ MỤC TRÊN MÁY", "THƯ MỤC DRIVE", "TÀI KHOẢN", "TRẠNG THÁI", "LẦN CHẠY CUỐI"},
      rows));
}

// On failure or --json the reply has already been handled, and its exit code is returned.
// Otherwise the answer is read as a SyncPair, a sentence starting with `done` names it, and it is
// shown as a one-row table. If the answer does not parse, read_answer's error code is returned.
int print_pair_reply(const CommandReply& reply, const CliRequest& r, std::string_view done) {
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto pair = read_answer<SyncPair>(reply);
  if (!pair) return pair.error();
  print_line(fmt::format("{} cặp đồng bộ {}.", done, pair->pairId));
  print_pairs({*pair});
  return kExitOk;
}

// Permanent removal is checked before trash, because a removed entry may carry no file record.
// Every other entry is a plain change.
std::string_view change_word(const DriveChangeEntry& change) {
  if (change.removed) return "đã xóa hẳn";
  if (change.file && change.file->trashed) return "vào thùng rác";
  return "thay đổi";
}

}  // namespace

// The first item is the local folder and r.to is the Drive parent id. items.front() is read
// without a check, so the request must carry at least one item.
int run_sync_once(EngineSession& session, const CliRequest& r) {
  const CommandReply reply =
      session.call(cmd::sync_local_folder_to_drive,
                   {{cmd::sync_local_folder_to_drive.localDir, absolute_text(r.items.front())},
                    {cmd::sync_local_folder_to_drive.driveParentId, r.to}});
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto result = read_answer<SyncResult>(reply);
  if (!result) return result.error();
  print_line(fmt::format("Đã xếp hàng {} tệp; {} tệp không đổi được bỏ qua.", result->queuedCount,
                         result->skippedCount));
  print_refused(result->refusedFiles);
  print_paths(result->foldersNotEntered, "thư mục quá sâu, không đồng bộ");
  print_paths(result->invalidNames, "tên không phải UTF-8 hợp lệ, bỏ qua");
  return kExitOk;
}

int run_sync_add(EngineSession& session, const CliRequest& r) {
  // keepInSync is sent only when it was asked for; otherwise it is left out, and the engine
  // decides.
  nlohmann::json args = {{cmd::add_sync_pair.localDir, absolute_text(r.items.front())},
                         {cmd::add_sync_pair.driveParentId, r.to}};
  if (r.keep_in_sync) args[cmd::add_sync_pair.keepInSync] = true;
  return print_pair_reply(session.call(cmd::add_sync_pair, std::move(args)), r, "Đã thêm");
}

int run_sync_list(EngineSession& session, const CliRequest& r) {
  const CommandReply reply = session.call(cmd::list_sync_pairs);
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto pairs = read_answer<std::vector<SyncPair>>(reply);
  if (!pairs) return pairs.error();
  // With --ndjson each pair is one JSON line, and nothing at all is printed for an empty list.
  if (r.global.ndjson) {
    for (const SyncPair& p : *pairs) print_line(json::write_json(p));
    return kExitOk;
  }
  if (pairs->empty()) {
    print_line("Chưa có cặp đồng bộ nào (thêm bằng: tessavon sync add THƯ_MỤC --to ID_THƯ_MỤC).");
    return kExitOk;
  }
  print_pairs(*pairs);
  return kExitOk;
}

// fromChangeFeed tells whether the run read Drive's change feed or listed the whole Drive folder,
// and the summary says which. For a conflict the name of the uploaded copy is shown, empty if the
// engine gave none.
int run_sync_run(EngineSession& session, const CliRequest& r) {
  const CommandReply reply =
      session.call(cmd::run_sync_pair, {{cmd::run_sync_pair.pairId, r.items.front()}});
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto run = read_answer<SyncPairRun>(reply);
  if (!run) return run.error();
  print_line(fmt::format(
      "Đã xếp hàng {} tệp; {} tệp không đổi được bỏ qua ({}).", run->queued.size(),
      run->skippedCount,
      run->fromChangeFeed ? "đọc thay đổi từ Drive" : "đã liệt kê toàn bộ thư mục trên Drive"));
  print_paths(run->queued, "tải lên");
  for (const SyncFlaggedFile& f : run->flagged) {
    if (f.reason == SyncFlag::Conflict)
      print_line(fmt::format("  xung đột, bản trên máy tải lên thành \"{}\": {}",
                             f.conflictCopy.value_or(""), f.path));
    else
      print_line(fmt::format("  đã đổi trên Drive, để nguyên: {}", f.path));
  }
  print_paths(run->waiting, "chờ Drive hiện bản đã tải lên");
  print_refused(run->refused);
  print_paths(run->foldersNotEntered, "thư mục quá sâu, không đồng bộ");
  print_paths(run->invalidNames, "tên không phải UTF-8 hợp lệ, bỏ qua");
  // These lines are printed exactly as the engine worded them, only indented.
  for (const std::string& line : run->unusableDriveNames) print_line("  " + line);
  return kExitOk;
}

// One engine command serves both pause and resume: paused is sent as the opposite of --resume, and
// the same flag picks the message.
int run_sync_pause(EngineSession& session, const CliRequest& r) {
  return print_pair_reply(
      session.call(cmd::pause_sync_pair, {{cmd::pause_sync_pair.pairId, r.items.front()},
                                          {cmd::pause_sync_pair.paused, !r.resume}}),
      r, r.resume ? "Đã tiếp tục" : "Đã tạm dừng");
}

// The plain message names the id as typed, not one read from the reply, because the reply is
// printed only with --json.
int run_sync_remove(EngineSession& session, const CliRequest& r) {
  auto reply =
      session.call(cmd::remove_sync_pair, {{cmd::remove_sync_pair.pairId, r.items.front()}});
  if (!reply.ok) return report_failure(reply);
  if (r.global.json)
    print_line(reply.json);
  else
    print_line(fmt::format("Đã xóa cặp đồng bộ {}; không tệp nào trên máy hay trên Drive bị xóa.",
                           r.items.front()));
  return kExitOk;
}

// Without --since no token is sent, and the answer's nextToken becomes the starting point. A
// rejected --since is recognised when the engine's error text names the sinceToken argument, and
// it is turned into a usage error.
int run_changes(EngineSession& session, const CliRequest& r) {
  nlohmann::json args = nlohmann::json::object();
  if (!r.since.empty()) args[cmd::list_drive_changes.sinceToken] = r.since;
  const CommandReply reply = session.call(cmd::list_drive_changes, std::move(args));
  // The engine names its argument; the person typed --since.
  if (!reply.ok && !r.since.empty() &&
      reply_error_text(reply).find(cmd::list_drive_changes.sinceToken) != std::string::npos)
    return fail(kExitUsage,
                fmt::format("--since {}: Google Drive không nhận mã này; chạy `tessavon "
                            "changes` không có --since để lấy mã mới.",
                            r.since));
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto answer = read_answer<DriveChangeList>(reply);
  if (!answer) return answer.error();
  if (r.global.ndjson) {
    for (const DriveChangeEntry& c : answer->changes) print_line(json::write_json(c));
    // The token comes last, as its own JSON object. Dumping it through nlohmann quotes and escapes
    // it.
    print_line(fmt::format(R"({{"nextToken":{}}})", nlohmann::json(answer->nextToken).dump()));
    return kExitOk;
  }
  // A first call without --since lists nothing, because the token only marks where later calls
  // start.
  if (r.since.empty()) {
    print_line("Bắt đầu theo dõi từ bây giờ; lần sau: tessavon changes --since MÃ.");
  } else if (answer->changes.empty()) {
    print_line("Không có thay đổi nào trên Drive.");
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const DriveChangeEntry& c : answer->changes) {
      // The first 16 characters of a time such as "YYYY-MM-DDTHH:MM:SS.sssZ" keep
      // "YYYY-MM-DDTHH:MM", and the T then becomes a space. A change with no time gets an empty
      // cell.
      std::string time = c.time.value_or("").substr(0, 16);
      std::replace(time.begin(), time.end(), 'T', ' ');
      rows.push_back(
          {time, std::string(change_word(c)), c.file ? c.file->name : std::string(), c.fileId});
    }
    print(aligned_table({"LÚC (UTC)", "THAY ĐỔI", "TÊN", "ID"}, rows));
  }
  // Alone on the last line, so `tail -n1` takes it.
  print_line("Mã cho lần sau:");
  print_line(answer->nextToken);
  return kExitOk;
}

}  // namespace tessavon::cli
