// An injected clock for tests. In Manual mode sleep_for blocks until the test
// moves time past the sleeper's deadline (or its stop is requested); in
// AutoAdvance mode sleep_for moves time forward by itself and returns at once,
// which suits single-threaded code that only needs to measure waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "base/clock.hpp"

namespace tessavon::testing {

class FakeClock final : public Clock {
 public:
  enum class Mode { Manual, AutoAdvance };

  explicit FakeClock(Mode mode = Mode::Manual, std::int64_t unix_start_ms = 1'700'000'000'000);

  Instant now() override;
  std::int64_t unix_millis() override;
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop = {}) override;

  // Moves time forward and wakes every sleeper whose deadline has come.
  void advance(std::chrono::nanoseconds d);
  // Time moved since the clock was made.
  std::chrono::nanoseconds elapsed();

  // Threads blocked in sleep_for right now (deadline still ahead).
  std::size_t blocked_sleepers();
  // Waits in real time (up to `timeout`) until at least `n` threads are blocked
  // in sleep_for. False on time-out.
  bool wait_for_blocked(std::size_t n,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // How many sleep_for calls have been made.
  std::size_t sleep_calls();

 private:
  const Mode mode_;
  const std::int64_t unix_start_ms_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::chrono::nanoseconds elapsed_{0};
  struct Sleeper {
    std::chrono::nanoseconds deadline;
    std::stop_token stop;
  };
  // Sleepers whose deadline has come or whose stop was requested no longer
  // count as blocked, even before their thread has woken up.
  std::size_t count_blocked() const;
  std::list<Sleeper> sleepers_;
  std::size_t sleep_calls_ = 0;
};

}  // namespace tessavon::testing
