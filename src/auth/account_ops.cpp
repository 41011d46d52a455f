#include "auth/account_ops.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "base/logging.hpp"

namespace tessavon {

namespace {

std::filesystem::path backup_dir(const TokenStore& store) {
  return store.legacy_path.parent_path();
}

AccountSummary* find_account(AccountsRegistry& registry, std::string_view email) {
  auto it = std::ranges::find_if(registry.accounts, [&](const AccountSummary& account) {
    return email_matches(account.email, email);
  });
  return it == registry.accounts.end() ? nullptr : &*it;
}

// Held while tokens are deleted and the cache is changed, so a refresh that
// is under way cannot write a removed account's tokens back afterwards.
class RefreshHold {
 public:
  explicit RefreshHold(const TokenStore& store) : lock_(*store.refresh_lock) {
    (void)lock_.lock(std::stop_token{});
  }
  ~RefreshHold() { lock_.unlock(); }
  RefreshHold(const RefreshHold&) = delete;
  RefreshHold& operator=(const RefreshHold&) = delete;

 private:
  RefreshLock& lock_;
};

// Two records of one grant: the same refresh token, or without refresh
// tokens the same access token. A refresh changes the access token but keeps
// the refresh token, so a legacy copy made before a refresh still matches.
bool same_grant(const StoredTokens& a, const StoredTokens& b) {
  if (a.refresh_token && b.refresh_token) return *a.refresh_token == *b.refresh_token;
  return a.access_token == b.access_token;
}

// Deletes the legacy entry when it holds one of `account_tokens`.
void drop_legacy_copy(const TokenStore& store,
                      std::initializer_list<const std::optional<StoredTokens>*> account_tokens) {
  auto legacy = read_stored_tokens(*store.credentials, kLegacyTokenUserName, store.legacy_path);
  if (!legacy) return;
  for (const auto* tokens : account_tokens) {
    if (*tokens && same_grant(**tokens, *legacy)) {
      delete_stored_tokens(*store.credentials, kLegacyTokenUserName, store.legacy_path);
      store.account_caches->forget("");
      return;
    }
  }
}

constexpr std::string_view kLog = "tessavon_lib::auth";

std::string not_listed_text(std::string_view email) {
  return fmt::format("Không tìm thấy tài khoản {} trong danh sách đã đăng nhập.", email);
}

}  // namespace

Result<bool> remember_signed_in_account(const TokenStore& store, const StoredTokens& asked_with,
                                        std::string_view email, std::optional<std::string> name,
                                        std::optional<std::string> photo) {
  const std::string e = trim_unicode(email);
  if (e.empty()) return true;
  // Held from the check to the last change: removing or switching an account
  // takes it too, so neither can slip in between.
  RefreshHold hold(store);
  const std::optional<OwnedTokens> in_use = cached_tokens(store);
  if (!in_use || !same_grant(in_use->tokens, asked_with)) return false;
  // Every status read comes through here; the journal says only when an
  // account becomes the active one by signing in.
  bool newly_active = false;
  auto saved = update_accounts_registry(store.db, backup_dir(store), [&](AccountsRegistry& r) {
    newly_active = !r.active_email || !email_matches(*r.active_email, e);
    if (AccountSummary* known = find_account(r, e)) {
      known->name = name;
      known->photoUrl = photo;
    } else {
      r.accounts.push_back(AccountSummary{e, name, photo});
    }
    r.active_email = e;
    return Status{};
  });
  if (!saved) return true;
  if (newly_active) log_info(kLog, "Google account {} signed in", e);

  // The tokens checked above, not the cache read again: a sign-in replaces
  // the cache without this lock, and its new account's tokens must not be
  // filed under this one.
  const StoredTokens& filed = in_use->tokens;
  TV_CHECK(write_stored_tokens(*store.credentials, token_user_name(e),
                               fallback_token_path(store.legacy_path, e), filed));
  // The legacy entry is only written while no account is known, so once one
  // is named it is taken over (when it holds the tokens in use, now under
  // the account) or deleted whatever grant it holds: an earlier sign-in's
  // grant left there would otherwise sign the user in again after sign-out.
  delete_stored_tokens(*store.credentials, kLegacyTokenUserName, store.legacy_path);
  // Work bound to the account (a transfer waiting for this sign-in) reads
  // the new grant from now on, not a dead one it may have cached.
  store.account_caches->put(e, filed);
  store.account_caches->forget("");
  // The tokens in use are now known to be this account's: a later refresh
  // must save them under its entry, not under the legacy one or under an
  // account that was active when they were obtained.
  std::lock_guard lock(store.cache->mutex);
  if (store.cache->value && store.cache->value->tokens == filed) store.cache->value->account = e;
  return true;
}

Status switch_account(const TokenStore& store, std::string_view email) {
  const std::string e = trim_unicode(email);
  AccountsRegistry registry = load_accounts_registry(store.db);
  const AccountSummary* listed = find_account(registry, e);
  if (!listed) return fail(AppError::auth(not_listed_text(e)));
  const std::string stored_email = listed->email;

  auto tokens = read_stored_tokens(*store.credentials, token_user_name(stored_email),
                                   fallback_token_path(store.legacy_path, stored_email));
  if (!tokens) {
    return fail(AppError::auth(
        fmt::format("Phiên đăng nhập của {} đã hết hạn. Vui lòng đăng nhập lại.", stored_email)));
  }

  std::string active = stored_email;
  // As a removal does: a status built meanwhile must not file its account
  // between the registry's change and the cache's.
  RefreshHold hold(store);
  TV_CHECK(update_accounts_registry(store.db, backup_dir(store), [&](AccountsRegistry& r) {
    // Checked again under the lock: the account may have been removed since.
    const AccountSummary* still = find_account(r, e);
    if (!still) return Status(fail(AppError::auth(not_listed_text(e))));
    active = still->email;
    r.active_email = active;
    return Status{};
  }));
  set_cached_tokens(store, OwnedTokens{std::move(active), std::move(*tokens)});
  return {};
}

Status remove_account(const TokenStore& store, std::string_view email) {
  const std::string e = trim_unicode(email);
  RefreshHold hold(store);

  bool was_active = false;
  std::optional<std::string> next_active;
  std::vector<std::string> removed{e};
  TV_CHECK(update_accounts_registry(store.db, backup_dir(store), [&](AccountsRegistry& r) {
    was_active = r.active_email && email_matches(*r.active_email, e);
    if (was_active) removed.push_back(*r.active_email);
    std::erase_if(r.accounts, [&](const AccountSummary& account) {
      if (!email_matches(account.email, e)) return false;
      removed.push_back(account.email);
      return true;
    });
    if (was_active) {
      r.active_email =
          r.accounts.empty() ? std::nullopt : std::optional<std::string>(r.accounts.front().email);
      next_active = r.active_email;
    }
    return Status{};
  }));

  // Only once the registry no longer lists the account: a failed save must
  // not leave a listed account without its tokens. The legacy entry goes too
  // when it holds this account's grant (saved there while no account was
  // known, or by a version that copied instead of moving); otherwise the
  // removed account would stay signed in through it.
  const std::optional<StoredTokens> stored = read_stored_tokens(
      *store.credentials, token_user_name(e), fallback_token_path(store.legacy_path, e));
  delete_stored_tokens(*store.credentials, token_user_name(e),
                       fallback_token_path(store.legacy_path, e));
  // Work bound to the account finds it signed out from now on.
  for (const auto& listed : removed) store.account_caches->forget(listed);
  log_info(kLog, "Google account {} signed out", e);

  auto cached = cached_tokens(store);
  const bool cache_is_removed = cached && cached->account && email_matches(*cached->account, e);
  const std::optional<StoredTokens> in_use =
      cache_is_removed ? std::optional<StoredTokens>(cached->tokens) : std::nullopt;
  if (was_active || cache_is_removed) {
    // Signing out the account in use: the legacy entry is the fallback of
    // the active place, so whatever grant it holds it must not take over.
    delete_stored_tokens(*store.credentials, kLegacyTokenUserName, store.legacy_path);
    store.account_caches->forget("");
  } else {
    drop_legacy_copy(store, {&stored, &in_use});
  }
  if (!was_active && !cache_is_removed) return {};

  std::optional<OwnedTokens> next;
  if (next_active) {
    if (auto tokens = read_stored_tokens(*store.credentials, token_user_name(*next_active),
                                         fallback_token_path(store.legacy_path, *next_active)))
      next = OwnedTokens{next_active, std::move(*tokens)};
  }
  set_cached_tokens(store, std::move(next));
  return {};
}

Status sign_out_account(const TokenStore& store) {
  AccountsRegistry registry = load_accounts_registry(store.db);
  if (registry.active_email) return remove_account(store, *registry.active_email);

  RefreshHold hold(store);
  // The store first: emptying the cache afterwards tells a load that read
  // the record meanwhile to read again (and find nothing), instead of
  // bringing the signed-out tokens back into the cache.
  delete_stored_tokens(*store.credentials, kLegacyTokenUserName, store.legacy_path);
  store.account_caches->forget("");
  set_cached_tokens(store, std::nullopt);
  log_info(kLog, "signed out of Google (no account was named yet)");
  return {};
}

}  // namespace tessavon
