// The commands that act on one task, and the listing of the queue.
//
// A task with a job is reached through its TaskControl; any other is changed
// under its own lock, written with upsert_transfer and announced. The control
// is registered with the job, before the job's start check (made under the
// task's lock); each command looks for the control while it holds the task's
// lock, so a command and a starting job never miss each other.

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "store/transfer_rows.hpp"
#include "store/transfer_target.hpp"

namespace tessavon {

namespace {
void remove_partial_file(const TransferTask& task) {
  std::error_code ignored;  // a missing file included
  std::filesystem::remove(partial_file_path(task.localPath), ignored);
}
}  // namespace

// A queued task that waited for Google is tried again at the next pass.
Status TransferEngine::stop_waiting(LiveTask& live) {
  std::lock_guard task_lock(live.mutex);
  if (live.removed || live.task.status != TransferStatus::Queued) return {};
  live.task.waitReason.reset();
  live.task.retryAtMs.reset();
  live.task.updatedAt = clock_->unix_millis();
  return store_and_announce(live, db_, *events_);
}

AppError task_not_found_error(std::string_view task_id) {
  return AppError::invalid_input(fmt::format("Không tìm thấy tác vụ {}.", task_id));
}

std::string finished_task_text(std::string_view task_id) {
  return fmt::format("Tác vụ {} đã xong: không còn gì để tiếp tục.", task_id);
}

std::string account_needs_sign_in_text(std::string_view account, std::string_view task_id) {
  return fmt::format("Tài khoản {} cần đăng nhập lại trước khi tác vụ {} chạy tiếp.", account,
                     task_id);
}

std::string queued_signed_out_text(std::string_view task_id) {
  return fmt::format(
      "Tác vụ {} được xếp hàng khi chưa đăng nhập: hãy đăng nhập, nó sẽ chạy với tài khoản đó.",
      task_id);
}

std::string adopted_account_note(std::string_view account) {
  return fmt::format("Xếp hàng khi chưa đăng nhập; chạy với tài khoản {}.", account);
}

std::vector<TransferTask> TransferEngine::list_transfers() const {
  // The map is held only while the handles are copied, never while a task's
  // lock is awaited.
  const auto pairs = task_pairs();
  std::vector<TransferTask> copies;
  copies.reserve(pairs.size());
  for (const auto& [id, live] : pairs) {
    std::lock_guard lock(live->mutex);
    copies.push_back(copy_transfer_task(live->task));
  }
  std::stable_sort(copies.begin(), copies.end(), [](const TransferTask& a, const TransferTask& b) {
    return a.createdAt > b.createdAt;
  });
  return copies;
}

std::string TransferEngine::list_transfers_json() const {
  return transfer_tasks_json(list_transfers());
}

Status TransferEngine::pause_transfer(const std::string& task_id) {
  std::shared_lock map_lock(tasks_mutex_);
  auto it = tasks_.find(task_id);
  if (it == tasks_.end()) {
    map_lock.unlock();
    // A job of a task no longer in the map can still be told to pause.
    auto control = control_of(task_id);
    if (!control) return fail(task_not_found_error(task_id));
    control->pause();
    return {};
  }
  LiveTask& live = *it->second;
  std::lock_guard task_lock(live.mutex);
  if (auto control = control_of(task_id)) {
    // The job ends as paused and reports that itself.
    control->pause();
    return {};
  }
  if (live.task.status != TransferStatus::Queued) return {};
  live.task.status = TransferStatus::Paused;
  live.task.pausedBy = std::string(kPausedByUser);
  // A paused task waits for the user, not for Google.
  live.task.waitReason.reset();
  live.task.retryAtMs.reset();
  live.task.updatedAt = clock_->unix_millis();
  return store_and_announce(live, db_, *events_);
}

Status TransferEngine::resume_transfer(const std::string& task_id) {
  SharedTask live = find_task(task_id);
  if (!live) return fail(task_not_found_error(task_id));
  {
    bool download = false;
    bool waiting = false;
    bool signed_out = false;
    bool done = false;
    std::string account;
    {
      std::lock_guard task_lock(live->mutex);
      download = live->task.direction == TransferDirection::Download;
      signed_out =
          live->task.status == TransferStatus::Queued && live->task.waitReason == kWaitSignIn;
      waiting = live->task.status == TransferStatus::Queued &&
                (live->task.retryAtMs.has_value() || signed_out);
      done = live->task.status == TransferStatus::Completed ||
             live->task.status == TransferStatus::Skipped;
      account = live->task.account;
    }
    // Nothing a resume could change: the caller hears why instead of a
    // success.
    if (done) return fail(AppError::invalid_input(finished_task_text(task_id)));
    if (signed_out) {
      // Only a sign-in ends this wait (account_signed_in). The task still
      // tries once more by itself: a keyring that was locked when it last
      // tried may be open now, and it waits again if not.
      TV_CHECK(stop_waiting(*live));
      wake();
      return fail(AppError::invalid_input(account.empty()
                                              ? queued_signed_out_text(task_id)
                                              : account_needs_sign_in_text(account, task_id)));
    }
    if (waiting) {
      // A task that waits for Google is tried at once: a download by
      // itself, an upload as its account's one probe.
      if (download) {
        TV_CHECK(stop_waiting(*live));
      } else if (parks_.try_now(account, clock_->unix_millis())) {
        show_upload_waits(account);
      }
      wake();
      return {};
    }
    // A download that becomes active again checks its target against the
    // other tasks: while it was cancelled another download may have taken
    // the name, and two tasks must never write one partial file. Its own
    // partial file on disk stays its own.
    std::optional<TargetClaims::Session> claims;
    std::set<std::string> taken;
    if (download) {
      claims.emplace(target_claims_);
      taken = unfinished_download_targets(task_id);
    }
    std::lock_guard task_lock(live->mutex);
    TransferTask& task = live->task;
    const auto status = task.status;
    if (!live->removed && (status == TransferStatus::Paused || status == TransferStatus::Failed ||
                           status == TransferStatus::Cancelled)) {
      if (download) {
        const auto target =
            target_claims_.claim(task.localPath, taken, TargetKind::File, DiskNames::Ignored);
        if (target_key(target) != target_key(task.localPath)) {
          task.localPath = target.string();
          task.fileName = target.filename().string();
          TV_CHECK(set_transfer_target(db_, task.id, task.fileName, task.localPath));
        }
      }
      task.status = TransferStatus::Queued;
      task.errorMessage.reset();
      task.waitReason.reset();
      task.retryAtMs.reset();
      task.pausedBy.reset();
      task.updatedAt = clock_->unix_millis();
      // On a failed write the task stays queued in memory; the next timed
      // pass finds it.
      TV_CHECK(store_and_announce(*live, db_, *events_));
    }
  }
  wake();
  return {};
}

Status TransferEngine::cancel_transfer(const std::string& task_id) {
  if (!TV_TRY(cancel_task(task_id))) return fail(task_not_found_error(task_id));
  return {};
}

Result<bool> TransferEngine::cancel_task(const std::string& task_id) {
  std::shared_lock map_lock(tasks_mutex_);
  auto it = tasks_.find(task_id);
  if (it == tasks_.end()) {
    map_lock.unlock();
    auto control = control_of(task_id);
    if (!control) return false;
    control->cancel();
    return true;
  }
  LiveTask& live = *it->second;
  TransferTask ended;
  {
    std::lock_guard task_lock(live.mutex);
    if (auto control = control_of(task_id)) {
      // The job ends as cancelled and deletes its partial file itself.
      control->cancel();
      return true;
    }
    const auto status = live.task.status;
    if (status == TransferStatus::Completed || status == TransferStatus::Skipped) return true;
    // A cancelled task is cancelled again: written and announced anew.
    live.task.status = TransferStatus::Cancelled;
    live.task.pausedBy.reset();
    live.task.speedBps = 0;
    live.task.updatedAt = clock_->unix_millis();
    if (live.task.direction == TransferDirection::Download) remove_partial_file(live.task);
    TV_CHECK(store_and_announce(live, db_, *events_));
    ended = copy_transfer_task(live.task);
  }
  map_lock.unlock();
  hand_ended_task(ended);
  return true;
}

Status TransferEngine::remove_transfer(const std::string& task_id) {
  const auto control = control_of(task_id);
  if (control) control->cancel();
  std::optional<TransferTask> ended;
  {
    std::unique_lock map_lock(tasks_mutex_);
    auto node = tasks_.extract(task_id);
    if (!node.empty()) {
      LiveTask& live = *node.mapped();
      std::lock_guard task_lock(live.mutex);
      // A job still holding the record sees this and writes nothing more.
      live.removed = true;
      if (live.task.direction == TransferDirection::Download &&
          live.task.status != TransferStatus::Completed) {
        remove_partial_file(live.task);
      }
      ended = copy_transfer_task(live.task);
    }
  }
  if (ended) hand_ended_task(*ended);
  // Also for an id the map does not hold (a row the start-up could not
  // read); the segment rows go with the row.
  const std::size_t deleted = TV_TRY(delete_transfer_row(db_, task_id));
  if (!ended && !control && deleted == 0) return fail(task_not_found_error(task_id));
  return {};
}

}  // namespace tessavon
