// The browser sessions of the engine's HTTP listener: a sign-in with a
// token makes one, whose random id travels only in an HttpOnly,
// SameSite=Strict cookie. Sessions live in memory (an engine restart signs
// every browser out), end after a day without use or a week in all, and end
// at once when the token they came from is revoked. The table is bounded;
// past it the session used longest ago goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "lib/access_tokens.hpp"

namespace tessavon {

class WebSessions {
 public:
  struct Limits {
    std::chrono::seconds idle{24 * 3600};
    std::chrono::seconds lifetime{7 * 24 * 3600};
    std::size_t max_sessions = 1024;
  };
  WebSessions(std::shared_ptr<Clock> clock, Limits limits);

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
    Clock::Instant opened;
    Clock::Instant used;
  };
  std::shared_ptr<Clock> clock_;
  const Limits limits_;
  std::mutex mutex_;
  // Keyed by the SHA-256 of the id, so a look-up's timing says nothing
  // about the ids themselves.
  std::map<std::string, Session> sessions_;

  bool expired(const Session& session, Clock::Instant now) const;
};

}  // namespace tessavon
