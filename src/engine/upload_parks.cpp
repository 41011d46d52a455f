#include "engine/upload_parks.hpp"

namespace tessavon {

void UploadParks::park(const std::string& account, std::string reason, std::int64_t retry_at_ms) {
  std::lock_guard lock(mutex_);
  parks_[account] = UploadPark{.reason = std::move(reason), .retry_at_ms = retry_at_ms};
}

bool UploadParks::lift(const std::string& account) {
  std::lock_guard lock(mutex_);
  return parks_.erase(account) > 0;
}

bool UploadParks::try_now(const std::string& account, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = parks_.find(account);
  if (it == parks_.end()) return false;
  if (it->second.retry_at_ms > now_ms) it->second.retry_at_ms = now_ms;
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
  if (!park.probe_task.empty() || park.retry_at_ms > now_ms) return false;
  park.probe_task = task_id;
  return true;
}

void UploadParks::release_probe(const std::string& account, const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = parks_.find(account);
  if (it != parks_.end() && it->second.probe_task == task_id) it->second.probe_task.clear();
}

}  // namespace tessavon
