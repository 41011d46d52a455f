// Google's limits on the test server, per account: the daily upload cap
// (403 userRateLimitExceeded once an account's upload bodies would pass N
// bytes, until a test lifts it), a full Drive (403 storageQuotaExceeded on
// every upload request until lifted), and a per-file download quota (403
// downloadQuotaExceeded on that file's media until lifted). An account is
// whatever `account_of` makes of the request's bearer token (by default the
// token itself; OAuthEndpoint::grant_of keeps it across a token refresh);
// a resumable session's chunks, which carry no token, count for the token
// that opened the session once follow_sessions knows the upload routes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/test_server.hpp"
#include "support/upload_routes.hpp"

namespace tessavon::testing {

class ServerLimits {
 public:
  using AccountOf = std::function<std::string(const std::string& token)>;
  explicit ServerLimits(TestServer& server, AccountOf account_of = {});

  // Session chunks count for the account that opened their session.
  void follow_sessions(const UploadRoutes& uploads);

  // nullopt lifts the cap; the bytes already counted stay counted.
  void set_upload_cap(const std::string& account, std::optional<std::uint64_t> bytes);
  void set_drive_full(const std::string& account, bool full);
  void set_download_quota(const std::string& file_id, bool exceeded);

  // Upload body bytes taken from the account so far.
  std::uint64_t uploaded(const std::string& account) const;
  // Upload requests answered with a limit (cap or full Drive).
  int refused_uploads(const std::string& account) const;
  int refused_downloads(const std::string& file_id) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessavon::testing
