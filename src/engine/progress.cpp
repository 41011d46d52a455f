#include "engine/progress.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "store/transfer_rows.hpp"

namespace tessavon {

namespace {

double seconds_between(Clock::Instant from, Clock::Instant to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

void add_pending_bytes(SpeedMeter& meter, std::uint64_t bytes) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - meter.pending_bytes;
  meter.pending_bytes += bytes > room ? room : bytes;
}

bool sample_speed(SpeedMeter& meter, Clock::Instant now) {
  const double elapsed = seconds_between(meter.last_sample, now);
  if (!(elapsed >= kSpeedSampleSeconds)) return false;
  const double rate = static_cast<double>(meter.pending_bytes) / elapsed;
  meter.speed = meter.speed <= 0.0 ? rate : kSpeedNewWeight * rate + kSpeedOldWeight * meter.speed;
  meter.pending_bytes = 0;
  meter.last_sample = now;
  return true;
}

double tick_speed_meter(SpeedMeter& meter, Clock::Instant now) {
  const double elapsed = seconds_between(meter.last_sample, now);
  if (elapsed >= kSpeedTickSeconds && meter.pending_bytes > 0) {
    sample_speed(meter, now);
  } else if (meter.pending_bytes == 0 && elapsed >= kSpeedDecaySeconds) {
    meter.speed *= 0.5;
    meter.last_sample = now;
  }
  return meter.speed;
}

std::optional<std::uint64_t> eta_seconds(std::uint64_t remaining, double speed) {
  if (remaining == 0 || !(speed > 1.0)) return std::nullopt;
  const double seconds = std::ceil(static_cast<double>(remaining) / speed);
  // 2^64 as a double: anything from there on saturates.
  constexpr double kLimit = 18446744073709551616.0;
  if (!(seconds < kLimit)) return std::numeric_limits<std::uint64_t>::max();
  if (seconds <= 0) return 0;
  return static_cast<std::uint64_t>(seconds);
}

ProgressReporter::ProgressReporter(std::shared_ptr<ProgressMeter> meter, SharedTask task,
                                   std::shared_ptr<EventSink> events, std::shared_ptr<Clock> clock,
                                   std::uint64_t base_offset, std::uint64_t total, Mode mode)
    : last_reported_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      last_shown_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      last_kept_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      meter_(std::move(meter)),
      task_(std::move(task)),
      events_(std::move(events)),
      clock_(std::move(clock)),
      base_offset_(base_offset),
      total_(total),
      mode_(mode) {}

void ProgressReporter::operator()(std::uint64_t sent) const {
  const std::uint64_t old = last_reported_->exchange(sent);
  if (sent == 0 || sent < old) {
    // A new attempt: what the last one showed says nothing of this one.
    last_shown_->store(0);
    return;
  }

  std::lock_guard meter_lock(meter_->mutex);
  if (sent > old) add_pending_bytes(meter_->meter, sent - old);
  sample_speed(meter_->meter, clock_->now());
  const std::int64_t now_signed = clock_->unix_millis();
  const std::uint64_t now_ms = now_signed > 0 ? static_cast<std::uint64_t>(now_signed) : 0;
  const std::uint64_t done =
      mode_ == Mode::Chunk ? base_offset_ + sent : sent;  // offsets stay far below 2^64
  // A value held back by the spacing is shown at a later call, also when no
  // byte came since: the last bytes of a request may take seconds to be
  // acknowledged, and nothing else would show them.
  if (done > last_shown_->load()) show(done, now_ms, now_signed);
  keep(now_ms);
}

void ProgressReporter::show(std::uint64_t done, std::uint64_t now_ms,
                            std::int64_t now_signed) const {
  const std::uint64_t last = meter_->last_emit_ms.load();
  const std::uint64_t since = now_ms > last ? now_ms - last : 0;
  // The file's last byte always shows, in a whole body or in the last chunk:
  // the row then says that everything is sent and Drive's answer is awaited.
  const bool reached_end = done >= total_;
  if (since < kProgressEventSpacingMs && !reached_end) return;

  // Stored before the task is tried: a busy task delays the next attempt too.
  meter_->last_emit_ms.store(now_ms);
  std::unique_lock task_lock(task_->mutex, std::try_to_lock);
  if (!task_lock.owns_lock() || task_->removed) return;
  last_shown_->store(done);
  const double speed = meter_->meter.speed;
  TransferTask& task = task_->task;
  task.transferredBytes = done < total_ ? done : total_;
  task.speedBps = speed;
  task.etaSeconds = done < total_ ? eta_seconds(total_ - done, speed) : std::nullopt;
  task.updatedAt = now_signed;
  emit_transfer_update(*events_, task);
}

// Apart from the events: the last count shown may wait for its write while
// nothing more comes (a held request), and is written then.
void ProgressReporter::keep(std::uint64_t now_ms) const {
  if (!keep_db_) return;
  const std::uint64_t shown = last_shown_->load();
  if (shown <= last_kept_->load()) return;
  if (now_ms - std::min(now_ms, meter_->last_kept_ms.load()) < kProgressKeepSpacingMs) return;
  std::unique_lock task_lock(task_->mutex, std::try_to_lock);
  if (!task_lock.owns_lock() || task_->removed) return;
  if (!upsert_transfer(*keep_db_, task_->task)) return;
  last_kept_->store(shown);
  meter_->last_kept_ms.store(now_ms);
}

std::uint64_t ProgressReporter::latest() const {
  const std::uint64_t sent = last_reported_->load();
  const std::uint64_t done = mode_ == Mode::Chunk ? base_offset_ + sent : sent;
  return std::min(done, total_);
}

ProgressReporter chunk_progress_reporter(std::shared_ptr<ProgressMeter> meter, SharedTask task,
                                         std::shared_ptr<EventSink> events,
                                         std::shared_ptr<Clock> clock, std::uint64_t base_offset,
                                         std::uint64_t total) {
  return ProgressReporter(std::move(meter), std::move(task), std::move(events), std::move(clock),
                          base_offset, total, ProgressReporter::Mode::Chunk);
}

ProgressReporter whole_file_progress_reporter(std::shared_ptr<ProgressMeter> meter, SharedTask task,
                                              std::shared_ptr<EventSink> events,
                                              std::shared_ptr<Clock> clock, std::uint64_t total) {
  return ProgressReporter(std::move(meter), std::move(task), std::move(events), std::move(clock), 0,
                          total, ProgressReporter::Mode::ToEnd);
}

}  // namespace tessavon
