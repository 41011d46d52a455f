#include "auth/stored_tokens.hpp"

namespace tessavon {

StoredTokens new_tokens_from_response(GoogleTokenResponse reply, std::int64_t now_seconds,
                                      std::optional<std::string> earlier_refresh_token) {
  std::int64_t lifetime = 3600;
  if (reply.expires_in) lifetime = *reply.expires_in >= 61 ? *reply.expires_in : 60;
  StoredTokens tokens;
  tokens.access_token = std::move(reply.access_token);
  tokens.refresh_token =
      reply.refresh_token ? std::move(reply.refresh_token) : std::move(earlier_refresh_token);
  // A lifetime near the 64-bit limit must not wrap the expiry into the past.
  tokens.expires_at = lifetime > INT64_MAX - now_seconds ? INT64_MAX : now_seconds + lifetime;
  tokens.token_type = reply.token_type ? std::move(*reply.token_type) : std::string("Bearer");
  return tokens;
}

}  // namespace tessavon
