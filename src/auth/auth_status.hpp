// The answer the interface receives about sign-in: whether an OAuth client is
// configured, whether an account is signed in, who it is, its Drive storage,
// which client is in force and which accounts have signed in here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "auth/accounts_registry.hpp"

namespace tessavon {

struct AuthStatus {
  bool configured = false;
  bool authenticated = false;
  bool hasBuiltinOauth = false;
  bool usingCustomOauth = false;
  std::optional<std::string> clientIdPreview;
  std::optional<std::string> userEmail;
  std::optional<std::string> userName;
  std::optional<std::string> userPhoto;
  std::optional<std::uint64_t> storageUsed;
  std::optional<std::uint64_t> storageLimit;
  // The stored grant is dead (revoked, expired or without a refresh token):
  // the account stays listed but every Drive request would fail until the
  // user signs in again. The user fields then name the active account as the
  // registry knows it, since Drive cannot be asked.
  bool needsSignIn = false;
  std::vector<AccountSummary> accounts;

  bool operator==(const AuthStatus&) const = default;
};

// One compact JSON object with the twelve members in declaration order,
// absent values as null, accounts last.
const json::Record<AuthStatus>& json_record(std::type_identity<AuthStatus>);
std::string auth_status_json(const AuthStatus& status);

// The client identifier as the user sees it: unchanged below 19 bytes, else
// the first 10 bytes, "..." and the last 8. A cut that would fall inside a
// multi-byte UTF-8 character moves out of it (the head shrinks, the tail
// starts at the next character), so the preview stays valid UTF-8.
std::string client_id_preview(std::string_view id);

}  // namespace tessavon
