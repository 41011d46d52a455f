// A sign-in carried from one machine to another: a server that no browser
// can reach takes the grant that a sign-in on another machine obtained with
// the same OAuth client. The grant travels as one line of text; it holds a
// refresh token, so it is a secret: shown once where it was made, never
// logged or kept anywhere but in the token store it ends in.
#pragma once

#include <string>
#include <string_view>

#include "auth/oauth_config.hpp"
#include "auth/stored_tokens.hpp"
#include "auth/token_refresh.hpp"
#include "base/error.hpp"

namespace tessavon {

inline constexpr std::string_view kUnreadableGrantText =
    "Dòng đăng nhập không đọc được. Hãy dán nguyên dòng mà `tessavon accounts authorize` đã in.";

struct SignInGrant {
  std::string client_id;
  std::string refresh_token;

  bool operator==(const SignInGrant&) const = default;
};

// Base64url (no padding) of {"clientId":…,"refreshToken":…}: one line
// without blanks, so a terminal's copy and paste keeps it whole.
std::string grant_line(const SignInGrant& grant);

// The grant of a pasted line (blanks around it ignored). InvalidInput
// kUnreadableGrantText for anything that is not such a line.
Result<SignInGrant> read_grant_line(std::string_view line);

// The token endpoint at `url` with an HTTP client of its own, for the
// sign-in that makes a grant on a machine that keeps nothing.
Result<TokenEndpoint> standalone_token_endpoint(std::string url);

// Checks that the grant was made with `client` (InvalidInput naming both
// client ids otherwise, before any request), then refreshes it at the token
// endpoint: the answer holds a fresh access token and the grant's refresh
// token (or the one the endpoint sent in its place). Nothing is stored.
Result<StoredTokens> redeem_grant(const TokenEndpoint& endpoint, const OAuthConfig& client,
                                  const SignInGrant& grant);

}  // namespace tessavon
