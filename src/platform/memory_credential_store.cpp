/*
 * A test credential store that keeps entries in a map guarded by one mutex. Each call locks, then
 * fails early when made unavailable. It then checks the same limits as the real store before
 * touching the map.
 */
#include "platform/memory_credential_store.hpp"

namespace tessavon {

MemoryCredentialStore::MemoryCredentialStore(std::string service) : service_(std::move(service)) {}

Status MemoryCredentialStore::check_available() const {
  if (!available_)
    return fail(credential_error(CredentialErrorKind::Unavailable, "credential store unavailable"));
  return {};
}

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view user) {
  std::lock_guard lock(mutex_);
  TV_CHECK(check_available());
  // Reading carries no secret, so only the user and service are checked.
  TV_CHECK(check_credential_limits(user, std::nullopt, service_));
  auto it = entries_.find(user);
  // A missing user gives an empty optional, not an error.
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

Status MemoryCredentialStore::write(std::string_view user, std::string_view secret) {
  std::lock_guard lock(mutex_);
  TV_CHECK(check_available());
  TV_CHECK(check_credential_limits(user, secret, service_));
  entries_.insert_or_assign(std::string(user), std::string(secret));
  return {};
}

Status MemoryCredentialStore::remove(std::string_view user) {
  std::lock_guard lock(mutex_);
  TV_CHECK(check_available());
  TV_CHECK(check_credential_limits(user, std::nullopt, service_));
  // Removing an absent user also succeeds.
  if (auto it = entries_.find(user); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemoryCredentialStore::set_available(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

// Returns a copy taken under the lock, so callers can inspect it while other threads write.
std::map<std::string, std::string, std::less<>> MemoryCredentialStore::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace tessavon
