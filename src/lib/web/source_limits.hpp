// Bounds the engine's HTTP listener keeps per source address (see
// web_guard.hpp for how an address becomes a source key), each on an
// injected clock so tests move time instead of waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.hpp"

namespace tessavon {

// Failed sign-ins over a sliding window: a source with `max_failures`
// failures within `window` waits until the oldest of them leaves it. Only
// that source waits (never everyone), and never for longer than the window
// (never for good). At most `max_sources` are remembered; past that the
// one whose last failure is oldest is forgotten.
class SignInLimiter {
 public:
  struct Limits {
    std::size_t max_failures = 5;
    std::chrono::seconds window{60};
    std::size_t max_sources = 4096;
  };
  SignInLimiter(std::shared_ptr<Clock> clock, Limits limits);

  // Zero when `source` may try now; else how long it must wait.
  std::chrono::seconds wait_for(const std::string& source);
  void record_failure(const std::string& source);

 private:
  void forget_old(std::deque<Clock::Instant>& failures, Clock::Instant now) const;

  std::shared_ptr<Clock> clock_;
  const Limits limits_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::Instant>> failures_;
};

// Requests per source as a token bucket: `burst` at once, refilled at
// `per_second`. At most `max_sources` are remembered (full buckets are
// forgotten first).
class RequestRate {
 public:
  struct Limits {
    double per_second = 50;
    double burst = 400;
    std::size_t max_sources = 4096;
  };
  RequestRate(std::shared_ptr<Clock> clock, Limits limits);

  // Takes one request from the source's bucket; false when it is empty.
  bool take(const std::string& source);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::Instant at;
  };
  std::shared_ptr<Clock> clock_;
  const Limits limits_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace tessavon
