/*
 * Builds a DriveFixture: a database in a temporary folder, HTTP clients, a token store that
 * refreshes at the test OAuth endpoint, and a Drive client against the test server, all on one
 * RecordingClock. The constructor stores a test OAuth client and teaches the endpoint one token
 * pair, then may activate an account and write its tokens. Any setup step that fails throws.
 */
#include "support/drive_fixture.hpp"

#include <stdexcept>

#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"

namespace tessavon::testing {

namespace {

// Unwraps a result or throws runtime_error naming the step, so a broken setup aborts the
// constructor; the two overloads differ only in how each error type words its message.
template <typename T>
T must(std::expected<T, AppError> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().debug_string());
  return std::move(*r);
}

template <typename T>
T must(std::expected<T, HttpError> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().message);
  return std::move(*r);
}

}  // namespace

DriveFixture::DriveFixture(DriveFixtureOptions options)
    : oauth(server),
      clock(std::make_shared<RecordingClock>()),
      credentials(std::make_shared<MemoryCredentialStore>()) {
  db = must(open_db(dir.path()), "open_db");
  http::PoolOptions pool_options;
  pool_options.data_dir = dir.path();
  clients = must(http::build_http_clients({}, pool_options), "build_http_clients");
  // Tokens live in the in-memory credential store and age by the recording clock, so tests control
  // expiry.
  tokens = open_token_store(dir.path(), db, http::primary_client(clients),
                            TokenStoreOptions{.token_url = oauth.token_url(),
                                              .credentials = credentials,
                                              .clock = clock,
                                              .auth_timeout = options.auth_timeout});
  std::string base = server.base_url();
  drive = new_drive_client(clients, tokens,
                           DriveBases{base + "/drive/v3", base + "/upload/drive/v3"}, clock);
  must(store_oauth_config(db, OAuthConfig{"test-client-id", "test-client-secret"}),
       "store_oauth_config");
  // The endpoint accepts refresh-0, and access-0 as issued for refresh-0.
  oauth.accept_refresh_token("refresh-0");
  oauth.accept_access_token("access-0", "refresh-0");
  if (options.account) activate(options.account);
  // Runs with options.account even when it is empty, writing the entry for no account.
  if (options.signed_in) store_tokens(options.account, options.expires_in);
}

void DriveFixture::store_tokens(std::optional<std::string> account, std::int64_t expires_in,
                                std::string access, std::string refresh) {
  // The expiry is the clock's now plus expires_in seconds: at 1000 with 3600 it is 4600.
  StoredTokens stored{std::move(access), std::move(refresh), clock->unix_seconds() + expires_in,
                      "Bearer"};
  if (!write_stored_tokens(*credentials, entry_user_name(account),
                           entry_fallback_path(tokens, account), stored))
    throw std::runtime_error("write_stored_tokens failed");
}

void DriveFixture::activate(std::optional<std::string> email) {
  AccountsRegistry registry = load_accounts_registry(db);
  registry.active_email = email;
  // An empty email clears the active account and adds no summary; each call with an email appends
  // one to the loaded list.
  if (email) registry.accounts.push_back(AccountSummary{*email, std::nullopt, std::nullopt});
  if (!save_accounts_registry(db, registry)) throw std::runtime_error("save registry failed");
}

}  // namespace tessavon::testing
