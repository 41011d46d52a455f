// One job: runs one started task from its start to its final state.

#include <filesystem>

#include "engine/engine.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

void TransferEngine::run_transfer_job(Permit permit, SharedTask live, const std::string& task_id,
                                      TransferDirection direction) {
  auto control = std::make_shared<TaskControl>();
  bool start = false;
  {
    // The control is registered under the task's lock and before the status
    // check. A command takes the same task lock before it looks for a
    // control, so it either finds this control or changes the record before
    // the check sees it: a pause or cancel in between is never lost.
    std::lock_guard task_lock(live->mutex);
    {
      std::lock_guard lock(controls_mutex_);
      controls_.insert_or_assign(task_id, control);
    }
    start = live->task.status == TransferStatus::Queued && !live->removed;
  }
  // The destructor's sweep may have run before the registration.
  if (stopping_.load()) control->pause();

  if (start) {
    WorkerContext ctx{
        .task_id = task_id,
        .task = live,
        .drive = drive_,
        .db = db_,
        .throttle = throttle_,
        .control = control,
        .settings = settings(),
        .events = events_,
        .clock = clock_,
    };
    auto& worker = direction == TransferDirection::Upload ? upload_worker_ : download_worker_;
    // A stop that arrived between the registration and here ends the job
    // without running the worker.
    Status result =
        control->stop_requested() ? Status(fail(control->stop_error())) : worker->run(ctx);
    if (!result) {
      const AppError& error = result.error();
      std::lock_guard task_lock(live->mutex);
      TransferTask& task = live->task;
      if (error.is(AppError::Kind::Paused)) {
        task.status = TransferStatus::Paused;
      } else if (error.is(AppError::Kind::Cancelled)) {
        task.status = TransferStatus::Cancelled;
        if (task.direction == TransferDirection::Download) {
          std::error_code ignored;
          std::filesystem::remove(partial_file_path(task.localPath), ignored);
        }
      } else {
        task.status = TransferStatus::Failed;
        task.errorMessage = error.message();
      }
      task.speedBps = 0;
      task.etaSeconds.reset();
      task.updatedAt = clock_->unix_millis();
      // Skipped for a task removed meanwhile, so its row is not written back.
      // A failed write is dropped: the task keeps its new state in memory.
      (void)store_and_announce(*live, db_, *events_);
    }
  }

  {
    std::lock_guard lock(controls_mutex_);
    auto it = controls_.find(task_id);
    if (it != controls_.end() && it->second == control) controls_.erase(it);
  }
  forget_job(task_id);
  wake_.notify();
  control.reset();
  // The permit goes back last, to the semaphore it was taken from.
  permit.release();
}

}  // namespace tessavon
