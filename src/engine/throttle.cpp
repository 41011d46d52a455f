/*
 * Token bucket that holds rate_ bytes per second. tokens_ is refilled lazily by throttle_wait from
 * the time since last_refill_ and capped by capacity_for. The constructor and set_limit_mbps fill
 * the bucket and reset the refill time. throttle_wait, a friend, does every refill and draw under
 * the mutex and sleeps outside it.
 */
#include "engine/throttle.hpp"

#include <algorithm>
#include <chrono>

namespace tessavon {

namespace {
constexpr double kMinCapacity = 65536.0;
constexpr double kMinSleep = 0.005;
constexpr double kMaxSleep = 0.25;
}  // namespace

double rate_from_limit_mbps(double speed_limit_mbps) {
  // For example, 2 MiB/s gives 2097152 bytes/s. A NaN fails the comparison and gives 0.
  return speed_limit_mbps > 0 ? speed_limit_mbps * 1048576.0 : 0.0;
}

Throttle::Throttle(std::shared_ptr<Clock> clock, double speed_limit_mbps)
    : clock_(std::move(clock)) {
  rate_ = tokens_ = rate_from_limit_mbps(speed_limit_mbps);
  last_refill_ = clock_->now();
}

void Throttle::set_limit_mbps(double speed_limit_mbps) {
  const double rate = rate_from_limit_mbps(speed_limit_mbps);
  std::lock_guard lock(mutex_);
  rate_ = tokens_ = rate;
  last_refill_ = clock_->now();
}

double Throttle::rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

double Throttle::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

double Throttle::capacity_for(double rate) {
  // For example, a rate of 10000 bytes/s still holds up to 65536 tokens.
  return std::max(rate, kMinCapacity);
}

bool throttle_wait(Throttle& throttle, std::uint64_t n, std::stop_token stop) {
  if (n == 0) return true;
  double need = static_cast<double>(n);
  for (;;) {
    double sleep_seconds;
    {
      std::lock_guard lock(throttle.mutex_);
      // Tested on every round, so a limit switched off during a wait ends it.
      if (!(throttle.rate_ > 0)) return true;
      const auto now = throttle.clock_->now();
      const double elapsed =
          std::max(0.0, std::chrono::duration<double>(now - throttle.last_refill_).count());
      throttle.last_refill_ = now;
      throttle.tokens_ = std::min(throttle.tokens_ + elapsed * throttle.rate_,
                                  Throttle::capacity_for(throttle.rate_));
      if (throttle.tokens_ >= need) {
        throttle.tokens_ -= need;
        return true;
      }
      // Waiters are not queued: take what is there and wait for the rest.
      if (throttle.tokens_ > 0) {
        need -= throttle.tokens_;
        throttle.tokens_ = 0;
      }
      // For example, 1 MiB still needed at 1 MiB/s gives 1 s, clamped to 0.25 s. A tiny remainder
      // sleeps at least 5 ms.
      sleep_seconds = std::clamp(need / throttle.rate_, kMinSleep, kMaxSleep);
    }
    // Never sleep while holding the bucket's lock.
    const auto sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(sleep_seconds));
    // Tokens already taken toward this request are not returned when the stop ends the wait.
    if (!throttle.clock_->sleep_for(sleep, stop)) return false;
  }
}

}  // namespace tessavon
