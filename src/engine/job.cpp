// One job: runs one started task from its start to its final state.

#include <filesystem>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "engine/engine.hpp"
#include "store/transfer_rows.hpp"
#include "store/upload_ledger.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kJobLog = "tessavon_lib::engine";

std::uint64_t remaining_bytes(LiveTask& live) {
  std::lock_guard task_lock(live.mutex);
  const auto& t = live.task;
  return t.totalBytes > t.transferredBytes ? t.totalBytes - t.transferredBytes : 0;
}

// A completed upload counts toward the account's daily upload total, whole,
// when Drive has taken it: bytes Drive refused do not count, and an upload
// that had to start over was counted by Drive as often as it was sent, which
// this ledger may undercount but never overcounts.
void record_completed_upload(LiveTask& live, const std::string& account, const Db& db,
                             Clock& clock) {
  std::uint64_t bytes = 0;
  {
    std::lock_guard task_lock(live.mutex);
    if (live.task.status != TransferStatus::Completed) return;
    bytes = live.task.totalBytes;
  }
  if (auto recorded = record_uploaded_bytes(db, account, clock.unix_millis(), bytes); !recorded)
    log_warn(kJobLog, "the upload ledger could not be written: {}", recorded.error().message());
}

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
  // The account the task was queued under: its tokens carry the requests,
  // its ledger counts this upload and its park holds this job when Google
  // says no, whichever account is active now.
  std::string account;
  {
    // The control was registered with the job, before this check: a command
    // that takes the task's lock either finds the control or changes the
    // record before the check sees it, so a pause or cancel is never lost.
    std::lock_guard task_lock(live->mutex);
    account = live->task.account;
    start = live->task.status == TransferStatus::Queued && !live->removed;
    if (start) {
      // A task that runs no longer waits for Google; the worker's first
      // write stores that.
      live->task.waitReason.reset();
      live->task.retryAtMs.reset();
      live->task.pausedBy.reset();
    }
  }

  const bool upload = direction == TransferDirection::Upload;
  // Read before the worker runs: the scheduler claimed this job as the probe.
  const auto park = upload ? parks_.find(account) : std::nullopt;
  const bool probe = park && park->probe_task == task_id;
  // The upload folder, and the parked shared drive this job probes, if any.
  const std::optional<std::string> folder_id = [&]() -> std::optional<std::string> {
    if (!upload) return std::nullopt;
    std::lock_guard task_lock(live->mutex);
    return live->task.driveParentId;
  }();
  std::optional<std::string> probe_drive;
  if (upload && !probe)
    if (auto drive_id = parked_drive_of(folder_id))
      if (auto drive_park = drive_parks_.find(*drive_id);
          drive_park && drive_park->probe_task == task_id)
        probe_drive = std::move(drive_id);
  bool parked = false;

  if (start) {
    auto& worker = direction == TransferDirection::Upload ? upload_worker_ : download_worker_;
    const auto drive = worker->drive_for(drive_, account);
    WorkerContext ctx{
        .task_id = task_id,
        .task = live,
        .drive = drive,
        .db = db_,
        .throttle = throttle_,
        .control = control,
        .settings = settings(),
        .events = events_,
        .clock = clock_,
    };
    // A stop that arrived between the registration and here ends the job
    // without running the worker.
    Status result;
    // The limit the run met instead of a failure, if any.
    std::optional<std::string_view> limit;
    if (control->stop_requested()) {
      result = fail(control->stop_error());
    } else if (probe && park->reason == kWaitStorageFull && !park->forced &&
               !worker->has_room(drive.get(), remaining_bytes(*live))) {
      // A full Drive is asked before anything is sent; still full, the
      // account stays parked without an upload attempt.
      result = fail(AppError::invalid_input("Google Drive vẫn đầy."));
      limit = kWaitStorageFull;
    } else {
      result = run_guarded(*worker, ctx);
      // A job asked to pause ends paused, whatever its stop cut short: a
      // request or a token refresh the stop broke off is not Drive's answer.
      if (!result && control->stop_requested() && control->paused()) {
        result = fail(AppError::paused());
      } else if (!result) {
        limit = worker->limit_wait(result.error());
      }
    }
    if (upload && result) record_completed_upload(*live, account, db_, *clock_);
    // A shared drive's item limit parks that drive: which drive is asked
    // before the task's lock is taken.
    std::optional<std::string> shared_drive;
    if (limit == kWaitSharedDriveFull) {
      if (folder_id) {
        shared_drive = learn_shared_drive(*folder_id, drive.get());
      } else {
        limit.reset();  // an upload with no folder cannot be told apart: it fails
      }
    }
    std::optional<TransferTask> ended;
    if (!result) {
      const AppError& error = result.error();
      std::lock_guard task_lock(live->mutex);
      TransferTask& task = live->task;
      if (limit) {
        wait_for_google(*live, *limit, account, shared_drive);
        parked = upload && *limit != kWaitSignIn;
      } else if (error.is(AppError::Kind::Paused)) {
        task.status = TransferStatus::Paused;
        task.pausedBy = std::string(control->paused_by());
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
      // A parked upload waits as queued: its archive is still to be sent.
      const bool waits =
          task.status == TransferStatus::Paused || task.status == TransferStatus::Queued;
      if (!waits || live->removed) ended = copy_transfer_task(task);
    }
    if (ended) hand_ended_task(*ended);
  }

  if (probe && !parked) {
    // A probe that completed proves the account takes uploads again; one
    // that stopped for another reason lets the next one try.
    const bool done = [&] {
      std::lock_guard task_lock(live->mutex);
      return live->task.status == TransferStatus::Completed ||
             live->task.status == TransferStatus::Skipped;
    }();
    if (done && parks_.lift(account)) {
      show_upload_waits(account);
    } else {
      parks_.release_probe(account, task_id);
    }
  }
  if (probe_drive) {
    // As the account's probe: a completed upload shows the drive has room.
    const bool done = [&] {
      std::lock_guard task_lock(live->mutex);
      return live->task.status == TransferStatus::Completed;
    }();
    if (!parked && done && drive_parks_.lift(*probe_drive)) {
      show_all_upload_waits();
    } else {
      drive_parks_.release_probe(*probe_drive, task_id);
    }
  }
  if (parked && folder_id && parked_drive_of(folder_id)) {
    show_all_upload_waits();
  } else if (parked) {
    show_upload_waits(account);
  }

  end_job(task_id, control);
  wake_.notify();
  // A held ticker sees the end at once, not at its next look.
  stats_wake_.notify();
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
