/*
 * Supplies access tokens. A stored token with more than 60 s left is returned as it is; otherwise
 * refresh_access_token holds the store's refresh lock for the whole exchange. Under that lock it
 * reloads the tokens, posts a refresh_token grant and saves the result under the account the
 * tokens were loaded for. The shared helpers build the form-encoded POST, quote only the error
 * fields of a refusal, and turn an undecodable reply into an Http decode error. RefreshGuard ties
 * the lock to a scope, so every return path releases it.
 */
#include "auth/token_refresh.hpp"

#include <fmt/format.h>

#include "auth/oauth_config.hpp"
#include "base/json_value.hpp"
#include "base/utf8.hpp"

namespace tessavon {

namespace {

// Takes the lock in its constructor; held() is false when the stop token ended the wait, and only
// a lock actually taken is released in the destructor.
class RefreshGuard {
 public:
  RefreshGuard(RefreshLock& lock, std::stop_token stop) : lock_(lock), held_(lock.lock(stop)) {}
  ~RefreshGuard() {
    if (held_) lock_.unlock();
  }
  RefreshGuard(const RefreshGuard&) = delete;
  RefreshGuard& operator=(const RefreshGuard&) = delete;
  bool held() const { return held_; }

 private:
  RefreshLock& lock_;
  bool held_;
};

// The comparison is strict: at now 1000, expires_at 1060 gives 1060 < 1060, false, so a refresh
// follows, while 1061 still counts as valid.
bool valid_for_a_minute(const StoredTokens& tokens, std::int64_t now) {
  return now + 60 < tokens.expires_at;
}

// The endpoint's "error" member is "invalid_grant" (Google answers 400).
bool refused_grant(std::string_view body) {
  auto value = json::parse_value(utf8_lossy(body));
  // A body that is not a JSON object is not a dead grant, so it gets the generic refresh-failure
  // message.
  if (!value || !value->is_object()) return false;
  auto it = value->find("error");
  return it != value->end() && it->is_string() &&
         it->get_ref<const std::string&>() == "invalid_grant";
}

}  // namespace

// Matches on the exact texts, so an Auth error with any other text is not treated as needing a new
// sign-in.
bool is_dead_grant(const AppError& error) {
  return error.is(AppError::Kind::Auth) &&
         (error.text() == kDeadGrantText || error.text() == kNoRefreshTokenText);
}

Result<std::string> valid_access_token(const TokenStore& store, std::stop_token stop) {
  auto tokens = load_tokens(store);
  if (!tokens) return fail(AppError::auth(std::string(kNotSignedInText)));
  if (valid_for_a_minute(*tokens, store.clock->unix_seconds())) return tokens->access_token;
  // Without force, a caller that waits while another refreshes receives the freshly saved token
  // instead of sending a second request.
  return refresh_access_token(store, false, std::move(stop));
}

TokenEndpoint token_endpoint_of(const TokenStore& store) {
  return TokenEndpoint{store.client, store.token_url, store.auth_timeout, store.clock};
}

http::Request token_endpoint_request(
    const TokenStore& store, const std::vector<std::pair<std::string, std::string>>& pairs) {
  return token_endpoint_request(token_endpoint_of(store), pairs);
}

http::Request token_endpoint_request(
    const TokenEndpoint& endpoint, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Pairs are joined in the given order, for example "client_id=abc&grant_type=refresh_token".
  std::string body;
  for (const auto& [key, value] : pairs) {
    if (!body.empty()) body += '&';
    body += http::form_urlencode(key);
    body += '=';
    body += http::form_urlencode(value);
  }
  http::Request request = http::Request::post(endpoint.url);
  request.header("Content-Type", "application/x-www-form-urlencoded");
  request.body(std::move(body));
  request.timeout(endpoint.timeout);
  return request;
}

std::string token_refusal_text(std::string_view body) {
  constexpr std::size_t kFieldLimit = 1024;
  auto value = json::parse_value(utf8_lossy(body));
  // A non-JSON body gives an empty text; the raw body is never quoted.
  if (!value || !value->is_object()) return {};
  auto field = [&](const char* key) -> std::string {
    auto it = value->find(key);
    if (it == value->end() || !it->is_string()) return {};
    return utf8::excerpt(it->get_ref<const std::string&>(), kFieldLimit);
  };
  const std::string error = field("error");
  const std::string description = field("error_description");
  // With only an error, as with "invalid_grant", that text alone is returned; with both fields
  // they are joined by ": ".
  if (error.empty()) return description;
  if (description.empty()) return error;
  return error + ": " + description;
}

Result<GoogleTokenResponse> read_token_response(const http::Response& response,
                                                const std::string& url) {
  auto reply = parse_google_token_response(response.body);
  if (!reply) {
    // The parser's message becomes the cause, and the URL tells which endpoint sent the body.
    return fail(AppError::http(HttpError{HttpErrorKind::Decode,
                                         fmt::format("error decoding response body from {}", url),
                                         {reply.error()}}));
  }
  return std::move(*reply);
}

Result<std::string> refresh_access_token(const TokenStore& store, bool force,
                                         std::stop_token stop) {
  // The lock is taken before the tokens are loaded, so callers queue behind one refresh and each
  // later caller sees what it saved.
  RefreshGuard guard(*store.refresh_lock, stop);
  if (!guard.held()) return fail(AppError::cancelled());

  auto owned = load_owned_tokens(store);
  if (!owned) return fail(AppError::auth(std::string(kNotSignedInText)));
  // This checks again after the wait, because another holder may have saved a fresh token
  // meanwhile.
  if (!force && valid_for_a_minute(owned->tokens, store.clock->unix_seconds()))
    return owned->tokens.access_token;
  if (!owned->tokens.refresh_token) return fail(AppError::auth(std::string(kNoRefreshTokenText)));

  // The OAuth client is resolved from the database on each refresh; its errors are returned
  // unchanged.
  OAuthConfig client = TV_TRY(require_oauth_client(TV_TRY(resolve_oauth_client(store.db))));
  http::Request request =
      token_endpoint_request(store, {{"client_id", client.clientId},
                                     {"client_secret", client.clientSecret},
                                     {"refresh_token", *owned->tokens.refresh_token},
                                     {"grant_type", "refresh_token"}});
  request.stop_token(stop);
  auto response = store.client->fetch(request);
  if (!response) {
    // A fetch that failed after a stop request is reported as Cancelled rather than as an Http
    // error.
    if (stop.stop_requested()) return fail(AppError::cancelled());
    return fail(AppError::http(std::move(response.error())));
  }
  if (!response->head.is_success()) {
    // invalid_grant becomes kDeadGrantText, which is_dead_grant recognises; any other refusal
    // keeps its status and quoted fields.
    if (refused_grant(response->body)) return fail(AppError::auth(std::string(kDeadGrantText)));
    return fail(AppError::auth(fmt::format("Làm mới token thất bại ({}): {}", response->head.status,
                                           token_refusal_text(response->body))));
  }
  GoogleTokenResponse reply = TV_TRY(read_token_response(*response, store.token_url));
  StoredTokens tokens = new_tokens_from_response(std::move(reply), store.clock->unix_seconds(),
                                                 owned->tokens.refresh_token);
  // The token is copied before the tokens are moved into the save.
  std::string access_token = tokens.access_token;
  // Saves under owned->account, the account the tokens were loaded for, even if another account
  // became active meanwhile; if the save fails, no token is returned.
  TV_CHECK(save_owned_tokens(store, OwnedTokens{owned->account, std::move(tokens)}));
  return access_token;
}

}  // namespace tessavon
