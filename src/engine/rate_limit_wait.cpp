/*
 * Shows and takes down a task's rate-limit wait. Each note writes the wait's end into the task
 * under its lock. Destruction clears it only while the task still shows this object's last wait.
 * Every change stamps updatedAt and is stored and announced, and a failed store is only logged.
 */
#include "engine/rate_limit_wait.hpp"

#include "base/logging.hpp"

namespace tessavon {

RateLimitWait::~RateLimitWait() {
  show(std::nullopt);
}

std::function<void(std::int64_t until_ms)> RateLimitWait::note() {
  return [this](std::int64_t until_ms) { show(until_ms); };
}

void RateLimitWait::show(std::optional<std::int64_t> until_ms) {
  std::lock_guard lock(ctx_.task->mutex);
  TransferTask& task = ctx_.task->task;
  if (!until_ms) {
    // Only this call's own wait is taken down.
    if (!shown_ || task.waitReason != kWaitRateLimited || task.retryAtMs != shown_) return;
    task.waitReason.reset();
    task.retryAtMs.reset();
  } else {
    // A job's task: queued until its worker marks it running.
    if (task.status != TransferStatus::Queued && !is_active(task.status)) return;
    task.waitReason = std::string(kWaitRateLimited);
    task.retryAtMs = until_ms;
  }
  // Remembered so the destructor can recognise its own wait; after a take-down it is empty.
  shown_ = until_ms;
  task.updatedAt = ctx_.clock->unix_millis();
  if (auto stored = store_and_announce(*ctx_.task, ctx_.db, *ctx_.events); !stored)
    log_warn("tessavon_lib::engine", "the rate-limit wait of transfer {} could not be stored: {}",
             ctx_.task_id, stored.error().message());
}

}  // namespace tessavon
