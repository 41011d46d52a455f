/*
 * Keeps browser sessions in memory only, with Clock::Instant times. open sweeps expired sessions
 * and evicts the least recently used before adding, find records a use, alive checks without
 * recording one, and close erases; each of them takes mutex_.
 */
#include "lib/web_sessions.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/random.hpp"

namespace tessavon {

WebSessions::WebSessions(std::shared_ptr<Clock> clock, Limits limits)
    : clock_(std::move(clock)), limits_(limits) {}

// Returns a base64url form of 32 random bytes. The map keeps only its sha256_hex, so the returned
// id is the only copy.
Result<std::string> WebSessions::open(const AccessToken& token) {
  auto bytes = random_bytes(32);
  if (!bytes) return std::unexpected(bytes.error());
  std::string id = base64url_encode(*bytes);
  const auto now = clock_->now();
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [&](const auto& entry) { return expired(entry.second, now); });
  if (sessions_.size() >= limits_.max_sessions) {
    sessions_.erase(std::ranges::min_element(sessions_, {},
                                             [](const auto& entry) { return entry.second.used; }));
  }
  sessions_.emplace(sha256_hex(id), Session{token, now, now});
  return id;
}

std::optional<AccessToken> WebSessions::find(const std::string& id) {
  const std::string key = sha256_hex(id);
  const auto now = clock_->now();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return std::nullopt;
  if (expired(it->second, now)) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.used = now;
  return it->second.token;
}

bool WebSessions::alive(const std::string& id) {
  const std::string key = sha256_hex(id);
  const auto now = clock_->now();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(key);
  return it != sessions_.end() && !expired(it->second, now);
}

// Expired once idle time or age reaches its limit, with equality already counting as expired.
bool WebSessions::expired(const Session& session, Clock::Instant now) const {
  return now - session.used >= limits_.idle || now - session.opened >= limits_.lifetime;
}

void WebSessions::close(const std::string& id) {
  const std::string key = sha256_hex(id);
  std::lock_guard lock(mutex_);
  // Erasing an unknown id has no effect.
  sessions_.erase(key);
}

}  // namespace tessavon
