/*
 * Keeps the parks in a map under one mutex and, when the database is open, writes each change
 * through while still holding the lock. A failed write is only logged, so the map decides for this
 * run. Restored times pass through clamp_wait, and the probe slot and forced flag never reach the
 * database.
 */
#include "engine/upload_parks.hpp"

#include "base/logging.hpp"
#include "engine/wait_bounds.hpp"
#include "store/upload_park_rows.hpp"

namespace tessavon {

namespace {
// A park that could not be stored still holds for this run; a restart then
// finds the account as it was stored last.
void log_unstored(const std::string& account, const Status& stored) {
  // Silent on success; an empty account is shown as "(no account)" in the warning.
  if (!stored)
    log_warn("tessavon_lib::engine", "the upload wait of {} could not be stored: {}",
             account.empty() ? "(no account)" : account, stored.error().message());
}
}  // namespace

Status UploadParks::restore(std::int64_t now_ms) {
  if (!db_.is_open()) return {};
  // A failed load returns before the map is touched.
  auto stored = TV_TRY(load_upload_parks(db_));
  std::lock_guard lock(mutex_);
  for (auto& park : stored) {
    // With now at 1,000 and a reason whose longest wait is 500, a stored 5,000 comes back as 1,500
    // and is written back; a stored 1,200 stays as it was.
    const std::int64_t retry_at = clamp_wait(park.reason, park.retry_at_ms, now_ms);
    if (retry_at != park.retry_at_ms)
      log_unstored(park.account, save_upload_park(db_, park.account, park.reason, retry_at));
    parks_[park.account] = UploadPark{.reason = std::move(park.reason), .retry_at_ms = retry_at};
  }
  return {};
}

void UploadParks::park(const std::string& account, std::string reason, std::int64_t retry_at_ms) {
  std::lock_guard lock(mutex_);
  if (db_.is_open()) log_unstored(account, save_upload_park(db_, account, reason, retry_at_ms));
  // The whole entry is replaced, so an earlier probe_task and forced flag are dropped.
  parks_[account] = UploadPark{.reason = std::move(reason), .retry_at_ms = retry_at_ms};
}

bool UploadParks::lift(const std::string& account) {
  std::lock_guard lock(mutex_);
  if (parks_.erase(account) == 0) return false;
  if (db_.is_open()) log_unstored(account, delete_upload_park(db_, account));
  return true;
}

bool UploadParks::try_now(const std::string& account, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = parks_.find(account);
  if (it == parks_.end()) return false;
  // Only a later time is pulled back to now and stored; a time already due keeps its value.
  if (it->second.retry_at_ms > now_ms) {
    it->second.retry_at_ms = now_ms;
    if (db_.is_open())
      log_unstored(account, save_upload_park(db_, account, it->second.reason, now_ms));
  }
  it->second.forced = true;
  return true;
}

std::optional<UploadPark> UploadParks::find(const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = parks_.find(account);
  if (it == parks_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, UploadPark> UploadParks::all() const {
  std::lock_guard lock(mutex_);
  return parks_;
}

bool UploadParks::claim_probe(const std::string& account, const std::string& task_id,
                              std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = parks_.find(account);
  if (it == parks_.end()) return false;
  UploadPark& park = it->second;
  // One probe per account: with retry_at_ms 2,000, a claim at 1,500 fails, one at 2,000 succeeds,
  // and a second task at 2,000 then fails.
  if (!park.probe_task.empty() || park.retry_at_ms > now_ms) return false;
  park.probe_task = task_id;
  return true;
}

void UploadParks::release_probe(const std::string& account, const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = parks_.find(account);
  // Matching the task id keeps a late release from freeing a probe that another task claimed after
  // a new park.
  if (it != parks_.end() && it->second.probe_task == task_id) it->second.probe_task.clear();
}

}  // namespace tessavon
