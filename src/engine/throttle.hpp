// The shared token bucket behind the user's speed limit. Every block of every
// transfer asks it for its bytes with throttle_wait before moving them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

#include "base/clock.hpp"

namespace tessavon {

// Bytes per second for a limit in MiB per second: 0 (no limit) unless above 0,
// which also turns NaN into 0.
double rate_from_limit_mbps(double speed_limit_mbps);

class Throttle {
 public:
  // Starts with a full bucket at the given limit.
  Throttle(std::shared_ptr<Clock> clock, double speed_limit_mbps);

  // A new limit resets the bucket to full at the new rate.
  void set_limit_mbps(double speed_limit_mbps);

  double rate() const;
  double tokens() const;
  // The most the bucket holds: one second of the limit, never less than 64 KiB.
  static double capacity_for(double rate);

  Clock& clock() const { return *clock_; }

 private:
  friend bool throttle_wait(Throttle& throttle, std::uint64_t n, std::stop_token stop);

  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  double rate_ = 0;
  double tokens_ = 0;
  Clock::Instant last_refill_;
};

// Returns once `n` bytes are granted; at once when there is no limit or n is 0.
// A request larger than what the bucket holds is granted in parts; no waiter
// ever sleeps more than 250 ms at a time, so a changed limit is noticed quickly.
// The token is optional: when it is stopped the wait ends early and the call
// answers false (the caller then returns its stop error). Otherwise true.
bool throttle_wait(Throttle& throttle, std::uint64_t n, std::stop_token stop = {});

}  // namespace tessavon
