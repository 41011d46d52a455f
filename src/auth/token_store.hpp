// Where the OAuth tokens of the signed-in accounts live: one credential-store
// entry per account (plus a legacy entry for tokens saved while no account is
// active), a private fallback file when the credential store cannot take a
// record, and an in-memory cache of the active account's tokens.
//
// Copies of a TokenStore share the cache, the refresh lock, the database, the
// credential store and the HTTP client, so a token refreshed during a
// transfer is the token the account commands see.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/stored_tokens.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "http_client/client.hpp"
#include "platform/credential_store.hpp"
#include "store/db.hpp"

namespace tessavon {

inline constexpr std::string_view kLegacyTokenUserName = kLegacyCredentialUser;
inline constexpr std::string_view kLegacyFallbackFileName = "tokens.fallback.json";

// Tokens together with the account they belong to: the e-mail active when
// they were loaded or saved, absent for the legacy entry.
struct OwnedTokens {
  std::optional<std::string> account;
  StoredTokens tokens;
};

// A lock held across a whole refresh. Waiting for it ends early when the
// waiter's stop token is requested.
class RefreshLock {
 public:
  bool lock(std::stop_token stop);
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable_any released_;
  bool held_ = false;
};

struct TokenCache {
  std::mutex mutex;  // held only to copy the record out or to replace it
  std::optional<OwnedTokens> value;
  // Counts every change of the cache and every save to the store. A load
  // that read the store while the count moved read something older than
  // what is saved now, and must not put it in the cache.
  std::uint64_t generation = 0;
};

// The tokens of each account that work is bound to ("" for the legacy
// entry), beside the active account's cache: a transfer queued under one
// account keeps reading that account's tokens after a switch.
class AccountTokenCaches {
 public:
  // The account's cache, made empty on first use.
  std::shared_ptr<TokenCache> of(const std::string& account);
  // Replaces the account's cached tokens (a sign-in, a refresh).
  void put(const std::string& account, const StoredTokens& tokens);
  // Empties the account's cache (signed out or removed).
  void forget(const std::string& account);

 private:
  std::mutex mutex_;  // held only to find or add a cache
  std::map<std::string, std::shared_ptr<TokenCache>> caches_;
};

struct TokenStore {
  std::filesystem::path legacy_path;  // data folder / "tokens.fallback.json"
  Db db;
  std::shared_ptr<http::HttpClient> client;  // the pool's primary client
  std::string token_url;                     // the OAuth 2.0 token endpoint
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Clock> clock;
  // Bound on each token-endpoint request as a whole.
  std::chrono::milliseconds auth_timeout{30'000};
  std::shared_ptr<RefreshLock> refresh_lock;
  std::shared_ptr<TokenCache> cache;  // the active account's
  std::shared_ptr<AccountTokenCaches> account_caches = std::make_shared<AccountTokenCaches>();
  // Absent: the store follows the active account. Set: it reads and saves
  // only this account's tokens ("" the legacy entry's), whichever is active.
  std::optional<std::string> bound_account;
};

struct TokenStoreOptions {
  std::string token_url;
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Clock> clock;  // null: the system clock
  std::chrono::milliseconds auth_timeout{30'000};
};

// Never fails and touches no file.
TokenStore open_token_store(const std::filesystem::path& data_dir, Db db,
                            std::shared_ptr<http::HttpClient> client, TokenStoreOptions options);
// A second handle on the same store, not a copy of it: the cache, the refresh
// lock, the database, the credential store and the HTTP client are shared
// with `store`, so a token saved or refreshed through one is seen through
// both. Only the plain settings (paths, token address, time-out) are the
// handle's own.
inline TokenStore share_token_store(const TokenStore& store) {
  return store;
}

// A handle on the same store that reads and refreshes only `account`'s
// tokens ("" for tokens saved without an account); everything else is
// shared with `store`. Signed out, it finds none.
TokenStore bind_token_store(const TokenStore& store, std::string account);

// The active account's tokens (a bound store's: its account's): the cache, else the active
// account's entry, else the legacy entry. Never fails; fills the cache on a hit.
std::optional<StoredTokens> load_tokens(const TokenStore& store);
std::optional<OwnedTokens> load_owned_tokens(const TokenStore& store);

// Stores under the account active now (the legacy entry without one) and
// replaces the cache. Io when neither the credential store nor the fallback
// file took the record; the cache then keeps its old content.
Status save_tokens(const TokenStore& store, const StoredTokens& tokens);
// Stores under the given account (the legacy entry when absent). The cache is
// replaced only while it still holds tokens of that same account, so a save
// that finishes after the active account changed cannot put another
// account's tokens in front of the new one.
Status save_owned_tokens(const TokenStore& store, const OwnedTokens& owned);

// The cache alone, for the sign-in and the account commands that change the
// active account in the same operation.
void set_cached_tokens(const TokenStore& store, std::optional<OwnedTokens> value);
std::optional<OwnedTokens> cached_tokens(const TokenStore& store);

// True when load_tokens finds tokens (the cache counts).
bool has_stored_tokens(const TokenStore& store);

// One entry with its fallback file. The credential store is tried first; the
// file is read only when it gives no readable record.
std::optional<StoredTokens> read_stored_tokens(CredentialStore& credentials,
                                               std::string_view user_name,
                                               const std::filesystem::path& fallback);
// The credential store, else the fallback file (mode 0600, written whole
// through a temporary file): also when the record breaks the credential
// limits. A credential write removes the entry's file.
Status write_stored_tokens(CredentialStore& credentials, std::string_view user_name,
                           const std::filesystem::path& fallback, const StoredTokens& tokens);
// Removes the credential and the file; reports nothing.
void delete_stored_tokens(CredentialStore& credentials, std::string_view user_name,
                          const std::filesystem::path& fallback);

// The entry of an account: user name and fallback file; legacy when absent.
std::string entry_user_name(const std::optional<std::string>& account);
std::filesystem::path entry_fallback_path(const TokenStore& store,
                                          const std::optional<std::string>& account);

}  // namespace tessavon
