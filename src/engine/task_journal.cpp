/*
 * Logs one info line per task outcome by reading the "transfer:update" events it forwards. emit
 * calls note on each such event before passing it, unchanged, to the next sink. note keeps each
 * id's last status, plus the instant and byte count of its first transferring status, in seen_
 * under the mutex. Parsing and logging happen outside the lock.
 */
#include "engine/task_journal.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/byte_units.hpp"
#include "base/logging.hpp"
#include "engine/events.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kLog = "tessavon_lib::engine";

std::string text_of(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  // A missing or non-string field reads as an empty string, and such records are dropped at the id
  // and status check.
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

std::uint64_t count_of(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  // Only unsigned JSON integers count, so a missing, negative or fractional value reads as 0.
  return it != record.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

bool is_transferring(std::string_view status) {
  return status == "hashing" || status == "running";
}

bool is_outcome(std::string_view status) {
  return status == "completed" || status == "skipped" || status == "failed" ||
         status == "cancelled";
}

}  // namespace

TaskJournal::TaskJournal(std::shared_ptr<EventSink> next, std::shared_ptr<Clock> clock)
    : next_(std::move(next)), clock_(std::move(clock)) {}

void TaskJournal::emit(std::string_view event, std::string payload_json) {
  if (event == kTransferUpdateEvent) note(payload_json);
  next_->emit(event, std::move(payload_json));
}

void TaskJournal::note(const std::string& payload_json) {
  // Parsing runs with exceptions off, so malformed text becomes a discarded value that fails the
  // object test below.
  const auto record = nlohmann::json::parse(payload_json, nullptr, false);
  if (!record.is_object()) return;
  const std::string id = text_of(record, "id");
  const std::string status = text_of(record, "status");
  if (id.empty() || status.empty()) return;

  std::optional<Clock::Instant> started;
  std::uint64_t bytes_at_start = 0;
  {
    std::lock_guard lock(mutex_);
    Seen& seen = seen_[id];
    // Progress updates repeat the same status, so they stop here and never move the recorded
    // start.
    if (seen.status == status) return;
    seen.status = status;
    // Only the first transferring status sets the start, so a task going from hashing to running
    // is timed from hashing.
    if (is_transferring(status) && !seen.started) {
      seen.started = clock_->now();
      seen.bytes_at_start = count_of(record, "transferredBytes");
    }
    if (!is_outcome(status)) return;
    started = seen.started;
    bytes_at_start = seen.bytes_at_start;
    // A task retried after this outcome is timed from its new start.
    seen.started.reset();
  }

  const std::string name = text_of(record, "fileName");
  const std::string direction = text_of(record, "direction");
  const std::uint64_t total = count_of(record, "totalBytes");
  if (status == "completed") {
    // With no transferring status seen by this process, there is no time to report, and only the
    // total size is logged.
    if (!started) {
      log_info(kLog, "{} {} completed: \"{}\", {}", direction, id, name, format_bytes(total));
      return;
    }
    // The time is this run's, so the size beside it is what this run moved:
    // a resumed task says how much of the whole that was.
    const double seconds = std::chrono::duration<double>(clock_->now() - *started).count();
    // Worked example: total 100 MiB, 40 MiB present at start, 12 s elapsed. Then 60 MiB moved,
    // logged as "60 MiB of 100 MiB" at 5 MiB/s. The guard keeps the unsigned subtraction from
    // wrapping when the start exceeds the total.
    const std::uint64_t moved = total > bytes_at_start ? total - bytes_at_start : 0;
    const std::string speed =
        seconds > 0 ? format_speed(static_cast<double>(moved) / seconds) : std::string("-");
    const std::string size = bytes_at_start > 0 && moved < total
                                 ? fmt::format("{} of {}", format_bytes(static_cast<double>(moved)),
                                               format_bytes(static_cast<double>(total)))
                                 : format_bytes(static_cast<double>(total));
    log_info(kLog, "{} {} completed: \"{}\", {} in {:.1f} s ({})", direction, id, name, size,
             seconds, speed);
  } else if (status == "skipped") {
    log_info(kLog, "{} {} skipped: \"{}\" is already there", direction, id, name);
  } else if (status == "failed") {
    log_info(kLog, "{} {} failed: \"{}\": {}", direction, id, name,
             text_of(record, "errorMessage"));
  } else {
    log_info(kLog, "{} {} cancelled: \"{}\"", direction, id, name);
  }
}

}  // namespace tessavon
