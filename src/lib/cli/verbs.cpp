#include "lib/cli/verbs.hpp"
#include "lib/cli/cli_output.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "base/json_record.hpp"
#include "commands/account_commands.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/sync_verbs.hpp"
#include "lib/cli/task_listing.hpp"
#include "lib/cli/task_progress.hpp"
#include "lib/cli/token_verbs.hpp"
#include "platform/opener.hpp"

namespace tessavon::cli {

namespace {

using ojson = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string percent_text(const TransferTask& t) {
  return fmt::format("{}%", percent_done(t));
}

std::string tasks_table(const std::vector<TransferTask>& tasks) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(tasks.size());
  for (const auto& t : tasks)
    rows.push_back(
        {t.id, std::string(direction_label(t.direction)), std::string(status_label(t.status)),
         percent_text(t), format_bytes(static_cast<double>(t.totalBytes)),
         t.status == TransferStatus::Running ? format_speed(t.speedBps) : "", t.fileName});
  return aligned_table({"ID", "HƯỚNG", "TRẠNG THÁI", "TIẾN ĐỘ", "KÍCH THƯỚC", "TỐC ĐỘ", "TÊN"},
                       rows);
}

// A verb's call whose answer is the new tasks: an array of them, or
// (uploads) {"tasks", "invalidNames"} with the items left out.
int print_new_tasks(const CommandReply& reply, const GlobalOptions& options) {
  if (auto code = report_failure_or_raw(reply, options.json)) return *code;
  auto answer = ojson::parse(reply.json, nullptr, false);
  ojson records = answer.is_object() ? answer.value("tasks", ojson::array()) : answer;
  if (answer.is_object() && answer.contains("invalidNames") && answer["invalidNames"].is_array())
    for (const auto& name : answer["invalidNames"])
      if (name.is_string())
        std::fprintf(stderr, "tessavon: bỏ qua %s: tên không phải UTF-8 hợp lệ\n",
                     name.get<std::string>().c_str());
  auto tasks = json::read_json_value<std::vector<TransferTask>>(records);
  if (!tasks) return fail(kExitError, tasks.error().message());
  if (tasks->empty()) {
    print_line("Không có tác vụ mới nào được thêm.");
    return kExitOk;
  }
  print(tasks_table(*tasks));
  return kExitOk;
}

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int run_status(const CliRequest& r) {
  auto dir = data_dir_of(r.global);
  auto session = EngineSession::open(r.global, StartPolicy::Never);
  if (!session) {
    if (r.global.json)
      print_line(ojson{{"running", false}, {"dataDir", dir ? dir->string() : ""}}.dump());
    else
      print_line(session.error().text);
    return session.error().exit_code;
  }
  auto engine = (*session)->call("engine_info");
  if (!engine.ok) return report_failure(engine);
  auto stats = (*session)->call("get_transfer_stats");
  if (!stats.ok) return report_failure(stats);
  auto auth = (*session)->call("get_auth_status");
  if (!auth.ok) return report_failure(auth);
  if (r.global.json) {
    print_line(fmt::format(R"({{"running":true,"engine":{},"stats":{},"auth":{}}})", engine.json,
                           stats.json, auth.json));
    return kExitOk;
  }
  const auto e = ojson::parse(engine.json, nullptr, false);
  const auto s = ojson::parse(stats.json, nullptr, false);
  const auto a = ojson::parse(auth.json, nullptr, false);
  auto text = [](const ojson& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>()
                                                                  : std::string();
  };
  static const std::map<std::string, std::string, std::less<>> kHosts = {
      {"daemon", "dịch vụ chạy nền"}, {"window", "cửa sổ"}, {"bridge", "cầu nối kiểm thử"}};
  const auto host = kHosts.find(text(e, "host"));
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Bộ máy:", fmt::format("đang chạy trong {} (pid {})",
                                         host == kHosts.end() ? text(e, "host") : host->second,
                                         (*session)->connection().engine_pid())});
  rows.push_back({"Thư mục dữ liệu:", text(e, "dataDir")});
  std::string account = "chưa đăng nhập";
  if (a.is_object() && a.value("authenticated", false) && !text(a, "userEmail").empty())
    account = text(a, "userEmail");
  if (a.is_object() && a.value("needsSignIn", false)) account += " (cần đăng nhập lại)";
  rows.push_back({"Tài khoản:", account});
  if (s.is_object()) {
    rows.push_back(
        {"Đang chạy:", fmt::format("{} tải lên, {} tải về", s.value("activeUploads", 0ULL),
                                   s.value("activeDownloads", 0ULL))});
    rows.push_back({"Đang chờ:", fmt::format("{}", s.value("queuedCount", 0ULL))});
    auto speed = [&](const char* key) {
      return s.contains(key) && s[key].is_number() ? format_speed(s[key].get<double>())
                                                   : format_speed(0);
    };
    rows.push_back(
        {"Tốc độ:", fmt::format("↑ {}  ↓ {}", speed("totalUploadBps"), speed("totalDownloadBps"))});
  }
  print(aligned_table(rows.front(), {rows.begin() + 1, rows.end()}));
  return kExitOk;
}

// With --json, the document list_transfers answers, holding the whole
// queue in one page: a script reads it as it reads the wire's answer.
int run_list(EngineSession& session, const CliRequest& r) {
  std::optional<TransferStatus> only;
  if (!r.status.empty()) {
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
    page["nextCursor"] = nullptr;
    page["total"] = page["tasks"].size();
    print_line(page.dump(-1, ' ', false, ojson::error_handler_t::replace));
    return kExitOk;
  }
  if (r.global.ndjson) {
    std::string out;
    for (const auto& t : *records)
      out += t.dump(-1, ' ', false, ojson::error_handler_t::replace) + "\n";
    print(out);
    return kExitOk;
  }
  auto tasks = json::read_json_value<std::vector<TransferTask>>(*records);
  if (!tasks) return fail(kExitError, tasks.error().message());
  if (tasks->empty())
    print_line("Không có tác vụ nào.");
  else
    print(tasks_table(*tasks));
  return kExitOk;
}

int run_show(EngineSession& session, const CliRequest& r) {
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
        {"Trạng thái:", std::string(status_label(t.status))},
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
    print(aligned_table({"ID:", t.id}, rows));
    return kExitOk;
  }
  return fail(kExitNotFound, fmt::format("Không tìm thấy tác vụ {}", id));
}

int run_task_verb(EngineSession& session, const CliRequest& r) {
  struct Names {
    const char* one;
    const char* all;
    const char* done;
  };
  static const std::map<std::string, Names, std::less<>> kNames = {
      {"pause", {"pause_transfer", "pause_all", "Đã tạm dừng"}},
      {"resume", {"resume_transfer", "resume_all", "Đã tiếp tục"}},
      {"cancel", {"cancel_transfer", "cancel_all", "Đã hủy"}},
      {"retry", {"resume_transfer", "retry_failed", "Đã thử lại"}},
      {"remove", {"remove_transfer", nullptr, "Đã xóa"}},
  };
  const Names& names = kNames.at(r.verb);
  std::vector<std::string> ids = r.items;
  if (r.all && names.all) {
    auto reply = session.call(names.all);
    if (!reply.ok) return report_failure(reply);
    if (r.global.json)
      print_line(reply.json);
    else
      print_line(fmt::format("{} mọi tác vụ.", names.done));
    return kExitOk;
  }
  if (r.all) {
    // Only `remove --all` has no command of its own: every task by its id.
    auto tasks = read_every_task_record(session);
    if (!tasks) return tasks.error();
    for (const auto& t : *tasks) ids.push_back(t.id);
  }
  // An id that names no task is the command's own error ("Không tìm thấy
  // tác vụ …", exit 3): the queue is not read first, however long it is.
  std::string answers = "[";
  for (const auto& id : ids) {
    auto reply = session.call(names.one, {{"taskId", id}});
    if (!reply.ok) return report_failure(reply);
    if (answers.size() > 1) answers += ",";
    answers += reply.json;
  }
  if (r.global.json)
    print_line(answers + "]");
  else
    print_line(fmt::format("{} {} tác vụ.", names.done, ids.size()));
  return kExitOk;
}

// Local paths are checked before any engine is asked or started: a path
// that does not exist queues nothing.
int check_local_paths(const CliRequest& r) {
  if (r.verb == "upload") {
    for (const auto& p : r.items)
      if (!exists(p))
        return fail(kExitNotFound, fmt::format("Không tìm thấy {}; chưa thêm gì.", p));
  }
  const bool names_dir = r.verb == "sync" && (r.action.empty() || r.action == "add");
  if (names_dir && !std::filesystem::is_directory(r.items.front()))
    return fail(kExitNotFound,
                fmt::format("Không tìm thấy thư mục {}; chưa thêm gì.", r.items.front()));
  return kExitOk;
}

int run_upload(EngineSession& session, const CliRequest& r) {
  std::vector<std::string> paths;
  for (const auto& p : r.items) paths.push_back(absolute_text(p));
  if (!r.account.empty()) {
    auto status = session.call("get_auth_status");
    if (!status.ok) return report_failure(status);
    auto a = ojson::parse(status.json, nullptr, false);
    const bool current = a.is_object() && a.contains("userEmail") && a["userEmail"] == r.account;
    if (!current) {
      auto switched = session.call("switch_google_account", {{"email", r.account}});
      if (!switched.ok) return report_failure(switched);
      std::fprintf(stderr, "tessavon: đã chuyển sang tài khoản %s\n", r.account.c_str());
    }
  }
  nlohmann::json args = {{"paths", paths}};
  if (!r.to.empty()) args["driveParentId"] = r.to;
  return print_new_tasks(session.call("enqueue_uploads", std::move(args)), r.global);
}

int run_download(EngineSession& session, const CliRequest& r) {
  std::string raw;
  for (const auto& item : r.items) raw += item + "\n";
  nlohmann::json args = {{"rawInput", raw}};
  if (!r.to.empty()) args["targetDir"] = absolute_text(r.to);
  return print_new_tasks(session.call("enqueue_download_from_links", std::move(args)), r.global);
}

int run_ls(EngineSession& session, const CliRequest& r) {
  const std::string folder = r.items.empty() ? "root" : r.items.front();
  auto reply = session.call("list_drive_files", {{"folderId", folder}});
  if (auto code = report_failure_or_raw(reply, r.global.json)) return *code;
  auto files = ojson::parse(reply.json, nullptr, false);
  if (!files.is_array()) return fail(kExitError, "câu trả lời không phải danh sách");
  std::vector<std::vector<std::string>> rows;
  for (const auto& f : files) {
    const bool folder_item = f.value("isFolder", false);
    std::string name = f.value("name", "");
    if (folder_item) name += "/";
    std::string modified;
    if (f.contains("modifiedTime") && f["modifiedTime"].is_string())
      modified = f["modifiedTime"].get<std::string>().substr(0, 16);
    std::replace(modified.begin(), modified.end(), 'T', ' ');
    rows.push_back(
        {name, folder_item ? "" : format_bytes(f.value("size", 0.0)), modified, f.value("id", "")});
  }
  if (rows.empty()) {
    print_line("Thư mục trống.");
    return kExitOk;
  }
  print(aligned_table({"TÊN", "KÍCH THƯỚC", "SỬA ĐỔI (UTC)", "ID"}, rows));
  return kExitOk;
}

void print_settings(const std::string& json_text, bool as_json) {
  if (as_json) {
    print_line(json_text);
    return;
  }
  auto settings = ojson::parse(json_text, nullptr, false);
  std::vector<std::vector<std::string>> rows;
  for (auto it = settings.begin(); settings.is_object() && it != settings.end(); ++it)
    rows.push_back(
        {it.key(), it.value().is_string() ? it.value().get<std::string>() : it.value().dump()});
  print(aligned_table({"KHÓA", "GIÁ TRỊ"}, rows));
}

int run_settings(EngineSession& session, const CliRequest& r) {
  auto current = session.call("get_settings");
  if (!current.ok) return report_failure(current);
  if (r.action == "get") {
    print_settings(current.json, r.global.json);
    return kExitOk;
  }
  auto settings = ojson::parse(current.json, nullptr, false);
  if (!settings.is_object()) return fail(kExitError, "cài đặt không đọc được");
  for (const auto& pair : r.items) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0)
      return fail(kExitUsage, fmt::format("cần KEY=VALUE: {}", pair));
    const std::string key = pair.substr(0, eq);
    const std::string text = pair.substr(eq + 1);
    if (!settings.contains(key)) return fail(kExitUsage, fmt::format("không có cài đặt {}", key));
    // A value that reads as JSON (a number, true, null, "quoted") is taken
    // as that; anything else is a text.
    auto value = ojson::parse(text, nullptr, false);
    settings[key] = value.is_discarded() ? ojson(text) : value;
  }
  auto updated =
      session.call("update_settings", {{"settings", nlohmann::json::parse(settings.dump())}});
  if (!updated.ok) return report_failure(updated);
  print_settings(updated.json, r.global.json);
  return kExitOk;
}

void print_accounts(const std::string& json_text, bool as_json) {
  if (as_json) {
    print_line(json_text);
    return;
  }
  auto status = ojson::parse(json_text, nullptr, false);
  std::string active;
  if (status.is_object() && status.contains("userEmail") && status["userEmail"].is_string())
    active = status["userEmail"].get<std::string>();
  std::vector<std::vector<std::string>> rows;
  if (status.is_object() && status.contains("accounts") && status["accounts"].is_array())
    for (const auto& a : status["accounts"]) {
      const std::string email = a.value("email", "");
      std::string name =
          a.contains("name") && a["name"].is_string() ? a["name"].get<std::string>() : "";
      rows.push_back({email == active ? "*" : "", email, name});
    }
  if (rows.empty()) {
    print_line("Chưa có tài khoản nào đăng nhập.");
    return;
  }
  print(aligned_table({"", "EMAIL", "TÊN"}, rows));
  if (status.value("needsSignIn", false)) print_line(fmt::format("{} cần đăng nhập lại.", active));
}

// The engine sends the consent address to its clients rather than opening
// a browser itself (it may run on a server without a display): the command
// line prints it and, unless told not to, opens it where the person is. The
// engine's loopback listener then waits for Google's answer; from another
// machine, that port is forwarded (ssh -L).
int run_sign_in(EngineSession& session, const CliRequest& r) {
  auto subscribed = session.connection().subscribe();
  if (!subscribed.ok) return report_failure(subscribed);
  std::promise<CommandReply> answer;
  auto answered = answer.get_future();
  session.connection().invoke(
      "start_oauth_login", CommandPayload{{{"noBrowser", true}}},
      [&answer](CommandReply reply) { answer.set_value(std::move(reply)); });
  while (answered.wait_for(0s) != std::future_status::ready) {
    auto next = session.next_event(std::chrono::steady_clock::now() + 200ms);
    if (std::holds_alternative<EngineSession::Closed>(next)) break;
    auto* event = std::get_if<EngineEvent>(&next);
    if (!event || event->event != kSignInUrlEvent) continue;
    auto payload = ojson::parse(event->payload_json, nullptr, false);
    if (!payload.is_object() || !payload.contains("url") || !payload["url"].is_string()) continue;
    const std::string url = payload["url"].get<std::string>();
    std::fprintf(stderr, "Mở địa chỉ này trong trình duyệt để đăng nhập Google:\n");
    print_line(url);
    std::fflush(stdout);
    if (!r.no_browser) {
      if (auto opened = DesktopOpener().open_url(url); !opened)
        std::fprintf(stderr, "tessavon: %s\n", opened.error().message().c_str());
    }
    break;
  }
  CommandReply reply = answered.get();
  if (!reply.ok) return report_failure(reply);
  print_accounts(reply.json, r.global.json);
  return kExitOk;
}

int run_accounts(EngineSession& session, const CliRequest& r) {
  if (r.action == "sign-in") return run_sign_in(session, r);
  CommandReply reply;
  if (r.action == "list")
    reply = session.call("get_auth_status");
  else if (r.action == "switch")
    reply = session.call("switch_google_account", {{"email", r.items.front()}});
  else if (r.items.empty())
    reply = session.call("sign_out");
  else
    reply = session.call("remove_google_account", {{"email", r.items.front()}});
  if (!reply.ok) return report_failure(reply);
  print_accounts(reply.json, r.global.json);
  return kExitOk;
}

// A process that has ended but not been reaped (its parent may never reap
// it) holds no lock any more: it counts as gone.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

int run_stop(const CliRequest& r) {
  auto session = EngineSession::open(r.global, StartPolicy::Never);
  if (!session) return fail(session.error().exit_code, session.error().text);
  const pid_t pid = (*session)->connection().engine_pid();
  // Only a daemon stops this way; a window is closed by its person.
  auto stopped = (*session)->call("stop_engine");
  if (!stopped.ok) return report_failure(stopped);
  // The engine closes its connections as it ends.
  for (;;) {
    auto next = (*session)->next_event(std::chrono::steady_clock::now() + 60s);
    if (std::holds_alternative<EngineSession::Closed>(next)) break;
    if (std::holds_alternative<EngineSession::TimedOut>(next))
      return fail(kExitError, fmt::format("dịch vụ (pid {}) chưa dừng sau 60 giây", pid));
  }
  // Then the process itself, which lets the data folder's lock go as it
  // ends: a command that starts another engine right after must find it free.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (pid > 1 && process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline)
      return fail(kExitError, fmt::format("dịch vụ (pid {}) chưa dừng sau 60 giây", pid));
    std::this_thread::sleep_for(10ms);
  }
  if (r.global.json)
    print_line(fmt::format(R"({{"stopped":true,"enginePid":{}}})", pid));
  else
    print_line(fmt::format("Đã dừng dịch vụ Tessavon (pid {}).", pid));
  return kExitOk;
}

}  // namespace

int run_verb(const CliRequest& r) {
  if (r.verb == "status") return run_status(r);
  if (r.verb == "stop") return run_stop(r);
  if (r.verb == "token") return run_token(r);
  if (r.verb == "watch" && r.global.json)
    return fail(kExitUsage, "watch không kết thúc: dùng --ndjson");
  if (int bad = check_local_paths(r); bad != kExitOk) return bad;
  auto session = EngineSession::open(r.global, StartPolicy::IfNoneRuns);
  if (!session) return fail(session.error().exit_code, session.error().text);
  EngineSession& s = **session;
  if (r.verb == "list") return run_list(s, r);
  if (r.verb == "show") return run_show(s, r);
  if (r.verb == "upload") return run_upload(s, r);
  if (r.verb == "download") return run_download(s, r);
  if (r.verb == "wait") return run_wait(s, r);
  if (r.verb == "watch") return run_watch(s, r);
  if (r.verb == "ls") return run_ls(s, r);
  if (r.verb == "sync") return run_sync_verb(s, r);
  if (r.verb == "changes") return run_changes(s, r);
  if (r.verb == "settings") return run_settings(s, r);
  if (r.verb == "accounts") return run_accounts(s, r);
  return run_task_verb(s, r);
}

}  // namespace tessavon::cli
