#include "commands/auth_status_build.hpp"

#include "auth/account_ops.hpp"
#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "auth/token_refresh.hpp"
#include "drive_api/about.hpp"

namespace tessavon {

namespace {

// The status once Drive has answered (or failed to) for the tokens in use.
AuthStatus describe(AuthStatus status, Result<AuthStatus> about, const Db& db) {
  if (!about && is_dead_grant(about.error())) {
    // The grant is gone: the account is named from the registry so the page
    // can offer signing that account in again.
    status.needsSignIn = true;
    const AccountsRegistry registry = load_accounts_registry(db);
    if (registry.active_email) {
      status.userEmail = registry.active_email;
      for (const AccountSummary& account : registry.accounts) {
        if (email_matches(account.email, *registry.active_email)) {
          status.userName = account.name;
          status.userPhoto = account.photoUrl;
          break;
        }
      }
    }
    return status;
  }
  // Drive unreachable or refusing: still signed in, only without the user
  // and storage fields.
  if (!about) return status;
  status.userEmail = std::move(about->userEmail);
  status.userName = std::move(about->userName);
  status.userPhoto = std::move(about->userPhoto);
  status.storageUsed = about->storageUsed;
  status.storageLimit = about->storageLimit;
  return status;
}

}  // namespace

Result<AuthStatus> build_auth_status(const TokenStore& tokens, const DriveClient& drive,
                                     Status* remembered) {
  const std::optional<OAuthConfig> custom = TV_TRY(load_custom_oauth_config(tokens.db));
  const std::optional<OAuthConfig> builtin = builtin_oauth_client();
  const std::optional<OAuthConfig>& in_force = custom ? custom : builtin;

  AuthStatus status;
  status.configured = in_force.has_value();
  if (in_force) status.clientIdPreview = client_id_preview(in_force->clientId);
  status.hasBuiltinOauth = builtin.has_value();
  auto again = load_custom_oauth_config(tokens.db);
  status.usingCustomOauth = again && again->has_value();

  auto finish = [&](AuthStatus s) {
    s.accounts = load_accounts_registry(tokens.db).accounts;
    return s;
  };
  if (!status.configured || !has_stored_tokens(tokens)) return finish(std::move(status));

  status.authenticated = true;
  // Another command can replace the tokens while Drive is asked (a switch,
  // a sign-out): the answer then describes an account no longer in use, and
  // Drive is asked again with the tokens in use now.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    const std::optional<OwnedTokens> asked_with = load_owned_tokens(tokens);
    if (!asked_with) {
      status.authenticated = false;
      return finish(std::move(status));
    }
    auto about = get_drive_about(drive);
    if (about && about->userEmail) {
      auto filed = remember_signed_in_account(tokens, asked_with->tokens, *about->userEmail,
                                              about->userName, about->userPhoto);
      if (filed && !*filed && attempt < kAttempts) continue;
      if (remembered && !filed) *remembered = fail(std::move(filed.error()));
    }
    return finish(describe(std::move(status), std::move(about), tokens.db));
  }
}

Result<AuthStatus> build_auth_status(AppState& state) {
  return build_auth_status(state.tokens, state.drive);
}

AuthStatus quick_auth_status(AppState& state, const OAuthConfig& stored) {
  AuthStatus status;
  status.configured = true;
  status.authenticated = has_stored_tokens(state.tokens);
  status.hasBuiltinOauth = builtin_oauth_client().has_value();
  status.usingCustomOauth = true;
  status.clientIdPreview = client_id_preview(stored.clientId);
  status.accounts = load_accounts_registry(state.tokens.db).accounts;
  return status;
}

}  // namespace tessavon
