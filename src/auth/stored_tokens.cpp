#include "auth/stored_tokens.hpp"

#include <nlohmann/json.hpp>

namespace tessavon {

std::string stored_tokens_json(const StoredTokens& tokens) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["access_token"] = tokens.access_token;
  out["refresh_token"] =
      tokens.refresh_token ? nlohmann::ordered_json(*tokens.refresh_token) : nullptr;
  out["expires_at"] = tokens.expires_at;
  out["token_type"] = tokens.token_type;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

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
