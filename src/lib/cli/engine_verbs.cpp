/*
 * Holds the status and stop verbs, each opening an EngineSession for its verb's row. status asks
 * three commands, reads each into its record, reads the whole queue only when something is paused
 * to count tasks held by a --paused start, then prints either JSON built from the raw answers or
 * an aligned table. stop asks the engine to end, waits for its connection to close, then polls
 * /proc until the process itself is gone, so the data folder's lock is free when it returns.
 */
#include "lib/cli/engine_verbs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "auth/auth_status.hpp"
#include "engine/stats.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/task_listing.hpp"
#include "lib/socket/rpc_wire.hpp"

namespace tessavon::cli {

namespace {

using namespace std::chrono_literals;

std::string host_text(const std::string& host) {
  static const std::map<std::string, std::string, std::less<>> kHosts = {
      {"daemon", "dịch vụ chạy nền"}, {"window", "cửa sổ"}, {"bridge", "cầu nối kiểm thử"}};
  const auto found = kHosts.find(host);
  // A host name not in the table is shown as it came.
  return found == kHosts.end() ? host : found->second;
}

std::string account_text(const AuthStatus& auth) {
  std::string account = "chưa đăng nhập";
  // The email is shown only for an authenticated account with a non-empty address; the sign-in
  // note is appended whatever the account text is.
  if (auth.authenticated && auth.userEmail && !auth.userEmail->empty()) account = *auth.userEmail;
  if (auth.needsSignIn) account += " (cần đăng nhập lại)";
  return account;
}

// A process that has ended but not been reaped (its parent may never reap
// it) holds no lock any more: it counts as gone.
bool process_alive(pid_t pid) {
  // A missing stat file, as for a pid that no longer exists, reads no line and counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The process state is the character two past the last ')', so a command name that itself holds
  // ')' does not shift it; with no ')' or too short a line, the process counts as alive.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace

int run_status(const CliRequest& r) {
  // Resolved apart from the session so the JSON failure answer can still name the folder; it is
  // empty when no folder resolves.
  auto dir = data_dir_of(r.global);
  auto session = EngineSession::open(r.global, *find_verb(r.verb, r.action));
  if (!session) {
    if (r.global.json)
      print_line(fmt::format(R"({{"running":false,"dataDir":{}}})",
                             nlohmann::json(dir ? dir->string() : "").dump()));
    else
      print_line(session.error().text);
    // Even with --json the exit code stays the link failure's.
    return session.error().exit_code;
  }
  // All three commands are asked before any is read; the first answer that fails to read decides
  // the exit code.
  const CommandReply engine_reply = (*session)->call(cmd::engine_info);
  const CommandReply stats_reply = (*session)->call(cmd::get_transfer_stats);
  const CommandReply auth_reply = (*session)->call(cmd::get_auth_status);
  auto engine = read_answer<EngineInfo>(engine_reply);
  if (!engine) return engine.error();
  auto stats = read_answer<TransferStats>(stats_reply);
  if (!stats) return stats.error();
  auto auth = read_answer<AuthStatus>(auth_reply);
  if (!auth) return auth.error();
  // Which of the paused tasks the engine's start held (--paused) rather than
  // a person: the queue is read for it only when something is paused.
  std::uint64_t held = 0;
  if (stats->pausedCount > 0) {
    auto tasks = read_every_task_record(**session);
    if (!tasks) return tasks.error();
    // For example, pausedCount 5 with 2 tasks held by the restart shows 3 paused by the person and
    // 2 held.
    held = static_cast<std::uint64_t>(std::ranges::count_if(*tasks, [](const TransferTask& t) {
      return t.status == TransferStatus::Paused && t.pausedBy == kPausedByRestart;
    }));
  }
  if (r.global.json) {
    print_line(
        fmt::format(R"({{"running":true,"engine":{},"stats":{},"auth":{},"heldByRestart":{}}})",
                    engine_reply.json, stats_reply.json, auth_reply.json, held));
    return kExitOk;
  }
  std::string paused = fmt::format("{}", stats->pausedCount);
  if (held > 0)
    paused += fmt::format(
        " ({} do bạn; {} do lần khởi động --paused giữ lại: tessavon resume "
        "--interrupted)",
        stats->pausedCount - held, held);
  std::vector<std::vector<std::string>> rows = {
      {"Thư mục dữ liệu:", engine->dataDir},
      {"Tài khoản:", account_text(*auth)},
      {"Đang chạy:",
       fmt::format("{} tải lên, {} tải về", stats->activeUploads, stats->activeDownloads)},
      {"Đang chờ:", fmt::format("{}", stats->queuedCount)},
      {"Tạm dừng:", paused},
      {"Tốc độ:", fmt::format("↑ {}  ↓ {}", format_speed(stats->totalUploadBps),
                              format_speed(stats->totalDownloadBps))},
  };
  print(aligned_table({"Bộ máy:", fmt::format("đang chạy trong {} (pid {})",
                                              host_text(engine->host), (*session)->engine_pid())},
                      rows));
  return kExitOk;
}

int run_stop(const CliRequest& r) {
  auto session = EngineSession::open(r.global, *find_verb(r.verb, r.action));
  if (!session) return fail(session.error().exit_code, session.error().text);
  // Taken now, while the connection still answers, since the engine drops it as it stops.
  const pid_t pid = (*session)->engine_pid();
  // Only a daemon stops this way; a window is closed by its person.
  auto stopped = (*session)->call(cmd::stop_engine);
  if (!stopped.ok) return report_failure(stopped);
  // The engine closes its connections as it ends.
  for (;;) {
    // The deadline is computed again for each event, so the 60 seconds count from the last event,
    // not from the stop.
    auto next = (*session)->next_event(std::chrono::steady_clock::now() + 60s);
    // Events other than the close are ignored.
    if (std::holds_alternative<EngineSession::Closed>(next)) break;
    if (std::holds_alternative<EngineSession::TimedOut>(next))
      return fail(kExitError, fmt::format("dịch vụ (pid {}) chưa dừng sau 60 giây", pid));
  }
  // Then the process itself, which lets the data folder's lock go as it
  // ends: a command that starts another engine right after must find it free.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // With a pid of 0 or 1 the process check is skipped.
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

}  // namespace tessavon::cli
