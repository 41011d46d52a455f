/*
 * Implements a fake clock whose steady and Unix readings move only through advance or sleep_for.
 * Every field is guarded by one mutex, so tests may drive and read it from several threads.
 */
#include "support/recording_clock.hpp"

namespace tessavon::testing {

Clock::Instant RecordingClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t RecordingClock::unix_millis() {
  std::lock_guard lock(mutex_);
  return unix_millis_;
}

bool RecordingClock::sleep_for(std::chrono::nanoseconds d, std::stop_token stop) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook();
  if (stop.stop_requested()) return false;
  std::lock_guard lock(mutex_);
  sleeps_.push_back(d);
  now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  // Sub-millisecond parts are truncated here, so a 1.5 ms sleep adds only 1 to unix_millis_ while
  // now_ gets the whole duration.
  unix_millis_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return true;
}

void RecordingClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  unix_millis_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

void RecordingClock::set_unix_seconds(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  unix_millis_ = seconds * 1000;
}

std::vector<std::chrono::nanoseconds> RecordingClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void RecordingClock::on_sleep(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace tessavon::testing
