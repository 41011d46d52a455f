// The OAuth side of the test server: a token endpoint for the refresh_token
// and authorization_code grants, and bearer-token checks on the Drive routes
// ("/drive/..." and "/upload/drive/..."). Tokens it issues are valid until a
// test marks them stale; a stale or unknown token gets Drive's 401 answer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_server.hpp"

namespace tessavon::testing {

using FormFields = std::map<std::string, std::string>;

// application/x-www-form-urlencoded text into its fields (the last of equal keys wins).
FormFields parse_form(std::string_view body);

class OAuthEndpoint {
 public:
  // Installs the token route at `path` and the bearer guard on `server`.
  explicit OAuthEndpoint(TestServer& server, std::string path = "/token");

  std::string token_url() const;

  // The client the endpoint accepts; other credentials get 401 invalid_client.
  void set_client(std::string client_id, std::string client_secret);
  // A refresh token the endpoint accepts.
  void accept_refresh_token(std::string refresh_token);
  // An authorization code with the verifier and redirect URI it must come with.
  void accept_code(std::string code, std::string verifier, std::string redirect_uri);
  // As the authorization server does with PKCE: the code is good only with a
  // verifier whose S256 transform (base64url of its SHA-256, no padding) is
  // `challenge`, and with the same redirect URI.
  void accept_code_for_challenge(std::string code, std::string challenge, std::string redirect_uri);
  // An access token that the Drive routes accept, granted through
  // `refresh_token` when one is named.
  void accept_access_token(std::string token, std::optional<std::string> refresh_token = {});
  // The Drive routes answer 401 to this token from now on.
  void mark_stale(const std::string& token);

  // What a successful grant answers: expires_in (absent when nullopt), and
  // whether a new refresh token is sent along.
  void set_expires_in(std::optional<std::int64_t> seconds);
  void set_rotate_refresh_token(bool rotate);

  // Scripted answers: each token request takes the next one instead of the
  // grant logic.
  void queue_reply(int status, std::string body);

  // The decoded form of every token request, in order.
  std::vector<FormFields> token_requests() const;
  // The access tokens issued so far, in order ("access-1", "access-2", ...).
  std::vector<std::string> issued_access_tokens() const;
  // The user behind a token, as Drive knows it across refreshes: the first
  // refresh token of its grant (the token itself when it has none).
  std::string grant_of(const std::string& token) const;

 private:
  struct State;
  TestServer& server_;
  std::string path_;
  std::shared_ptr<State> state_;
};

}  // namespace tessavon::testing
