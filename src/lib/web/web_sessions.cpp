/*
 * Keeps browser sessions in a map keyed by the SHA-256 hex of each random id, expiring them by
 * idle time and by total lifetime, and mirrors the table to a private JSON file when file_ is set.
 * restore rebuilds the table from the file against the current token list. open, find and close
 * change the table under mutex_ and call save_locked, which rewrites the whole file. find writes a
 * use to disk only once save_use_every has passed since the last saved one, and alive reads
 * without recording a use.
 */
#include "lib/web/web_sessions.hpp"

#include <algorithm>
#include <vector>

#include "auth/private_file.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/json_record.hpp"
#include "base/logging.hpp"
#include "base/random.hpp"
#include "base/read_file.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kSessionsLog = "tessavon_lib::web";
// A file larger than 4 MiB is handled like an unreadable one, and every browser signs in again.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

// The on-disk form of one session. A token is matched by its name together with its creation time,
// and expiresAt holds the open time plus the lifetime rather than the open time itself.
struct StoredSession {
  std::string idSha256;
  std::string token;
  std::int64_t tokenCreatedAt = 0;
  std::int64_t expiresAt = 0;
  std::int64_t usedAt = 0;
};

struct StoredSessions {
  std::vector<StoredSession> sessions;
};

const json::Record<StoredSession>& json_record(std::type_identity<StoredSession>) {
  static const auto record = json::Record<StoredSession>("WebSession")
                                 .required("idSha256", &StoredSession::idSha256)
                                 .required("token", &StoredSession::token)
                                 .required("tokenCreatedAt", &StoredSession::tokenCreatedAt)
                                 .required("expiresAt", &StoredSession::expiresAt)
                                 .required("usedAt", &StoredSession::usedAt);
  return record;
}

const json::Record<StoredSessions>& json_record(std::type_identity<StoredSessions>) {
  static const auto record =
      json::Record<StoredSessions>("WebSessions").required("sessions", &StoredSessions::sessions);
  return record;
}

// Converts to milliseconds, the unit of unix_millis and of every stored time.
std::int64_t millis(std::chrono::seconds s) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(s).count();
}

// Only 64 lower-case hex digits pass. restore skips any other id, so a damaged key never becomes a
// map key.
bool is_digest_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

WebSessions::WebSessions(std::shared_ptr<Clock> clock, Limits limits, std::filesystem::path file)
    : clock_(std::move(clock)), limits_(limits), file_(std::move(file)) {}

std::size_t WebSessions::restore(AccessTokenFile& tokens) {
  if (file_.empty()) return 0;
  std::error_code ec;
  // Uses symlink_status, so a link counts as present even when it dangles and then fails at the
  // read. A status error clears exists and means no file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return 0;
  auto text = read_whole_file(file_);
  if (!text || text->size() > kMaxFileBytes) {
    log_warn(kSessionsLog, "cannot read {}: every browser signs in again", file_.string());
    return 0;
  }
  auto stored = json::read_json<StoredSessions>(*text);
  if (!stored) {
    log_warn(kSessionsLog, "{} is damaged ({}): every browser signs in again", file_.string(),
             stored.error().message());
    return 0;
  }
  auto known = tokens.list();
  // If the token list cannot be read, nothing is restored and the file is left untouched.
  if (!known) return 0;
  const std::int64_t now = clock_->unix_millis();
  std::lock_guard lock(mutex_);
  for (const StoredSession& s : stored->sessions) {
    if (!is_digest_hex(s.idSha256)) continue;
    auto token = std::ranges::find_if(*known, [&](const AccessToken& t) {
      return t.name == s.token && t.createdAt == s.tokenCreatedAt;
    });
    if (token == known->end()) continue;
    // The open time is rebuilt as expiresAt minus the current lifetime. With a week's lifetime, an
    // expiresAt of 1,604,800,000 gives opened_ms 1,000,000,000. If the lifetime setting changed
    // since the write, the open time moves with it. saved_used_ms starts equal to usedAt because
    // that is what the file holds.
    Session session{*token, s.expiresAt - millis(limits_.lifetime), s.usedAt, s.usedAt};
    if (expired(session, now)) continue;
    sessions_.insert_or_assign(s.idSha256, std::move(session));
  }
  // Drops the least recently used sessions until the limit holds. insert_or_assign keeps only the
  // last of duplicate ids, which also makes the count differ from the file's and triggers the
  // rewrite below.
  while (sessions_.size() > limits_.max_sessions) {
    sessions_.erase(std::ranges::min_element(
        sessions_, {}, [](const auto& entry) { return entry.second.used_ms; }));
  }
  // What was dropped leaves the file too.
  if (sessions_.size() != stored->sessions.size()) save_locked();
  return sessions_.size();
}

// The id is 32 random bytes in base64url. Only its hash is stored, so the returned value is the
// only copy. Expired sessions are swept first, then at most one more is evicted, and the new table
// is saved at once.
Result<std::string> WebSessions::open(const AccessToken& token) {
  auto bytes = random_bytes(32);
  if (!bytes) return std::unexpected(bytes.error());
  std::string id = base64url_encode(*bytes);
  const auto now = clock_->unix_millis();
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [&](const auto& entry) { return expired(entry.second, now); });
  if (sessions_.size() >= limits_.max_sessions) {
    sessions_.erase(std::ranges::min_element(
        sessions_, {}, [](const auto& entry) { return entry.second.used_ms; }));
  }
  sessions_.emplace(sha256_hex(id), Session{token, now, now, now});
  save_locked();
  return id;
}

// Finding an expired session erases it and rewrites the file, so a stale cookie is dropped at its
// first use.
std::optional<AccessToken> WebSessions::find(const std::string& id) {
  const std::string key = sha256_hex(id);
  const auto now = clock_->unix_millis();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return std::nullopt;
  if (expired(it->second, now)) {
    sessions_.erase(it);
    save_locked();
    return std::nullopt;
  }
  it->second.used_ms = now;
  // With save_use_every at 3600 s, a use 3,000,000 ms after the last saved one only updates
  // memory. At 3,600,000 ms or more the file is rewritten.
  if (now - it->second.saved_used_ms >= millis(limits_.save_use_every)) save_locked();
  return it->second.token;
}

// Neither erases an expired session nor records a use, so a stream polling this never extends its
// session.
bool WebSessions::alive(const std::string& id) {
  const std::string key = sha256_hex(id);
  const auto now = clock_->unix_millis();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(key);
  return it != sessions_.end() && !expired(it->second, now);
}

// Either limit ends a session, and reaching a limit exactly already counts: a session idle for
// 86,400,000 ms is expired with the default limits.
bool WebSessions::expired(const Session& session, std::int64_t now_ms) const {
  return now_ms - session.used_ms >= millis(limits_.idle) ||
         now_ms - session.opened_ms >= millis(limits_.lifetime);
}

// An unknown id changes nothing and leaves the file alone.
void WebSessions::close(const std::string& id) {
  const std::string key = sha256_hex(id);
  std::lock_guard lock(mutex_);
  if (sessions_.erase(key) > 0) save_locked();
}

// The caller must hold mutex_. saved_used_ms is moved up for every session even when the write
// then fails, so find will not retry until save_use_every passes again.
void WebSessions::save_locked() {
  if (file_.empty()) return;
  StoredSessions stored;
  stored.sessions.reserve(sessions_.size());
  for (auto& [key, session] : sessions_) {
    stored.sessions.push_back({key, session.token.name, session.token.createdAt,
                               session.opened_ms + millis(limits_.lifetime), session.used_ms});
    session.saved_used_ms = session.used_ms;
  }
  if (auto written = write_private_file(file_, json::write_json(stored) + "\n"); !written) {
    log_warn(kSessionsLog, "cannot write {} ({}): browsers will sign in again after a restart",
             file_.string(), written.error().message());
  }
}

}  // namespace tessavon
