// The account operations behind the account commands: recording the account
// that Drive names as the active one, switching, removing and signing out.
// Each registry change is one load-change-save step under the database lock
// (update_accounts_registry); credential-store and cache work happens outside
// that lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/token_store.hpp"
#include "base/error.hpp"

namespace tessavon {

// Records the account Drive named (trimmed; nothing when blank) as the
// active one, adding it or replacing its name and photo, then stores the
// tokens in use under the account's own entry and marks the cached tokens as
// that account's. Tokens that came from the legacy entry are moved, not
// copied: the legacy entry is deleted once the account's entry holds them,
// so signing the account out later leaves nothing signed in behind. The
// answer is the failure to store the tokens (the sign-in reports it; a
// status query drops it); a registry that cannot be saved stores nothing
// and is not reported.
//
// `asked_with` are the tokens Drive was asked with. Drive's answer names the
// account of those tokens only: when another sign-in, switch or sign-out has
// replaced them meanwhile, nothing is changed and the answer is false, so a
// late answer can neither bring back an account just removed nor file
// another account's tokens under its name.
Result<bool> remember_signed_in_account(const TokenStore& store, const StoredTokens& asked_with,
                                        std::string_view email, std::optional<std::string> name,
                                        std::optional<std::string> photo);

// Makes the listed account matching `email` active with its stored tokens in
// the cache. Auth errors when no account matches or it has no stored tokens;
// nothing changes then.
Status switch_account(const TokenStore& store, std::string_view email);

// Removes every account matching `email` from the registry (saved first),
// then deletes the tokens stored for the e-mail, and the legacy entry too
// when it holds that account's tokens (the same grant). When the active account
// went, the first remaining account becomes active with its stored tokens in
// the cache. A failed save leaves the tokens and the cache untouched.
Status remove_account(const TokenStore& store, std::string_view email);

// Removes the active account (with the legacy entry when it holds that
// account's tokens); without one, empties the cache and deletes the legacy
// entry and its file.
Status sign_out_account(const TokenStore& store);

}  // namespace tessavon
