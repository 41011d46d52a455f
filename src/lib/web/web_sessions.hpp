// The browser sessions of the engine's HTTP listener: a sign-in with a
// token makes one, whose random id travels only in an HttpOnly,
// SameSite=Strict cookie. Sessions end after a day without use or a week in
// all, and at once when the token they came from is revoked. The table is
// bounded; past it the session used longest ago goes.
//
// So that a restart of the engine does not sign every browser out, the
// sessions are kept in a private file of the data folder
// (`web_sessions.json`, 0600): for each, the SHA-256 of its id (never the id
// itself, so the file lets nobody in), the name and creation time of its
// token, when it ends and when it was last used. Read back, a session whose
// token is gone (or was made again under the same name) is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "lib/web/access_tokens.hpp"

namespace tessavon {

inline constexpr std::string_view kWebSessionsFileName = "web_sessions.json";

class WebSessions {
 public:
  struct Limits {
    std::chrono::seconds idle{24 * 3600};
    std::chrono::seconds lifetime{7 * 24 * 3600};
    std::size_t max_sessions = 1024;
    // A session's last use is written down at most this often: the file is
    // not rewritten at every request, and a restart can only make a session
    // look idle for longer than it was, never shorter.
    std::chrono::seconds save_use_every{3600};
  };
  // `file` empty: the sessions live in memory only.
  WebSessions(std::shared_ptr<Clock> clock, Limits limits, std::filesystem::path file = {});

  // Reads the file back (none: no session), keeping the unexpired sessions
  // whose token `tokens` still holds. How many were kept.
  std::size_t restore(AccessTokenFile& tokens);

  // A new session for `token`; the answer is the cookie's value.
  Result<std::string> open(const AccessToken& token);
  // The token of a live session (its use is recorded); nullopt otherwise.
  std::optional<AccessToken> find(const std::string& id);
  // Whether a session is open and unexpired, without counting this as a use:
  // an open event stream asks at every event, and a page left streaming
  // must not keep its session alive for ever.
  bool alive(const std::string& id);
  void close(const std::string& id);

 private:
  struct Session {
    AccessToken token;
    std::int64_t opened_ms = 0;  // wall time, so it means the same after a restart
    std::int64_t used_ms = 0;
    std::int64_t saved_used_ms = 0;  // the last use the file holds
  };
  std::shared_ptr<Clock> clock_;
  const Limits limits_;
  const std::filesystem::path file_;
  std::mutex mutex_;
  // Keyed by the SHA-256 of the id, so a look-up's timing says nothing
  // about the ids themselves, and the file never holds an id.
  std::map<std::string, Session> sessions_;

  bool expired(const Session& session, std::int64_t now_ms) const;
  // Writes the table to the file (under mutex_); a failure is logged and
  // the sessions go on in memory.
  void save_locked();
};

}  // namespace tessavon
