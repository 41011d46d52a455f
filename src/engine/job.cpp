// One job: runs one started task from its start to its final state.

#include <filesystem>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "engine/engine.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kJobLog = "tessavon_lib::engine";

// An exception that escapes a worker (a library that throws, a bad_alloc)
// must not end the process from a job's thread: the task fails with it.
Status run_guarded(TransferWorker& worker, WorkerContext& ctx) {
  try {
    return worker.run(ctx);
  } catch (const std::exception& e) {
    log_error(kJobLog, "transfer {} ended with an exception: {}", ctx.task_id, e.what());
    return fail(AppError::invalid_input(fmt::format("Lỗi tác vụ nền: {}", e.what())));
  } catch (...) {
    log_error(kJobLog, "transfer {} ended with an exception", ctx.task_id);
    return fail(AppError::invalid_input("Lỗi tác vụ nền: unknown exception"));
  }
}

}  // namespace

void TransferEngine::run_transfer_job(Permit permit, SharedTask live, const std::string& task_id,
                                      TransferDirection direction,
                                      std::shared_ptr<TaskControl> control) {
  bool start = false;
  {
    // The control was registered with the job, before this check: a command
    // that takes the task's lock either finds the control or changes the
    // record before the check sees it, so a pause or cancel is never lost.
    std::lock_guard task_lock(live->mutex);
    start = live->task.status == TransferStatus::Queued && !live->removed;
  }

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
        control->stop_requested() ? Status(fail(control->stop_error())) : run_guarded(*worker, ctx);
    std::optional<TransferTask> ended;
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
      if (auto stored = store_and_announce(*live, db_, *events_); !stored) {
        // The row still says what it said before (running, for instance): the
        // task fails with the reason instead of looking finished in memory only.
        task.status = TransferStatus::Failed;
        task.errorMessage = stored.error().message();
        log_error(kJobLog, "the final state of transfer {} could not be stored: {}", task_id,
                  stored.error().message());
        emit_transfer_update(task);
      }
      if (task.status != TransferStatus::Paused || live->removed) ended = clone_transfer_task(task);
    }
    if (ended) hand_ended_task(*ended);
  }

  end_job(task_id, control);
  wake_.notify();
  control.reset();
  // The permit goes back last, to the semaphore it was taken from.
  permit.release();
}

void TransferEngine::end_job(const std::string& task_id,
                             const std::shared_ptr<TaskControl>& control) {
  std::lock_guard lock(jobs_mutex_);
  auto it = jobs_.find(task_id);
  if (it == jobs_.end() || it->second.control != control) return;
  // This thread cannot join itself: the next start (or the engine's end)
  // joins it, by which time it has returned.
  if (it->second.thread.joinable()) ended_threads_.push_back(std::move(it->second.thread));
  jobs_.erase(it);
}

}  // namespace tessavon
