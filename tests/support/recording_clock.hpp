// A clock for tests: time moves only when told to or when something sleeps,
// and every sleep is recorded instead of waited.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/clock.hpp"

namespace tessavon::testing {

class RecordingClock final : public Clock {
 public:
  explicit RecordingClock(std::int64_t unix_seconds = 1'700'000'000)
      : unix_millis_(unix_seconds * 1000) {}

  Instant now() override;
  std::int64_t unix_millis() override;
  // Records the wait and advances both clocks by it at once. A stop already
  // requested ends it early (false), as a real sleep would.
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop = {}) override;

  void advance(std::chrono::nanoseconds d);
  void set_unix_seconds(std::int64_t seconds);
  std::vector<std::chrono::nanoseconds> sleeps() const;
  // Called inside each sleep before it is recorded (for example to cancel).
  void on_sleep(std::function<void()> hook);

 private:
  mutable std::mutex mutex_;
  Instant now_{std::chrono::steady_clock::duration(1'000'000'000'000)};
  std::int64_t unix_millis_;
  std::vector<std::chrono::nanoseconds> sleeps_;
  std::function<void()> hook_;
};

}  // namespace tessavon::testing
