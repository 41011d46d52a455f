// While a running task's request waits out Google's rate limit, the task
// says so: waitReason kWaitRateLimited and the end of the wait in retryAtMs,
// written and announced, so its row can count down. The task stays running.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/engine.hpp"

namespace tessavon {

// One per call of the request procedure (a download's streams have one
// each). Hand `note()` to send_with_retry; when this goes, the wait it
// showed goes too, unless another call showed a later one since.
class RateLimitWait {
 public:
  explicit RateLimitWait(const WorkerContext& ctx) : ctx_(ctx) {}
  ~RateLimitWait();
  RateLimitWait(const RateLimitWait&) = delete;
  RateLimitWait& operator=(const RateLimitWait&) = delete;

  // What the request procedure calls with the end of each wait (its
  // BackoffNote).
  std::function<void(std::int64_t until_ms)> note();

 private:
  void show(std::optional<std::int64_t> until_ms);

  const WorkerContext& ctx_;
  // The end of the wait this call showed last; read and written under the
  // task's lock.
  std::optional<std::int64_t> shown_;
};

}  // namespace tessavon
