// Time as a dependency: everything that waits, backs off or stamps a time
// takes a Clock, so tests run on injected time instead of real waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace tessavon {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;

  // Monotonic time, for intervals, rates and time-outs.
  virtual Instant now() = 0;
  // Wall time in milliseconds since 1970-01-01 UTC (task stamps).
  virtual std::int64_t unix_millis() = 0;
  std::int64_t unix_seconds() { return unix_millis() / 1000; }
  // Waits for `d` or until `stop` is requested; false when stopped early.
  virtual bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop = {}) = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  std::int64_t unix_millis() override;
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop = {}) override;
};

// The process's real clock, shared.
std::shared_ptr<Clock> system_clock();

}  // namespace tessavon
