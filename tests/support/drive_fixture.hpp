// Everything a Drive test needs, wired to the local test server: a database
// in a temporary folder, an in-memory credential store, an injected clock,
// the OAuth endpoint, the HTTP client pool, the token store and a
// DriveClient whose bases point at the server.
//
//   DriveFixture f;                       // signed in: "access-0" valid, "refresh-0" accepted
//   f.server.route("GET", "/drive/v3/x", ...);
//   auto r = send_drive_request(f.drive, {.url = f.drive.api_base + "/x"});
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "auth/token_store.hpp"
#include "drive_api/drive_client.hpp"
#include "http_client/pool.hpp"
#include "platform/memory_credential_store.hpp"
#include "store/db.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/recording_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace tessavon::testing {

struct DriveFixtureOptions {
  // Tokens stored before the test starts (legacy entry unless `account`).
  bool signed_in = true;
  std::optional<std::string> account;
  std::int64_t expires_in = 3600;  // of the stored access token, from the clock's now
  std::chrono::milliseconds auth_timeout{30'000};
};

class DriveFixture {
 public:
  DriveFixture() : DriveFixture(DriveFixtureOptions{}) {}
  explicit DriveFixture(DriveFixtureOptions options);

  // Stored tokens "access-0"/"refresh-0" (valid at the server) expiring
  // `expires_in` seconds from now, under `account` (legacy when absent).
  void store_tokens(std::optional<std::string> account, std::int64_t expires_in,
                    std::string access = "access-0", std::string refresh = "refresh-0");
  // Makes `email` the active account in the registry.
  void activate(std::optional<std::string> email);

  TempDir dir;
  TestServer server;
  OAuthEndpoint oauth;
  std::shared_ptr<RecordingClock> clock;
  std::shared_ptr<MemoryCredentialStore> credentials;
  Db db;
  http::HttpClients clients;
  TokenStore tokens;
  DriveClient drive;
};

}  // namespace tessavon::testing
