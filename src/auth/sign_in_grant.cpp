/*
 * Turns a client id and refresh token into a single base64url line of JSON, reads such a line
 * back, and redeems it with a refresh_token request at a token endpoint. Every flaw in a pasted
 * line produces the same invalid-input text. `redeem_grant` compares client ids before any
 * request. It reports a 400 or 401 reply as a refusal of the grant and any other failure status as
 * a failed refresh. It then builds StoredTokens, keeping the grant's refresh token when the reply
 * carries none.
 */
#include "auth/sign_in_grant.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/account_text.hpp"
#include "auth/auth_status.hpp"
#include "base/base64.hpp"
#include "base/json_value.hpp"
#include "base/json_write.hpp"
#include "http_client/pool.hpp"

namespace tessavon {

namespace {

AppError unreadable_grant() {
  return AppError::invalid_input(std::string(kUnreadableGrantText));
}

// A non-empty text member without blanks or control characters.
std::optional<std::string> plain_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  // Rejects space, every ASCII control byte and DEL; bytes of 0x80 and above pass, so UTF-8 text
  // is allowed. For example, "abc def" fails because of its space.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  return text;
}

}  // namespace

std::string grant_line(const SignInGrant& grant) {
  // ordered_json keeps clientId before refreshToken, so the same grant always encodes to the same
  // line.
  const nlohmann::ordered_json record = {{"clientId", grant.client_id},
                                         {"refreshToken", grant.refresh_token}};
  return base64url_encode(std::string_view(dump_json(record)));
}

Result<SignInGrant> read_grant_line(std::string_view line) {
  // trim_unicode drops the blanks a terminal paste may add around the line.
  const std::string trimmed = trim_unicode(line);
  // Generous for a client id and a refresh token, small enough that no
  // pasted file is decoded.
  if (trimmed.empty() || trimmed.size() > 4096) return fail(unreadable_grant());
  auto bytes = base64url_decode(trimmed);
  // The base64 decode, the JSON parse, the object check and each member check all end in the same
  // message, so the user sees one fix to try.
  if (!bytes) return fail(unreadable_grant());
  auto value = json::parse_value(*bytes);
  if (!value || !value->is_object()) return fail(unreadable_grant());
  auto client_id = plain_text(*value, "clientId");
  auto refresh_token = plain_text(*value, "refreshToken");
  if (!client_id || !refresh_token) return fail(unreadable_grant());
  return SignInGrant{std::move(*client_id), std::move(*refresh_token)};
}

Result<TokenEndpoint> standalone_token_endpoint(std::string url) {
  // The client is built from the metadata configuration because a machine that keeps nothing has
  // no store to lend its client.
  auto client = http::HttpClient::create(http::metadata_client_config());
  if (!client) return fail(AppError::http(std::move(client.error())));
  // A null clock makes redeem_grant fall back to the system clock.
  return TokenEndpoint{std::move(*client), std::move(url), kAuthRequestTimeout, nullptr};
}

Result<StoredTokens> redeem_grant(const TokenEndpoint& endpoint, const OAuthConfig& client,
                                  const SignInGrant& grant) {
  // A refresh token is bound to the client that obtained it: Google would
  // refuse it with another, and saying which two differ is more use.
  if (grant.client_id != client.clientId) {
    // Only previews of both client ids are shown in the message.
    return fail(AppError::invalid_input(fmt::format(
        "Dòng đăng nhập được tạo bằng Google sign-in client {}, còn máy này dùng {}. Hãy chạy "
        "`tessavon accounts authorize` với cùng client.",
        client_id_preview(grant.client_id), client_id_preview(client.clientId))));
  }
  http::Request request = token_endpoint_request(endpoint, {{"client_id", client.clientId},
                                                            {"client_secret", client.clientSecret},
                                                            {"refresh_token", grant.refresh_token},
                                                            {"grant_type", "refresh_token"}});
  auto response = endpoint.client->fetch(request);
  if (!response) return fail(AppError::http(std::move(response.error())));
  if (!response->head.is_success()) {
    // 400 and 401 are read as the endpoint refusing the grant itself; any other status is reported
    // as a failed refresh, and both quote only token_refusal_text.
    if (response->head.status == 400 || response->head.status == 401)
      return fail(
          AppError::auth(fmt::format("Google không nhận dòng đăng nhập ({}): {}",
                                     response->head.status, token_refusal_text(response->body))));
    return fail(AppError::auth(fmt::format("Làm mới token thất bại ({}): {}", response->head.status,
                                           token_refusal_text(response->body))));
  }
  // TV_TRY returns the Http decode error from read_token_response when the 2xx body cannot be
  // decoded.
  GoogleTokenResponse reply = TV_TRY(read_token_response(*response, endpoint.url));
  Clock& clock = endpoint.clock ? *endpoint.clock : *system_clock();
  // The grant's refresh token is passed as the earlier one, so it is kept when the reply sends no
  // new refresh token.
  return new_tokens_from_response(std::move(reply), clock.unix_seconds(), grant.refresh_token);
}

}  // namespace tessavon
