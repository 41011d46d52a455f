/*
 * Implements the two per-source limiters. SignInLimiter keeps a deque of failure times per source
 * and prunes it to the window on each call. RequestRate keeps a refilling token bucket per source.
 * Each serialises every call on its own mutex and reads time from the injected clock, and each
 * caps its map at max_sources by evicting an entry before adding a new one.
 */
#include "lib/web/source_limits.hpp"

#include <algorithm>

namespace tessavon {

SignInLimiter::SignInLimiter(std::shared_ptr<Clock> clock, Limits limits)
    : clock_(std::move(clock)), limits_(limits) {}

void SignInLimiter::forget_old(std::deque<Clock::Instant>& failures, Clock::Instant now) const {
  while (!failures.empty() && now - failures.front() >= limits_.window) failures.pop_front();
}

std::chrono::seconds SignInLimiter::wait_for(const std::string& source) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(source);
  if (it == failures_.end()) return std::chrono::seconds(0);
  const auto now = clock_->now();
  forget_old(it->second, now);
  if (it->second.empty()) {
    failures_.erase(it);
    return std::chrono::seconds(0);
  }
  if (it->second.size() < limits_.max_failures) return std::chrono::seconds(0);
  // Example: with a 60 s window and the oldest of five failures 59.2 s ago, left is 0.8 s and the
  // reply is 1 s.
  const auto left = limits_.window - (now - it->second.front());
  // Rounded up: a client that waits what it is told is let in.
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(left));
}

void SignInLimiter::record_failure(const std::string& source) {
  std::lock_guard lock(mutex_);
  const auto now = clock_->now();
  // Eviction happens only when a new source arrives. The entry whose newest failure is oldest
  // goes, and an empty deque counts as oldest of all.
  if (!failures_.contains(source) && failures_.size() >= limits_.max_sources) {
    auto oldest = std::ranges::min_element(failures_, {}, [](const auto& entry) {
      return entry.second.empty() ? Clock::Instant::min() : entry.second.back();
    });
    failures_.erase(oldest);
  }
  auto& failures = failures_[source];
  forget_old(failures, now);
  failures.push_back(now);
  // More than the limit changes nothing but memory.
  while (failures.size() > limits_.max_failures) failures.pop_front();
}

RequestRate::RequestRate(std::shared_ptr<Clock> clock, Limits limits)
    : clock_(std::move(clock)), limits_(limits) {}

bool RequestRate::take(const std::string& source) {
  std::lock_guard lock(mutex_);
  const auto now = clock_->now();
  auto refill = [&](Bucket& b) {
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    // The refill grows with elapsed time, is capped at burst, and adds nothing if the clock went
    // back. Example: at 50 per second, a bucket holding 10 tokens holds 15 after 0.1 s.
    b.tokens = std::min(limits_.burst, b.tokens + std::max(0.0, seconds) * limits_.per_second);
    b.at = now;
  };
  auto it = buckets_.find(source);
  if (it == buckets_.end()) {
    if (buckets_.size() >= limits_.max_sources) {
      for (auto b = buckets_.begin(); b != buckets_.end();) {
        refill(b->second);
        // A bucket that has refilled to burst is dropped first, since a returning source would
        // start full anyway.
        b = b->second.tokens >= limits_.burst ? buckets_.erase(b) : std::next(b);
      }
      // Every source is busy: the one with most left makes room.
      if (buckets_.size() >= limits_.max_sources)
        buckets_.erase(std::ranges::max_element(
            buckets_, {}, [](const auto& entry) { return entry.second.tokens; }));
    }
    // A new source starts with a full bucket, then pays for this request below.
    it = buckets_.emplace(source, Bucket{limits_.burst, now}).first;
  }
  refill(it->second);
  // Tokens are fractional. A request needs one whole token, and a refused request takes nothing.
  if (it->second.tokens < 1) return false;
  it->second.tokens -= 1;
  return true;
}

}  // namespace tessavon
