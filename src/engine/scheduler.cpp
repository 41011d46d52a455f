// The scheduler loop: a pass, then a wait for a wake-up or 600 ms, for ever.

#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "engine/engine.hpp"

namespace tessavon {

void TransferEngine::run_scheduler(std::stop_token stop) {
  while (!stop.stop_requested()) {
    scheduler_pass();
    wake_.wait(*clock_, kSchedulerPeriod, stop);
  }
}

void TransferEngine::scheduler_pass() {
  // These two serve the whole pass even if update_settings replaces them.
  const auto uploads = upload_slots();
  const auto downloads = download_slots();
  // With both directions full nothing can start, and a pass follows every
  // job's end and every enqueue: reading a long queue each time added up.
  if (uploads->available() == 0 && downloads->available() == 0) return;

  // Read before any task is visited, and not held while tasks are locked:
  // a command holds a task's lock while it looks a job up. A job that ends
  // after this read only delays its task's next start to the next pass; the
  // registry itself refuses a second job for one task (start_job).
  const auto busy = ids_with_jobs();

  // Only queued tasks of a direction with a free slot are copied out, under
  // the map's lock (the map, then a task: the lock order). Each direction
  // fills its own slots, so each has its own list.
  const bool uploads_free = uploads->available() > 0;
  const bool downloads_free = downloads->available() > 0;
  std::vector<Candidate> queued_uploads;
  std::vector<Candidate> queued_downloads;
  {
    std::shared_lock map_lock(tasks_mutex_);
    std::size_t map_order = 0;
    for (const auto& [id, live] : tasks_) {
      ++map_order;
      std::lock_guard task_lock(live->mutex);
      const TransferTask& t = live->task;
      const bool upload = t.direction == TransferDirection::Upload;
      if (t.status != TransferStatus::Queued || live->removed ||
          !(upload ? uploads_free : downloads_free) || busy.contains(id))
        continue;
      (upload ? queued_uploads : queued_downloads)
          .push_back({t.createdAt, map_order, t.direction, live, t.retryAtMs, t.waitReason});
    }
  }

  const auto now = clock_->unix_millis();
  // Accounts with uploads queued after they were parked.
  std::set<std::string> stale_waits;
  const auto fill = [&](std::vector<Candidate>& queued, Slots& slots) {
    // Oldest first. A pass has a slot or two to fill as a rule, so the list
    // is put in order a few candidates at a time, only as far as the pass
    // gets: sorting the whole of a long queue at every job's end added up.
    const auto older = [](const Candidate& a, const Candidate& b) {
      return a.created_at != b.created_at ? a.created_at < b.created_at : a.map_order < b.map_order;
    };
    constexpr std::ptrdiff_t kOrderedAtOnce = 16;
    auto ordered_end = queued.begin();
    for (auto it = queued.begin(); it != queued.end(); ++it) {
      if (it == ordered_end) {
        ordered_end = it + std::min(kOrderedAtOnce, queued.end() - it);
        std::nth_element(it, ordered_end - 1, queued.end(), older);
        std::sort(it, ordered_end, older);
      }
      auto permit = slots.try_acquire();
      if (!permit) return;
      Candidate& candidate = *it;
      std::string task_id;
      std::string account;
      {
        std::lock_guard task_lock(candidate.task->mutex);
        task_id = candidate.task->task.id;
        account = candidate.task->task.account;
      }
      // Tasks that wait for Google or for a sign-in stay queued (the permit
      // goes back); a parked account sends one probe at a time.
      bool stale_wait = false;
      if (!limits_allow(candidate, task_id, account, now, stale_wait)) {
        if (stale_wait) stale_waits.insert(account);
        continue;
      }
      if (!start_job(std::move(*permit), std::move(candidate.task), task_id, candidate.direction) &&
          candidate.direction == TransferDirection::Upload)
        parks_.release_probe(account, task_id);
    }
  };
  fill(queued_uploads, *uploads);
  fill(queued_downloads, *downloads);
  // Uploads queued after their account was parked show that they wait too.
  for (const auto& account : stale_waits) show_upload_waits(account);
}

bool TransferEngine::start_job(Permit permit, SharedTask task, const std::string& task_id,
                               TransferDirection direction) {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(jobs_mutex_);
    if (shutting_down_) return false;
    // One task never gets two jobs, even across overlapping passes.
    auto [it, inserted] = jobs_.try_emplace(task_id);
    if (!inserted) return false;
    ended.swap(ended_threads_);
    auto control = std::make_shared<TaskControl>();
    it->second.control = control;
    // The record is complete before the job can reach its epilogue: the
    // epilogue takes this same lock.
    it->second.thread = std::jthread([this, permit = std::move(permit), task = std::move(task),
                                      task_id, direction, control = std::move(control)]() mutable {
      run_transfer_job(std::move(permit), std::move(task), task_id, direction, std::move(control));
    });
  }
  // An idle statistics ticker counts again from now on.
  stats_wake_.notify();
  // Their jobs have left the registry; the threads are returning or gone.
  for (auto& thread : ended) thread.join();
  return true;
}

}  // namespace tessavon
