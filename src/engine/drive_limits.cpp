// Google's limits as states: the daily upload limit and a full Drive park an
// account's uploads (one probe at a time, resumed by itself), and a file
// whose download quota is exceeded waits on its own.

#include <algorithm>

#include "base/logging.hpp"
#include "engine/engine.hpp"
#include "store/transfer_rows.hpp"
#include "store/upload_ledger.hpp"

namespace tessavon {

namespace {
constexpr std::string_view kLimitsLog = "tessavon_lib::engine";
}  // namespace

std::string TransferEngine::current_account() const {
  return upload_worker_->account(drive_.get());
}

bool TransferEngine::limits_allow(const Candidate& candidate, const std::string& task_id,
                                  std::int64_t now_ms, std::optional<std::string>& account,
                                  bool& stale_wait) {
  if (candidate.direction == TransferDirection::Download)
    return !candidate.retry_at_ms || *candidate.retry_at_ms <= now_ms;
  if (!account) account = current_account();
  const auto park = parks_.find(*account);
  if (!park) return true;
  if (parks_.claim_probe(*account, task_id, now_ms)) return true;
  if (candidate.wait_reason != park->reason || candidate.retry_at_ms != park->retry_at_ms)
    stale_wait = true;
  return false;
}

void TransferEngine::wait_for_google(LiveTask& live, std::string_view reason,
                                     const std::string& account) {
  TransferTask& task = live.task;
  const auto now = clock_->unix_millis();
  std::int64_t retry_at = 0;
  if (reason == kWaitUploadCap) {
    // Still limited after the request procedure's own waits: past the daily
    // upload limit (Drive gives it the reason of the per-user rate).
    retry_at = upload_cap_retry_at(uploaded_in_window(db_, account, now), now,
                                   std::chrono::milliseconds(kUploadCapProbePeriod).count());
  } else if (reason == kWaitStorageFull) {
    retry_at = now + std::chrono::milliseconds(kStorageCheckPeriod).count();
  } else {
    retry_at = now + std::chrono::milliseconds(kDownloadQuotaWait).count();
  }
  task.status = TransferStatus::Queued;
  task.waitReason = std::string(reason);
  task.retryAtMs = retry_at;
  // Not a failure: the task waits and goes on by itself.
  task.errorMessage.reset();
  if (task.direction == TransferDirection::Upload) {
    parks_.park(account, std::string(reason), retry_at);
    parks_.release_probe(account, task.id);
    log_info(kLimitsLog, "uploads of {} wait for Google ({}) until {}",
             account.empty() ? "(no account)" : account, reason, retry_at);
  }
}

void TransferEngine::show_upload_waits(const std::string& account) {
  if (account != current_account()) return;
  const auto park = parks_.find(account);
  std::optional<std::string> reason;
  std::optional<std::int64_t> retry_at;
  if (park) {
    reason = park->reason;
    retry_at = park->retry_at_ms;
  }
  const auto now = clock_->unix_millis();
  for (const auto& [id, live] : task_pairs()) {
    std::lock_guard task_lock(live->mutex);
    TransferTask& task = live->task;
    if (live->removed || task.direction != TransferDirection::Upload ||
        task.status != TransferStatus::Queued || has_job(id))
      continue;
    if (task.waitReason == reason && task.retryAtMs == retry_at) continue;
    task.waitReason = reason;
    task.retryAtMs = retry_at;
    task.updatedAt = now;
    if (auto stored = store_and_announce(*live, db_, *events_); !stored)
      log_warn(kLimitsLog, "the wait of transfer {} could not be stored: {}", id,
               stored.error().message());
  }
}

void TransferEngine::try_waiting_now() {
  const auto now = clock_->unix_millis();
  const std::string account = current_account();
  if (parks_.try_now(account, now)) show_upload_waits(account);
  for (const auto& [id, live] : task_pairs()) {
    std::lock_guard task_lock(live->mutex);
    TransferTask& task = live->task;
    if (live->removed || task.direction != TransferDirection::Download ||
        task.status != TransferStatus::Queued || !task.retryAtMs)
      continue;
    task.waitReason.reset();
    task.retryAtMs.reset();
    task.updatedAt = now;
    if (auto stored = store_and_announce(*live, db_, *events_); !stored)
      log_warn(kLimitsLog, "transfer {} could not be stored: {}", id, stored.error().message());
  }
  wake_.notify();
}

}  // namespace tessavon
