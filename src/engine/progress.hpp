// Speed estimates and progress events of running transfers.
//
// A SpeedMeter turns the bytes a transfer reports into a smoothed speed: a
// sample is taken when at least 0.4 s have passed since the last one, and the
// new rate weighs 0.35 against 0.65 for the old speed (the first sample is
// taken as it is). A ProgressReporter is the callback a request body calls
// after every block: it feeds the job's meter and, at most once per 180 ms,
// writes progress, speed and time left into the task and emits
// "transfer:update". It never writes the database and never waits for the
// task's lock (the job may hold it while it takes the meter's lock), so a busy
// task skips an event rather than blocking the body.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "base/event_sink.hpp"
#include "engine/engine.hpp"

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

  // `sent`: the bytes of the current request body sent so far. A value not
  // above the previous one (the 0 at the start of an attempt) only resets the
  // counter. Safe to call from any thread; copies share the counter.
  void operator()(std::uint64_t sent) const;

  std::uint64_t base_offset() const { return base_offset_; }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> last_reported_;
  std::shared_ptr<ProgressMeter> meter_;
  SharedTask task_;
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<Clock> clock_;
  std::uint64_t base_offset_;
  std::uint64_t total_;
  Mode mode_;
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
