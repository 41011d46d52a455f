// How a Drive request obtains its access token: the cached one while it is
// valid for more than 60 s, else a refresh at the OAuth token endpoint,
// serialised by the token store's refresh lock.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "auth/stored_tokens.hpp"
#include "auth/token_store.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "http_client/client.hpp"
#include "http_client/request.hpp"

namespace tessavon {

inline constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
// The token endpoint and the account-information request are bounded as a
// whole, so a stalled endpoint cannot hold the refresh lock (and with it every
// Drive request) for longer than this.
inline constexpr std::chrono::seconds kAuthRequestTimeout{30};

inline constexpr std::string_view kNotSignedInText = "Bạn chưa đăng nhập tài khoản Google Drive.";
inline constexpr std::string_view kNoRefreshTokenText =
    "Không có refresh token. Vui lòng đăng nhập lại Google Drive.";
// The token endpoint refused the refresh token itself (invalid_grant: revoked
// by the user, expired, or the client's grant limit passed). Retrying cannot
// help; only a new sign-in can.
inline constexpr std::string_view kDeadGrantText =
    "Phiên đăng nhập Google đã hết hiệu lực hoặc bị thu hồi. Vui lòng đăng nhập lại.";

// Whether the error says the stored grant can no longer give access tokens.
bool is_dead_grant(const AppError& error);

// The store's access token when now + 60 < expires_at; else a refresh
// without force. Auth kNotSignedInText when nothing is stored.
Result<std::string> valid_access_token(const TokenStore& store, std::stop_token stop = {});

// Refreshes under the refresh lock. Without force, a token that became valid
// while this call waited for the lock is answered without a request. The new
// tokens are saved under the account they were loaded for. A failure leaves
// the stored tokens and the cache as they were. A stop request ends the wait
// for the lock and the request with Cancelled.
Result<std::string> refresh_access_token(const TokenStore& store, bool force,
                                         std::stop_token stop = {});

// The token endpoint without a store: a sign-in whose grant is handed to
// another machine keeps nothing here, and needs only this.
struct TokenEndpoint {
  std::shared_ptr<http::HttpClient> client;
  std::string url;
  std::chrono::milliseconds timeout{30'000};
  std::shared_ptr<Clock> clock;  // null: the system clock
};

// The store's endpoint, client and clock.
TokenEndpoint token_endpoint_of(const TokenStore& store);
http::Request token_endpoint_request(const TokenEndpoint& endpoint,
                                     const std::vector<std::pair<std::string, std::string>>& pairs);

// POST to the store's token endpoint with the form body of `pairs` (in
// order), bounded by the store's auth_timeout (30 s). Used by the refresh and
// by the sign-in's code exchange.
http::Request token_endpoint_request(const TokenStore& store,
                                     const std::vector<std::pair<std::string, std::string>>& pairs);

// What an error text quotes of a token endpoint's refusal: its "error" and
// "error_description" texts ("invalid_grant: Bad Request"), at most about
// 1 KiB each, and nothing else. The request carried the client secret and a
// refresh token or code, and an endpoint or proxy may echo the form back.
std::string token_refusal_text(std::string_view body);

// Decodes a 2xx token reply; an undecodable body is an Http error of the
// decode kind carrying the reader's message and the request URL.
Result<GoogleTokenResponse> read_token_response(const http::Response& response,
                                                const std::string& url);

}  // namespace tessavon
