// Speed estimates and progress events of running transfers.
//
// A SpeedMeter turns the bytes a transfer reports into a smoothed speed: a
// sample is taken when at least 0.4 s have passed since the last one, and the
// new rate weighs 0.35 against 0.65 for the old speed (the first sample is
// taken as it is). A ProgressReporter is the callback a request calls with
// the body bytes the server has taken so far: it feeds the job's meter and,
// at most once per 180 ms, writes progress, speed and time left into the
// task and emits "transfer:update". It writes the database only when told to
// keep its progress (once a second), and never waits for the task's lock (the
// job may hold it while it takes the meter's lock), so a busy task skips an
// event rather than blocking the body.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "base/event_sink.hpp"
#include "engine/engine.hpp"
#include "store/db.hpp"

namespace tessavon {

struct SpeedMeter {
  std::uint64_t pending_bytes = 0;  // reported since the last sample
  double speed = 0.0;               // bytes per second; 0 until the first sample
  Clock::Instant last_sample{};     // the last sample, or the meter's creation

  static SpeedMeter started_at(Clock::Instant now) { return SpeedMeter{0, 0.0, now}; }
};

inline constexpr double kSpeedSampleSeconds = 0.4;
inline constexpr double kSpeedTickSeconds = 0.5;
inline constexpr double kSpeedDecaySeconds = 2.0;
inline constexpr double kSpeedNewWeight = 0.35;
inline constexpr double kSpeedOldWeight = 0.65;
inline constexpr std::uint64_t kProgressEventSpacingMs = 180;
// How often a reporter that keeps its progress writes it to the task's row:
// a process killed mid-chunk starts again from a row that says how far the
// upload had come, not from where its chunk began.
inline constexpr std::uint64_t kProgressKeepSpacingMs = 1000;

// Adds reported bytes, saturating at the largest u64.
void add_pending_bytes(SpeedMeter& meter, std::uint64_t bytes);

// One step of the estimate: when at least 0.4 s passed since the last sample,
// the pending bytes become a rate that is blended into the speed. Answers
// whether a sample was taken.
bool sample_speed(SpeedMeter& meter, Clock::Instant now);

// The slower step a transfer takes between its requests (after every upload
// chunk): a sample when 0.5 s passed and bytes are pending; with nothing
// pending for 2 s the speed halves. Answers the speed afterwards.
double tick_speed_meter(SpeedMeter& meter, Clock::Instant now);

// Seconds left, rounded up, when bytes remain and the speed is above 1 byte
// per second; saturates at the largest u64.
std::optional<std::uint64_t> eta_seconds(std::uint64_t remaining, double speed);

// One job's meter with its lock, and the time of its last progress event
// (milliseconds since 1970-01-01 UTC, 0 before the first). Shared by every
// reporter of the job, so the 180 ms spacing holds across chunks and attempts.
struct ProgressMeter {
  explicit ProgressMeter(Clock::Instant now) : meter(SpeedMeter::started_at(now)) {}

  std::mutex mutex;  // held for a few arithmetic steps and one event at most
  SpeedMeter meter;
  std::atomic<std::uint64_t> last_emit_ms{0};
  std::atomic<std::uint64_t> last_kept_ms{0};
};

class ProgressReporter {
 public:
  // Chunk: the task's progress is base_offset + sent (one request of a
  // resumable upload). ToEnd: the progress is sent, and the call that reaches
  // `total` always emits (a whole-file body).
  enum class Mode { Chunk, ToEnd };

  ProgressReporter(std::shared_ptr<ProgressMeter> meter, SharedTask task,
                   std::shared_ptr<EventSink> events, std::shared_ptr<Clock> clock,
                   std::uint64_t base_offset, std::uint64_t total, Mode mode);

  // `sent`: the bytes of the current request body the server has taken so
  // far. A value below the previous one (the 0 at the start of an attempt)
  // only resets the counter; the same value again shows what the spacing
  // held back. Safe to call from any thread; copies share the counter.
  void operator()(std::uint64_t sent) const;

  std::uint64_t base_offset() const { return base_offset_; }
  // The progress the last call told of, shown or not (capped at the total).
  std::uint64_t latest() const;

  // From now on the progress shown is also written to the task's row, at
  // most once per kProgressKeepSpacingMs (a failed write is tried again).
  void keep_in(Db db) { keep_db_ = std::move(db); }

 private:
  void show(std::uint64_t done, std::uint64_t now_ms, std::int64_t now_signed) const;
  void keep(std::uint64_t now_ms) const;

  std::shared_ptr<std::atomic<std::uint64_t>> last_reported_;
  std::shared_ptr<std::atomic<std::uint64_t>> last_shown_;  // progress of the last event
  std::shared_ptr<std::atomic<std::uint64_t>> last_kept_;   // progress last written to the row
  std::shared_ptr<ProgressMeter> meter_;
  SharedTask task_;
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<Clock> clock_;
  std::uint64_t base_offset_;
  std::uint64_t total_;
  Mode mode_;
  std::optional<Db> keep_db_;
};

// report_progress: the reporter of one chunk starting at `base_offset`.
ProgressReporter chunk_progress_reporter(std::shared_ptr<ProgressMeter> meter, SharedTask task,
                                         std::shared_ptr<EventSink> events,
                                         std::shared_ptr<Clock> clock, std::uint64_t base_offset,
                                         std::uint64_t total);
// report_progress_to_end: the reporter of a whole-file body.
ProgressReporter whole_file_progress_reporter(std::shared_ptr<ProgressMeter> meter, SharedTask task,
                                              std::shared_ptr<EventSink> events,
                                              std::shared_ptr<Clock> clock, std::uint64_t total);

}  // namespace tessavon
