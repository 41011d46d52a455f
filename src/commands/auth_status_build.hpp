// The authentication status that every account command answers: built from
// the OAuth client in force, the stored tokens, Drive's account information
// and the accounts registry; or, right after a custom client was stored,
// the short form that asks Drive nothing.
#pragma once

#include "auth/auth_status.hpp"
#include "auth/oauth_config.hpp"
#include "auth/token_store.hpp"
#include "base/error.hpp"
#include "commands/app_state.hpp"
#include "drive_api/drive_client.hpp"

namespace tessavon {

// Fails only when the stored custom client cannot be read (Database or
// Json). When Drive names the signed-in user, the account is recorded as the
// active one and the tokens in use are stored under its entry; whether that
// store worked goes to `remembered` when given (the sign-in reports it, a
// status query does not). A Drive failure still answers authenticated true,
// without user and storage fields.
Result<AuthStatus> build_auth_status(const TokenStore& tokens, const DriveClient& drive,
                                     Status* remembered = nullptr);
Result<AuthStatus> build_auth_status(AppState& state);

// configured and usingCustomOauth true, the preview of `stored`, the token
// and built-in flags, the registry's accounts; no user or storage fields.
AuthStatus quick_auth_status(AppState& state, const OAuthConfig& stored);

}  // namespace tessavon
