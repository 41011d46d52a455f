/*
 * Runs the browser sign-in: it builds the consent URL, waits on a loopback listener for Google's
 * redirect, and exchanges the code at the token endpoint. sign_in_with_browser picks the client
 * (stored row first, then built-in) and hands it to browser_grant. Only after that succeeds does
 * it replace the token store's cache. Inside browser_grant the order matters: the PKCE values and
 * the listener must exist before the URL is built, because the URL carries the challenge, the
 * state and the listener's redirect address. The browser gets its page only after the exchange, so
 * the page shows how the exchange ended.
 */
#include "auth/oauth_login.hpp"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "auth/oauth_pages.hpp"
#include "auth/pkce.hpp"
#include "auth/token_refresh.hpp"
#include "base/utf8.hpp"
#include "http_client/curl_url.hpp"
#include "http_client/request.hpp"

namespace tessavon {

namespace {

AppError bad_auth_url(std::string_view reason) {
  return AppError::auth(fmt::format("URL OAuth không hợp lệ: {}", reason));
}

// The opener's own description of its failure.
std::string opener_failure_text(const AppError& error) {
  // Precedence is the error's cause, then its text when that is non-empty, then its generic
  // message.
  if (auto cause = error.cause()) return *cause;
  if (!error.text().empty()) return error.text();
  return error.message();
}

// Uses the same precedence as resolve_oauth_client. Here a missing client is an Auth error with
// kNoClientForSignInText, not an absent value, and a row error is passed on.
Result<OAuthConfig> sign_in_client(const Db& db) {
  if (auto custom = TV_TRY(load_custom_oauth_config(db))) return std::move(*custom);
  if (auto builtin = builtin_oauth_client()) return std::move(*builtin);
  return fail(AppError::auth(std::string(kNoClientForSignInText)));
}

Result<StoredTokens> exchange_code(const TokenEndpoint& endpoint, const OAuthConfig& client,
                                   const std::string& code, const std::string& redirect_uri,
                                   const std::string& verifier) {
  // The verifier ties this code to the run that sent the challenge. redirect_uri must be the same
  // address the authorization URL carried.
  http::Request request = token_endpoint_request(endpoint, {{"code", code},
                                                            {"client_id", client.clientId},
                                                            {"client_secret", client.clientSecret},
                                                            {"redirect_uri", redirect_uri},
                                                            {"code_verifier", verifier},
                                                            {"grant_type", "authorization_code"}});
  auto response = endpoint.client->fetch(request);
  // A transport failure becomes Http; a non-success status becomes Auth carrying the status and
  // the refusal text read from the body.
  if (!response) return fail(AppError::http(std::move(response.error())));
  if (!response->head.is_success()) {
    return fail(
        AppError::auth(fmt::format("Đổi OAuth token thất bại ({}): {}", response->head.status,
                                   token_refusal_text(response->body))));
  }
  GoogleTokenResponse reply = TV_TRY(read_token_response(*response, endpoint.url));
  // The time of receipt comes from the endpoint's clock when one is set, else from the system
  // clock.
  Clock& clock = endpoint.clock ? *endpoint.clock : *system_clock();
  return new_tokens_from_response(std::move(reply), clock.unix_seconds(), std::nullopt);
}

}  // namespace

Result<std::string> authorization_url(std::string_view auth_url, const AuthorizationRequest& req) {
  // curl is used only to check that the address parses and has an http or https scheme; the output
  // is built from the given text.
  http::CurlUrl url(curl_url());
  if (!url) return fail(bad_auth_url("out of memory"));
  const std::string text(auth_url);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0))
    return fail(bad_auth_url(curl_url_strerror(rc)));
  if (!http::has_http_scheme(url))
    return fail(bad_auth_url("the address is not an http or https URL"));

  // The address is kept as given (without a fragment) rather than as curl
  // writes it back: curl turns the escapes of the query to lower case.
  std::string out = text.substr(0, text.find('#'));
  if (out.find('?') == std::string::npos) {
    out += '?';
  } else if (!out.ends_with('?') && !out.ends_with('&')) {
    out += '&';
  }
  // access_type=offline and prompt=consent ask Google for a refresh token along with the access
  // token.
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"client_id", req.client_id},
      {"redirect_uri", req.redirect_uri},
      {"response_type", "code"},
      {"scope", kSignInScopes},
      {"access_type", "offline"},
      {"prompt", "consent"},
      {"code_challenge", req.code_challenge},
      {"code_challenge_method", "S256"},
      {"state", req.state},
  };
  // '&' goes only between the appended pairs, because the base already ends in '?' or '&'.
  bool first = true;
  for (const auto& [key, value] : pairs) {
    if (!first) out += '&';
    first = false;
    out += http::form_urlencode(key);
    out += '=';
    out += http::form_urlencode(value);
  }
  return out;
}

Result<StoredTokens> browser_grant(const TokenEndpoint& endpoint, const OAuthConfig& client,
                                   const BrowserSignInOptions& options) {
  // PKCE comes first, so a failure of the random source stops the run before any socket is bound.
  const PkceValues pkce = TV_TRY(make_pkce_values());
  LoopbackListener listener = TV_TRY(LoopbackListener::bind_loopback(options.port));
  const std::string redirect_uri = listener.redirect_uri();
  const std::string url =
      TV_TRY(authorization_url(options.auth_url, AuthorizationRequest{client.clientId, redirect_uri,
                                                                      pkce.challenge, pkce.state}));
  // The port is reported after the URL is built and before the opener runs.
  if (options.on_listening) options.on_listening(listener.port());

  if (!options.opener)
    return fail(AppError::auth("Không thể mở trình duyệt: no opener is configured"));
  if (auto opened = options.opener->open_url(url); !opened) {
    return fail(AppError::auth(
        fmt::format("Không thể mở trình duyệt: {}", opener_failure_text(opened.error()))));
  }

  Clock& clock = options.clock ? *options.clock : *system_clock();
  // Only a callback that carries pkce.state is accepted. The wait also ends on options.stop or
  // when the limits, timed by this clock, run out.
  AcceptedCallback callback =
      TV_TRY(listener.wait_for_callback(pkce.state, clock, options.limits, options.stop));

  // On failure the browser gets the 502 page before the error is returned, so the success page is
  // sent only once tokens exist.
  auto tokens = exchange_code(endpoint, client, callback.code, redirect_uri, pkce.verifier);
  if (!tokens) {
    callback.browser.reply_and_close(exchange_failed_reply());
    return fail(std::move(tokens.error()));
  }
  callback.browser.reply_and_close(success_reply());
  return std::move(*tokens);
}

Result<StoredTokens> sign_in_with_browser(const TokenStore& store,
                                          const BrowserSignInOptions& options) {
  // The client is resolved before any socket is bound, so a missing client fails without opening
  // the browser.
  const OAuthConfig client = TV_TRY(sign_in_client(store.db));
  StoredTokens tokens = TV_TRY(browser_grant(token_endpoint_of(store), client, options));
  // Owned by no account yet: until Drive names the account, a refresh must
  // not write these tokens over the entry of whichever account is active.
  set_cached_tokens(store, OwnedTokens{std::nullopt, tokens});
  return tokens;
}

}  // namespace tessavon
