// Which accounts Google is slowing down right now. The request procedure
// notes every wait it makes after a rate-limit answer (429, or 403 with
// rateLimitExceeded/userRateLimitExceeded) under the account whose token it
// used, so the window can say so per account while the waits last.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tessavon {

class RateLimitBoard {
 public:
  // The account's requests wait until `until_ms` (ms since 1970-01-01 UTC);
  // an earlier time than one already noted is ignored.
  void backing_off(const std::string& account, std::int64_t until_ms);
  // The accounts still waiting at `now_ms`, with the end of their wait.
  std::map<std::string, std::int64_t> waiting(std::int64_t now_ms) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::int64_t> until_;
};

}  // namespace tessavon
