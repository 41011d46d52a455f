// The scheduler loop: a pass, then a wait for a wake-up or 600 ms, for ever.

#include <algorithm>

#include "engine/engine.hpp"

namespace tessavon {

void TransferEngine::run_scheduler(std::stop_token stop) {
  while (!stop.stop_requested()) {
    scheduler_pass();
    wake_.wait(*clock_, kSchedulerPeriod, stop);
  }
}

void TransferEngine::scheduler_pass() {
  const auto pairs = task_pairs();

  std::vector<Candidate> candidates;
  {
    // Held while task locks are awaited: only locks of tasks without a job,
    // and a job never waits for `running` while holding its task's lock.
    std::lock_guard running_lock(running_mutex_);
    for (const auto& [id, live] : pairs) {
      if (running_.contains(id)) continue;
      std::lock_guard task_lock(live->mutex);
      if (live->task.status == TransferStatus::Queued && !live->removed) {
        candidates.push_back({id, live->task.createdAt, live->task.direction, live});
      }
    }
  }
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const Candidate& a, const Candidate& b) { return a.created_at < b.created_at; });

  // These two serve the whole pass even if update_settings replaces them.
  const auto uploads = upload_slots();
  const auto downloads = download_slots();

  for (auto& candidate : candidates) {
    auto& slots = candidate.direction == TransferDirection::Upload ? uploads : downloads;
    // A full direction skips only this candidate; later ones are still tried.
    auto permit = slots->try_acquire();
    if (!permit) continue;
    {
      std::lock_guard running_lock(running_mutex_);
      // One task never gets two jobs, even across overlapping passes.
      if (!running_.insert(candidate.id).second) continue;
    }
    spawn_job(std::move(*permit), std::move(candidate.task), std::move(candidate.id),
              candidate.direction);
  }
}

void TransferEngine::spawn_job(Permit permit, SharedTask task, std::string task_id,
                               TransferDirection direction) {
  std::lock_guard lock(jobs_mutex_);
  if (shutting_down_) {
    forget_job(task_id);
    return;
  }
  // Reap the threads of finished jobs; their bodies have returned or are
  // about to, so these joins do not wait for work.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto& job = jobs_.emplace_back();
  job.done = done;
  job.thread = std::jthread([this, done, permit = std::move(permit), task = std::move(task),
                             task_id = std::move(task_id), direction]() mutable {
    run_transfer_job(std::move(permit), std::move(task), task_id, direction);
    done->store(true);
  });
}

void TransferEngine::forget_job(const std::string& task_id) {
  std::lock_guard lock(running_mutex_);
  running_.erase(task_id);
}

}  // namespace tessavon
