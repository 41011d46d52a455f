// The OAuth token records: what is stored per account, and the token
// endpoint's reply from which new tokens are made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tessavon {

struct StoredTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::int64_t expires_at = 0;  // seconds since 1970-01-01 UTC
  std::string token_type;

  bool operator==(const StoredTokens&) const = default;
};

// The JSON reply of the OAuth 2.0 token endpoint.
struct GoogleTokenResponse {
  std::string access_token;
  std::optional<std::int64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> token_type;
};

// Compact JSON, keys in declaration order, "refresh_token" null when absent.
std::string stored_tokens_json(const StoredTokens& tokens);
// Strict reading; the error is the reader's message (never shown).
std::expected<StoredTokens, std::string> parse_stored_tokens(std::string_view text);
std::expected<GoogleTokenResponse, std::string> parse_google_token_response(std::string_view text);

// New tokens from a reply: the reply's refresh token or else `earlier`; a
// lifetime of expires_in when it is at least 61, 60 when smaller, 3600 when
// absent; "Bearer" when the reply names no type.
StoredTokens new_tokens_from_response(GoogleTokenResponse reply, std::int64_t now_seconds,
                                      std::optional<std::string> earlier_refresh_token);

}  // namespace tessavon
