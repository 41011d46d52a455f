// The commands that act on the whole queue. Each changes the tasks in memory
// first (under each task's own lock), then writes the database once, then, only
// if that write succeeded and at most 20 tasks changed, announces each one:
// a bulk action on thousands of tasks must not flood the interface.
//
// The database work runs inline on the command's own thread: command bodies
// already run off the window's thread, so there is no separate blocking pool.

#include <set>

#include "engine/engine.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

namespace {

// What one bulk call changed: every id, and copies of the first 21 records
// (taken right after each change) for the per-task events.
struct Changes {
  std::vector<std::string> ids;
  std::vector<TransferTask> snapshots;

  void add(const TransferTask& task) {
    ids.push_back(task.id);
    if (snapshots.size() < TransferEngine::kMaxBulkEvents + 1) snapshots.push_back(task);
  }
  void announce(EventSink& events) const {
    if (ids.size() > TransferEngine::kMaxBulkEvents) return;
    for (const auto& task : snapshots) emit_transfer_update(events, task);
  }
};

}  // namespace

Status TransferEngine::pause_all_tasks() {
  std::set<std::string> signalled;
  {
    std::lock_guard lock(jobs_mutex_);
    for (auto& [id, job] : jobs_) {
      job.control->pause();
      signalled.insert(id);
    }
  }
  const auto pairs = task_pairs();
  const auto now = clock_->unix_millis();
  Changes changes;
  for (const auto& [id, live] : pairs) {
    if (signalled.contains(id)) continue;
    std::lock_guard task_lock(live->mutex);
    // A job that started after the sweep above is paused through its
    // control, like any running job.
    if (auto control = control_of(id)) {
      control->pause();
      continue;
    }
    if (live->removed || live->task.status != TransferStatus::Queued) continue;
    live->task.status = TransferStatus::Paused;
    live->task.pausedBy = std::string(kPausedByUser);
    live->task.updatedAt = now;
    changes.add(live->task);
  }
  if (changes.ids.empty()) return {};
  TV_TRY(mark_paused_rows(db_, changes.ids, now));
  changes.announce(*events_);
  return {};
}

Result<std::size_t> TransferEngine::requeue_tasks(TransferStatus from_status) {
  const auto pairs = task_pairs();
  const auto now = clock_->unix_millis();
  Changes changes;
  for (const auto& [id, live] : pairs) {
    std::lock_guard task_lock(live->mutex);
    if (live->removed || live->task.status != from_status) continue;
    live->task.status = TransferStatus::Queued;
    live->task.errorMessage.reset();
    live->task.waitReason.reset();
    live->task.retryAtMs.reset();
    live->task.pausedBy.reset();
    live->task.updatedAt = now;
    changes.add(live->task);
  }
  // Resuming everything also tries at once what waits for Google; a task
  // whose wait that ends counts as resumed.
  std::size_t waits_ended = 0;
  if (from_status == TransferStatus::Paused) waits_ended = try_waiting_now();
  if (changes.ids.empty()) return waits_ended;
  // On failure the tasks stay queued in memory and the next timed pass finds
  // them.
  TV_TRY(mark_requeued_rows(db_, changes.ids, from_status, now));
  changes.announce(*events_);
  wake();
  return changes.ids.size() + waits_ended;
}

Result<std::size_t> TransferEngine::resume_interrupted() {
  const auto pairs = task_pairs();
  const auto now = clock_->unix_millis();
  Changes changes;
  for (const auto& [id, live] : pairs) {
    std::lock_guard task_lock(live->mutex);
    TransferTask& task = live->task;
    if (live->removed || task.status != TransferStatus::Paused || task.pausedBy != kPausedByRestart)
      continue;
    task.status = TransferStatus::Queued;
    task.errorMessage.reset();
    task.waitReason.reset();
    task.retryAtMs.reset();
    task.pausedBy.reset();
    task.updatedAt = now;
    changes.add(task);
  }
  if (changes.ids.empty()) return 0;
  // As for resume_all: on a failed write the tasks stay queued in memory and
  // the next timed pass finds them.
  TV_TRY(mark_requeued_rows(db_, changes.ids, TransferStatus::Paused, now));
  changes.announce(*events_);
  wake();
  return changes.ids.size();
}

Status TransferEngine::cancel_all() {
  std::set<std::string> signalled;
  {
    std::lock_guard lock(jobs_mutex_);
    for (auto& [id, job] : jobs_) {
      job.control->cancel();
      signalled.insert(id);
    }
  }
  const auto pairs = task_pairs();
  const auto now = clock_->unix_millis();
  Changes changes;
  std::vector<std::filesystem::path> partial_files;
  std::vector<TransferTask> ended;
  for (const auto& [id, live] : pairs) {
    if (signalled.contains(id)) continue;
    std::lock_guard task_lock(live->mutex);
    if (auto control = control_of(id)) {
      control->cancel();
      continue;
    }
    const auto status = live->task.status;
    if (live->removed || status == TransferStatus::Completed ||
        status == TransferStatus::Cancelled || status == TransferStatus::Skipped) {
      continue;
    }
    live->task.status = TransferStatus::Cancelled;
    live->task.pausedBy.reset();
    live->task.speedBps = 0;
    live->task.updatedAt = now;
    if (live->task.direction == TransferDirection::Download) {
      partial_files.emplace_back(partial_file_path(live->task.localPath));
    }
    changes.add(live->task);
    ended.push_back(copy_transfer_task(live->task));
  }
  if (changes.ids.empty() && partial_files.empty()) return {};
  TV_TRY(mark_cancelled_rows(db_, partial_files, changes.ids, now));
  changes.announce(*events_);
  for (const auto& task : ended) hand_ended_task(task);
  return {};
}

Status TransferEngine::clear_finished() {
  // The map is held for writing throughout, which keeps every command that
  // could write one of these rows (resume, cancel) out. The tasks removed are
  // the ones already finished before the delete: their rows were written
  // before it and are gone with it. A task that a job finishes during the
  // delete keeps its row and stays listed, rather than losing the task from
  // memory while its freshly written row survives.
  std::unique_lock map_lock(tasks_mutex_);
  std::vector<TaskMap::iterator> finished;
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    std::lock_guard task_lock(it->second->mutex);
    if (is_finished(it->second->task.status)) finished.push_back(it);
  }
  TV_TRY(delete_finished_rows(db_));
  for (auto it : finished) {
    {
      std::lock_guard task_lock(it->second->mutex);
      it->second->removed = true;
    }
    tasks_.erase(it);
  }
  return {};
}

}  // namespace tessavon
