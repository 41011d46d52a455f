#include "auth/token_store.hpp"

#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "auth/private_file.hpp"
#include "base/read_file.hpp"

namespace tessavon {

bool RefreshLock::lock(std::stop_token stop) {
  std::unique_lock guard(mutex_);
  if (!released_.wait(guard, stop, [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

void RefreshLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    held_ = false;
  }
  released_.notify_one();
}

std::shared_ptr<TokenCache> AccountTokenCaches::of(const std::string& account) {
  std::lock_guard lock(mutex_);
  auto& cache = caches_[account];
  if (!cache) cache = std::make_shared<TokenCache>();
  return cache;
}

void AccountTokenCaches::put(const std::string& account, const StoredTokens& tokens) {
  auto cache = of(account);
  std::lock_guard lock(cache->mutex);
  cache->value =
      OwnedTokens{account.empty() ? std::nullopt : std::optional<std::string>(account), tokens};
  ++cache->generation;
}

void AccountTokenCaches::forget(const std::string& account) {
  auto cache = of(account);
  std::lock_guard lock(cache->mutex);
  cache->value.reset();
  ++cache->generation;
}

TokenStore bind_token_store(const TokenStore& store, std::string account) {
  TokenStore bound = store;
  bound.bound_account = std::move(account);
  return bound;
}

TokenStore open_token_store(const std::filesystem::path& data_dir, Db db,
                            std::shared_ptr<http::HttpClient> client, TokenStoreOptions options) {
  TokenStore store{
      .legacy_path = data_dir / kLegacyFallbackFileName,
      .db = std::move(db),
      .client = std::move(client),
      .token_url = std::move(options.token_url),
      .credentials = std::move(options.credentials),
      .clock = options.clock ? std::move(options.clock) : system_clock(),
      .auth_timeout = options.auth_timeout,
      .refresh_lock = std::make_shared<RefreshLock>(),
      .cache = std::make_shared<TokenCache>(),
  };
  return store;
}

std::string entry_user_name(const std::optional<std::string>& account) {
  return account ? token_user_name(*account) : std::string(kLegacyTokenUserName);
}

std::filesystem::path entry_fallback_path(const TokenStore& store,
                                          const std::optional<std::string>& account) {
  return account ? fallback_token_path(store.legacy_path, *account) : store.legacy_path;
}

namespace {

void replace_cache(const TokenStore& store, std::optional<OwnedTokens> value) {
  std::lock_guard lock(store.cache->mutex);
  store.cache->value = std::move(value);
  ++store.cache->generation;
}

// The cache that a load through `store` fills and reads.
TokenCache& cache_of(const TokenStore& store) {
  if (!store.bound_account) return *store.cache;
  // Kept alive by the map, which never drops a cache.
  return *store.account_caches->of(*store.bound_account);
}

// The bound account's tokens: its own entry; the legacy entry only while it
// is the active account (tokens found there then belong to it, as below).
std::optional<OwnedTokens> read_bound_tokens(const TokenStore& store, const std::string& account) {
  std::optional<StoredTokens> tokens;
  if (!account.empty()) {
    tokens = read_stored_tokens(*store.credentials, token_user_name(account),
                                fallback_token_path(store.legacy_path, account));
    if (!tokens && load_accounts_registry(store.db).active_email != account) return std::nullopt;
  }
  if (!tokens)
    tokens = read_stored_tokens(*store.credentials, kLegacyTokenUserName, store.legacy_path);
  if (!tokens) return std::nullopt;
  return OwnedTokens{account.empty() ? std::nullopt : std::optional<std::string>(account),
                     std::move(*tokens)};
}

// The active account's tokens as the registry and the store hold them now.
std::optional<OwnedTokens> read_owned_tokens(const TokenStore& store) {
  if (store.bound_account) return read_bound_tokens(store, *store.bound_account);
  std::optional<std::string> account = load_accounts_registry(store.db).active_email;
  std::optional<StoredTokens> tokens;
  if (account) {
    tokens = read_stored_tokens(*store.credentials, token_user_name(*account),
                                fallback_token_path(store.legacy_path, *account));
  }
  if (!tokens) {
    tokens = read_stored_tokens(*store.credentials, kLegacyTokenUserName, store.legacy_path);
  }
  if (!tokens) return std::nullopt;
  // Tokens found while an account is active belong to that account, even when
  // they came from the legacy entry: a refresh saves them under it.
  return OwnedTokens{std::move(account), std::move(*tokens)};
}

}  // namespace

std::optional<StoredTokens> read_stored_tokens(CredentialStore& credentials,
                                               std::string_view user_name,
                                               const std::filesystem::path& fallback) {
  if (auto secret = credentials.read(user_name); secret && *secret) {
    if (auto tokens = parse_stored_tokens(**secret)) return std::move(*tokens);
  }
  std::error_code ec;
  if (!std::filesystem::exists(fallback, ec)) return std::nullopt;
  auto text = read_whole_file(fallback);
  if (!text) return std::nullopt;
  auto tokens = parse_stored_tokens(*text);
  if (!tokens) return std::nullopt;
  return std::move(*tokens);
}

Status write_stored_tokens(CredentialStore& credentials, std::string_view user_name,
                           const std::filesystem::path& fallback, const StoredTokens& tokens) {
  std::string json = stored_tokens_json(tokens);
  if (check_credential_limits(user_name, json) && credentials.write(user_name, json)) {
    std::error_code ec;
    std::filesystem::remove(fallback, ec);  // a stale file must not outlive the entry
    return {};
  }
  // The credential store's own error is dropped: the file is the fallback.
  return write_private_file(fallback, json);
}

void delete_stored_tokens(CredentialStore& credentials, std::string_view user_name,
                          const std::filesystem::path& fallback) {
  (void)credentials.remove(user_name);
  std::error_code ec;
  std::filesystem::remove(fallback, ec);
}

std::optional<OwnedTokens> load_owned_tokens(const TokenStore& store) {
  // Reading the store is slow (a keyring over D-Bus) and runs without the
  // cache lock, so a refresh may save newer tokens meanwhile. Such a read is
  // stale: it is done again rather than cached over the newer tokens, which
  // would send the next caller to refresh a second time with an old token.
  TokenCache& cache = cache_of(store);
  while (true) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(cache.mutex);
      if (cache.value) return cache.value;
      seen = cache.generation;
    }
    std::optional<OwnedTokens> owned = read_owned_tokens(store);
    std::lock_guard lock(cache.mutex);
    if (cache.generation != seen) continue;
    if (owned) {
      cache.value = owned;
      ++cache.generation;
    }
    return owned;
  }
}

std::optional<StoredTokens> load_tokens(const TokenStore& store) {
  auto owned = load_owned_tokens(store);
  if (!owned) return std::nullopt;
  return std::move(owned->tokens);
}

Status save_tokens(const TokenStore& store, const StoredTokens& tokens) {
  OwnedTokens owned{load_accounts_registry(store.db).active_email, tokens};
  TV_CHECK(write_stored_tokens(*store.credentials, entry_user_name(owned.account),
                               entry_fallback_path(store, owned.account), tokens));
  store.account_caches->put(owned.account.value_or(""), tokens);
  replace_cache(store, std::move(owned));
  return {};
}

Status save_owned_tokens(const TokenStore& store, const OwnedTokens& owned) {
  TV_CHECK(write_stored_tokens(*store.credentials, entry_user_name(owned.account),
                               entry_fallback_path(store, owned.account), owned.tokens));
  store.account_caches->put(owned.account.value_or(""), owned.tokens);
  std::lock_guard lock(store.cache->mutex);
  ++store.cache->generation;  // a load reading the store right now may have the old record
  if (store.cache->value && store.cache->value->account == owned.account)
    store.cache->value = owned;
  return {};
}

void set_cached_tokens(const TokenStore& store, std::optional<OwnedTokens> value) {
  replace_cache(store, std::move(value));
}

std::optional<OwnedTokens> cached_tokens(const TokenStore& store) {
  std::lock_guard lock(store.cache->mutex);
  return store.cache->value;
}

bool has_stored_tokens(const TokenStore& store) {
  return load_owned_tokens(store).has_value();
}

}  // namespace tessavon
