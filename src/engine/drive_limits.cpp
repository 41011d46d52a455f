// Google's limits as states: the daily upload limit and a full Drive park an
// account's uploads (one probe at a time, resumed by itself), a shared drive
// at its item limit parks the uploads into that drive alone, a file whose
// download quota is exceeded waits on its own, and a task whose account is
// signed out waits for its sign-in.

#include <algorithm>
#include <map>

#include "base/logging.hpp"
#include "engine/engine.hpp"
#include "engine/wait_bounds.hpp"
#include "store/transfer_rows.hpp"
#include "store/upload_ledger.hpp"

namespace tessavon {

namespace {
constexpr std::string_view kLimitsLog = "tessavon_lib::engine";

// A queued task that no longer waits: it is tried at the next pass. With the
// task's mutex held.
void end_wait(LiveTask& live, const std::string& id, std::int64_t now, const Db& db,
              EventSink& events) {
  live.task.waitReason.reset();
  live.task.retryAtMs.reset();
  live.task.updatedAt = now;
  if (auto stored = store_and_announce(live, db, events); !stored)
    log_warn(kLimitsLog, "transfer {} could not be stored: {}", id, stored.error().message());
}
}  // namespace

std::string TransferEngine::current_account() const {
  return upload_worker_->account(drive_.get());
}

bool TransferEngine::limits_allow(const Candidate& candidate, const std::string& task_id,
                                  const std::string& account, std::int64_t now_ms,
                                  bool& stale_wait) {
  // Until its account is signed in again, a run could only fail.
  if (candidate.wait_reason == kWaitSignIn) return false;
  if (candidate.direction == TransferDirection::Download)
    return !candidate.retry_at_ms || *candidate.retry_at_ms <= now_ms;
  auto [parks, key] = [&]() -> std::pair<UploadParks*, std::string> {
    if (parks_.find(account)) return {&parks_, account};
    if (auto drive_id = parked_drive_of(candidate.drive_parent_id))
      return {&drive_parks_, *drive_id};
    return {nullptr, {}};
  }();
  if (!parks) return true;
  const auto park = parks->find(key);
  if (!park) return true;
  if (parks->claim_probe(key, task_id, now_ms)) return true;
  if (candidate.wait_reason != park->reason || candidate.retry_at_ms != park->retry_at_ms)
    stale_wait = true;
  return false;
}

std::string TransferEngine::learn_shared_drive(const std::string& folder_id,
                                               const DriveClient* drive) {
  {
    std::lock_guard lock(folder_drives_mutex_);
    if (auto it = folder_drives_.find(folder_id); it != folder_drives_.end()) return it->second;
  }
  const std::string drive_id =
      upload_worker_->shared_drive_of(drive, folder_id).value_or(folder_id);
  std::lock_guard lock(folder_drives_mutex_);
  folder_drives_[folder_id] = drive_id;
  return drive_id;
}

std::optional<std::string> TransferEngine::parked_drive_of(
    const std::optional<std::string>& folder_id) const {
  if (!folder_id) return std::nullopt;
  std::string drive_id;
  {
    std::lock_guard lock(folder_drives_mutex_);
    auto it = folder_drives_.find(*folder_id);
    if (it == folder_drives_.end()) return std::nullopt;
    drive_id = it->second;
  }
  if (!drive_parks_.find(drive_id)) return std::nullopt;
  return drive_id;
}

void TransferEngine::wait_for_google(LiveTask& live, std::string_view reason,
                                     const std::string& account,
                                     const std::optional<std::string>& shared_drive) {
  TransferTask& task = live.task;
  const auto now = clock_->unix_millis();
  if (reason == kWaitSignIn) {
    // No time: the account's sign-in ends the wait (account_signed_in).
    task.status = TransferStatus::Queued;
    task.waitReason = std::string(reason);
    task.retryAtMs.reset();
    task.errorMessage.reset();
    log_info(kLimitsLog, "transfer {} waits for {} to be signed in again", task.id,
             account.empty() ? "(no account)" : account);
    return;
  }
  std::int64_t retry_at = 0;
  if (reason == kWaitUploadCap) {
    // Still limited after the request procedure's own waits: past the daily
    // upload limit (Drive gives it the reason of the per-user rate).
    retry_at = upload_cap_retry_at(uploaded_in_window(db_, account, now), now,
                                   std::chrono::milliseconds(kUploadCapProbePeriod).count());
  } else if (reason == kWaitStorageFull) {
    retry_at = now + std::chrono::milliseconds(kStorageCheckPeriod).count();
  } else if (reason == kWaitSharedDriveFull) {
    retry_at = now + std::chrono::milliseconds(kSharedDriveCheckPeriod).count();
  } else {
    retry_at = now + std::chrono::milliseconds(kDownloadQuotaWait).count();
  }
  // Whatever the ledger held (its times come from the clocks of earlier
  // runs), the account never waits longer than its reason does.
  retry_at = clamp_wait(reason, retry_at, now);
  task.status = TransferStatus::Queued;
  task.waitReason = std::string(reason);
  task.retryAtMs = retry_at;
  // Not a failure: the task waits and goes on by itself.
  task.errorMessage.reset();
  if (task.direction == TransferDirection::Upload && shared_drive) {
    drive_parks_.park(*shared_drive, std::string(reason), retry_at);
    log_info(kLimitsLog, "uploads into shared drive {} wait for room until {}", *shared_drive,
             retry_at);
  } else if (task.direction == TransferDirection::Upload) {
    parks_.park(account, std::string(reason), retry_at);
    parks_.release_probe(account, task.id);
    log_info(kLimitsLog, "uploads of {} wait for Google ({}) until {}",
             account.empty() ? "(no account)" : account, reason, retry_at);
  }
}

void TransferEngine::show_upload_waits(const std::string& account) {
  refresh_upload_waits(&account);
}

void TransferEngine::show_all_upload_waits() {
  refresh_upload_waits(nullptr);
}

void TransferEngine::refresh_upload_waits(const std::string* only_account) {
  // Parks looked up once per account, not once per task.
  std::map<std::string, std::optional<UploadPark>> parks;
  const auto park_of = [&](const std::string& account) -> const std::optional<UploadPark>& {
    auto found = parks.find(account);
    if (found == parks.end()) found = parks.emplace(account, parks_.find(account)).first;
    return found->second;
  };
  const auto now = clock_->unix_millis();
  for (const auto& [id, live] : task_pairs()) {
    std::lock_guard task_lock(live->mutex);
    TransferTask& task = live->task;
    if (live->removed || task.direction != TransferDirection::Upload ||
        task.status != TransferStatus::Queued || (only_account && task.account != *only_account) ||
        task.waitReason == kWaitSignIn || has_job(id))
      continue;
    const auto& park = park_of(task.account);
    std::optional<std::string> task_reason;
    std::optional<std::int64_t> task_retry_at;
    if (park) {
      task_reason = park->reason;
      task_retry_at = park->retry_at_ms;
    } else if (auto drive_id = parked_drive_of(task.driveParentId)) {
      // Without the account's park, an upload into a parked shared drive
      // shows that drive's.
      if (auto drive_park = drive_parks_.find(*drive_id)) {
        task_reason = drive_park->reason;
        task_retry_at = drive_park->retry_at_ms;
      }
    }
    if (task.waitReason == task_reason && task.retryAtMs == task_retry_at) continue;
    task.waitReason = task_reason;
    task.retryAtMs = task_retry_at;
    task.updatedAt = now;
    if (auto stored = store_and_announce(*live, db_, *events_); !stored)
      log_warn(kLimitsLog, "the wait of transfer {} could not be stored: {}", id,
               stored.error().message());
  }
}

std::size_t TransferEngine::try_waiting_now() {
  const auto now = clock_->unix_millis();
  std::set<std::string> accounts;
  for (const auto& [account, park] : parks_.all())
    if (parks_.try_now(account, now)) accounts.insert(account);
  bool drive_tried = false;
  for (const auto& [drive_id, park] : drive_parks_.all())
    drive_tried |= drive_parks_.try_now(drive_id, now);
  if (drive_tried) {
    show_all_upload_waits();
  } else {
    for (const auto& account : accounts) show_upload_waits(account);
  }
  // A park tried again counts once: its uploads go on through one probe.
  std::size_t ended = accounts.size() + (drive_tried ? 1 : 0);
  for (const auto& [id, live] : task_pairs()) {
    std::lock_guard task_lock(live->mutex);
    TransferTask& task = live->task;
    const bool signed_out = task.waitReason == kWaitSignIn;
    if (live->removed || task.status != TransferStatus::Queued ||
        !(signed_out || (task.direction == TransferDirection::Download && task.retryAtMs)))
      continue;
    end_wait(*live, id, now, db_, *events_);
    ++ended;
  }
  wake_.notify();
  return ended;
}

void TransferEngine::account_signed_in(const std::string& account) {
  const auto now = clock_->unix_millis();
  for (const auto& [id, live] : task_pairs()) {
    std::lock_guard task_lock(live->mutex);
    TransferTask& task = live->task;
    if (live->removed) continue;
    if (!account.empty() && task.account.empty() && !is_finished(task.status) && !has_job(id)) {
      // Queued before anyone was signed in: the first account that signs in
      // is the one it was meant for, and its row says so.
      if (auto adopted = set_transfer_account(db_, id, account); !adopted) {
        log_warn(kLimitsLog, "transfer {} could not take the account: {}", id,
                 adopted.error().message());
        continue;
      }
      task.account = account;
      task.note = adopted_account_note(account);
      if (task.status == TransferStatus::Queued && task.waitReason == kWaitSignIn) {
        end_wait(*live, id, now, db_, *events_);
      } else {
        task.updatedAt = now;
        if (auto stored = store_and_announce(*live, db_, *events_); !stored)
          log_warn(kLimitsLog, "transfer {} could not be stored: {}", id, stored.error().message());
      }
      continue;
    }
    if (task.status != TransferStatus::Queued || task.account != account ||
        task.waitReason != kWaitSignIn)
      continue;
    end_wait(*live, id, now, db_, *events_);
  }
  // Uploads of a parked account show its park again rather than nothing.
  if (parks_.find(account)) show_upload_waits(account);
  wake();
}

std::size_t TransferEngine::unfinished_tasks_of(const std::string& account) const {
  std::size_t count = 0;
  for (const auto& [id, live] : task_pairs()) {
    std::lock_guard task_lock(live->mutex);
    if (!live->removed && live->task.account == account && !is_finished(live->task.status)) ++count;
  }
  return count;
}

Status TransferEngine::cancel_tasks_of(const std::string& account) {
  std::vector<std::string> ids;
  for (const auto& [id, live] : task_pairs()) {
    std::lock_guard task_lock(live->mutex);
    if (!live->removed && live->task.account == account && !is_finished(live->task.status))
      ids.push_back(id);
  }
  for (const auto& id : ids) (void)TV_TRY(cancel_task(id));
  return {};
}

}  // namespace tessavon
