/*
 * wait and watch both subscribe to engine events, read the whole listing into a TaskBoard, and
 * then loop on next_event. They feed each transfer:update record to the board, read the listing
 * again on engine:resync, and try to reconnect when the connection closes. The board keeps the
 * newest record of each followed task and shows changes in one of four styles picked from the
 * global options. Live drawing is limited to once per 100 ms; a change inside that window marks
 * the board dirty, and the loops wake early to draw it. wait ends when every followed task has
 * ended or its timeout passes; watch runs until the engine is gone or a call fails.
 */
#include "lib/cli/task_progress.hpp"
#include "lib/cli/cli_output.hpp"
#include "lib/cli/engine_commands.generated.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "base/json_record.hpp"
#include "lib/cli/cli_format.hpp"
#include "lib/cli/engine_session.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/task_listing.hpp"

namespace tessavon::cli {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kRedrawEvery = 100ms;

// Skipped counts as ended, as do Failed and Cancelled, so ended does not mean succeeded.
bool ended(TransferStatus s) {
  return s == TransferStatus::Completed || s == TransferStatus::Skipped ||
         s == TransferStatus::Failed || s == TransferStatus::Cancelled;
}

// Falls back to 80 columns when stdout is not a terminal or reports no width.
std::size_t terminal_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Falls back to 24 rows when stdout is not a terminal or reports no height.
std::size_t terminal_rows() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

enum class Style { Live, Plain, Records, Quiet };

// The tasks followed, as the engine last reported them, and how they are
// shown.
class TaskBoard {
 public:
  // An empty id list means every task is followed. ids_ then grows as new tasks arrive, and its
  // order is the drawing order.
  TaskBoard(Style style, std::vector<std::string> ids)
      : style_(style),
        ids_(std::move(ids)),
        wanted_(ids_.begin(), ids_.end()),
        all_(ids_.empty()) {}

  bool follows(const std::string& id) const { return all_ || wanted_.contains(id); }
  const std::map<std::string, TransferTask>& tasks() const { return tasks_; }

  // A newer record of a task replaces the older; an older one (an event
  // sent before the listing was read) is dropped.
  void take(TransferTask task) {
    if (!follows(task.id)) return;
    auto it = tasks_.find(task.id);
    // A record with the same updatedAt still replaces the stored one; only a strictly older one is
    // dropped.
    if (it != tasks_.end() && it->second.updatedAt > task.updatedAt) return;
    const bool is_new = it == tasks_.end();
    if (is_new && all_) ids_.push_back(task.id);
    std::optional<TransferTask> before;
    // The old record is moved out before the new one is stored, so show_change can compare the
    // two.
    if (!is_new) before = std::move(it->second);
    const std::string id = task.id;
    tasks_.insert_or_assign(id, std::move(task));
    show_change(before ? &*before : nullptr, tasks_.at(id));
  }

  // The tasks from a listing; for named ids, the ones it lacks.
  std::vector<std::string> take_listing(std::vector<TransferTask> listing) {
    std::set<std::string> seen;
    for (auto& t : listing) {
      seen.insert(t.id);
      take(std::move(t));
    }
    // When every task is followed, ids_ also holds tasks seen earlier, so a task that dropped out
    // of the listing shows up here; watch ignores the result when no ids were named.
    std::vector<std::string> missing;
    for (const auto& id : ids_)
      if (!seen.contains(id)) missing.push_back(id);
    return missing;
  }

  // Also true for an empty board.
  bool all_ended() const {
    return std::all_of(tasks_.begin(), tasks_.end(),
                       [](const auto& entry) { return ended(entry.second.status); });
  }

  void redraw(bool now) {
    if (style_ != Style::Live) return;
    const auto at = Clock::now();
    // Without `now`, a call within 100 ms of the last draw only marks the board dirty. The loops'
    // early wake-up then draws it.
    if (!now && at - last_draw_ < kRedrawEvery) {
      dirty_ = true;
      return;
    }
    last_draw_ = at;
    dirty_ = false;
    // One column less than the terminal's width, so a line never fills the last column.
    const std::size_t width = terminal_columns() - 1;
    std::vector<const TransferTask*> shown;
    for (const auto& id : ids_) {
      auto it = tasks_.find(id);
      if (it == tasks_.end()) continue;
      // Watching everything shows what moves and what ended while watched.
      if (all_ && ended(it->second.status) && !changed_.contains(id)) continue;
      shown.push_back(&it->second);
    }
    // With 24 rows, room is 22. If 30 tasks are shown, 22 lines are drawn, followed by a line for
    // the 8 others. A terminal of 3 rows or fewer still gets 1 line.
    const std::size_t room = std::max<std::size_t>(terminal_rows(), 3) - 2;
    std::string out;
    // The cursor moves up over the lines drawn last time and each line is cleared before it is
    // rewritten. The \x1b[J below then clears whatever remains, so a shorter list leaves no stale
    // lines.
    if (drawn_ > 0) out += fmt::format("\x1b[{}A", drawn_);
    std::size_t lines = 0;
    for (std::size_t i = 0; i < shown.size() && lines < room; ++i, ++lines)
      out += "\r\x1b[2K" + progress_line(*shown[i], width) + "\n";
    if (shown.size() > room) {
      out += "\r\x1b[2K" + fmt::format("… và {} tác vụ khác", shown.size() - room) + "\n";
      ++lines;
    }
    out += "\x1b[J";
    drawn_ = lines;
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }
  bool dirty() const { return dirty_; }

 private:
  // changed_ gets a task whose status changes after it was first seen, which keeps it on screen
  // after it ends while watching everything. Plain prints on a status change or when the
  // percentage crosses a multiple of ten: 19 to 21 prints, 21 to 29 does not. A new task counts as
  // a status change, so the old record is never read when there is none.
  void show_change(const TransferTask* before, const TransferTask& now) {
    const bool status_changed = !before || before->status != now.status;
    if (before && status_changed) changed_.insert(now.id);
    switch (style_) {
      case Style::Records:
        std::fputs((transfer_task_json(now) + "\n").c_str(), stdout);
        std::fflush(stdout);
        break;
      case Style::Plain:
        if (status_changed || percent_done(*before) / 10 != percent_done(now) / 10) {
          std::fputs((plain_progress_line(now) + "\n").c_str(), stdout);
          std::fflush(stdout);
        }
        break;
      case Style::Live:
        redraw(status_changed);
        break;
      case Style::Quiet:
        break;
    }
  }

  Style style_;
  std::vector<std::string> ids_;
  std::set<std::string> wanted_;
  bool all_;
  std::map<std::string, TransferTask> tasks_;
  std::set<std::string> changed_;
  Clock::time_point last_draw_{};
  std::size_t drawn_ = 0;
  bool dirty_ = false;
};

// --ndjson wins over --json. --json prints nothing while waiting, and wait writes the final
// records itself. An output that is not a terminal gets plain lines.
Style style_of(const GlobalOptions& options) {
  if (options.ndjson) return Style::Records;
  if (options.json) return Style::Quiet;
  return ::isatty(STDOUT_FILENO) ? Style::Live : Style::Plain;
}

// Subscribing comes before the listing is read, so no change falls
// between them.
int subscribe(EngineSession& session) {
  auto subscribed = session.subscribe();
  if (!subscribed.ok) return report_failure(subscribed);
  return kExitOk;
}

// Answers the followed ids that the fresh listing lacks.
std::expected<std::vector<std::string>, int> relist(EngineSession& session, TaskBoard& board) {
  auto tasks = read_every_task_record(session);
  if (!tasks) return std::unexpected(tasks.error());
  return board.take_listing(std::move(*tasks));
}

// How long a lost engine is waited for: a restart (systemd's, an update's)
// takes seconds, a stop for good is said after this.
Clock::duration reconnect_limit(const GlobalOptions& options) {
  // Without --reconnect-seconds the limit is 60 seconds; fractional seconds are kept.
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.reconnect_seconds.value_or(60.0)));
}

// After the connection ended: true once connected again with a fresh
// listing (a restarted engine has none of the events missed between).
std::expected<bool, int> came_back(EngineSession& session, TaskBoard& board,
                                   Clock::duration limit) {
  // False when no connection comes back within the limit. After reconnecting, missing ids from the
  // fresh listing are not checked.
  if (!session.reconnect(limit)) return false;
  auto again = relist(session, board);
  if (!again) return std::unexpected(again.error());
  return true;
}

// Handles one event; false when the listing must be read again.
bool handle(const EngineEvent& event, TaskBoard& board) {
  if (event.event == "transfer:update") {
    // A payload that does not read as a TransferTask is dropped.
    if (auto task = json::read_json<TransferTask>(event.payload_json)) board.take(std::move(*task));
    return true;
  }
  // Events of other areas do not concern the queue; the notice that events
  // were missed asks for a fresh listing.
  return event.event != "engine:resync";
}

}  // namespace

int run_wait(EngineSession& session, const CliRequest& r) {
  // The named items are the board's ids, and each must be in the first listing, otherwise the
  // first missing one is reported as not found.
  TaskBoard board(style_of(r.global), r.items);
  if (int failed = subscribe(session)) return failed;
  auto missing = relist(session, board);
  if (!missing) return missing.error();
  if (!missing->empty())
    return fail(kExitNotFound, fmt::format("Không tìm thấy tác vụ {}", missing->front()));
  board.redraw(true);
  std::optional<Clock::time_point> deadline;
  if (r.timeout_seconds)
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(*r.timeout_seconds));
  int code = kExitOk;
  while (!board.all_ended()) {
    auto wake = deadline;
    // While the board is dirty, the wait is cut to at most 100 ms so the pending draw is not
    // delayed.
    if (board.dirty())
      wake = std::min(deadline.value_or(Clock::time_point::max()), Clock::now() + kRedrawEvery);
    auto next = session.next_event(wake);
    if (std::holds_alternative<EngineSession::Closed>(next)) {
      board.redraw(true);
      auto limit = reconnect_limit(r.global);
      // The reconnect wait is capped by the time left before the deadline, never less than zero.
      if (deadline) limit = std::min(limit, std::max(*deadline - Clock::now(), Clock::duration()));
      auto back = came_back(session, board, limit);
      if (!back) return back.error();
      if (*back) continue;
      return fail(kExitNoEngine, "dịch vụ Tessavon đã dừng trước khi các tác vụ kết thúc");
    }
    if (std::holds_alternative<EngineSession::TimedOut>(next)) {
      // A timeout before the deadline only means a draw is due.
      if (deadline && Clock::now() >= *deadline) {
        code = kExitTimedOut;
        break;
      }
      board.redraw(true);
      continue;
    }
    if (!handle(std::get<EngineEvent>(next), board)) {
      auto again = relist(session, board);
      if (!again) return again.error();
    }
  }
  board.redraw(true);
  std::vector<TransferTask> final_records;
  // Final records follow the order the ids were typed in. A timeout keeps its own code, because
  // kExitTaskFailed is set only when the code is still kExitOk.
  for (const auto& id : r.items) {
    const auto& t = board.tasks().at(id);
    final_records.push_back(t);
    if (code == kExitOk &&
        (t.status == TransferStatus::Failed || t.status == TransferStatus::Cancelled))
      code = kExitTaskFailed;
  }
  if (r.global.json) std::fputs((transfer_tasks_json(final_records) + "\n").c_str(), stdout);
  if (code == kExitTimedOut) fail(code, "hết thời gian chờ");
  if (code == kExitTaskFailed) {
    for (const auto& t : final_records)
      if (t.status == TransferStatus::Failed || t.status == TransferStatus::Cancelled)
        std::fprintf(stderr, "tessavon: %s: %s%s\n", t.id.c_str(),
                     std::string(status_label(t)).c_str(),
                     t.errorMessage ? (": " + *t.errorMessage).c_str() : "");
  }
  return code;
}

int run_watch(EngineSession& session, const CliRequest& r) {
  // With no ids named every task is followed, and no task can be missing. The loop has no normal
  // exit: it returns only when a call fails or the engine does not come back.
  TaskBoard board(style_of(r.global), r.items);
  if (int failed = subscribe(session)) return failed;
  auto missing = relist(session, board);
  if (!missing) return missing.error();
  if (!r.items.empty() && !missing->empty())
    return fail(kExitNotFound, fmt::format("Không tìm thấy tác vụ {}", missing->front()));
  board.redraw(true);
  for (;;) {
    std::optional<Clock::time_point> wake;
    if (board.dirty()) wake = Clock::now() + kRedrawEvery;
    auto next = session.next_event(wake);
    if (std::holds_alternative<EngineSession::Closed>(next)) {
      board.redraw(true);
      auto back = came_back(session, board, reconnect_limit(r.global));
      if (!back) return back.error();
      if (*back) continue;
      return fail(kExitNoEngine, "dịch vụ Tessavon đã dừng");
    }
    if (std::holds_alternative<EngineSession::TimedOut>(next)) {
      board.redraw(true);
      continue;
    }
    if (!handle(std::get<EngineEvent>(next), board)) {
      auto again = relist(session, board);
      if (!again) return again.error();
    }
  }
}

}  // namespace tessavon::cli
