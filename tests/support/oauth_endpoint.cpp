/*
 * Emulates Google's OAuth token endpoint and puts a bearer-token check in front of the Drive
 * routes of the test server. A shared State, guarded by one mutex, links the two: grants issue
 * access tokens into the valid set, and the guard checks each Drive request against that set and
 * the stale set. Tests seed credentials, codes and tokens through the accept_* methods, and can
 * script replies or change expiry and rotation. Each token request is recorded, and each issued
 * access token is listed in order, for tests to check. Token names come from a serial counter, so
 * "access-N" and "refresh-N" belong to the Nth successful grant.
 */
#include "support/oauth_endpoint.hpp"

#include <deque>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "http_client/request.hpp"

namespace tessavon::testing {

namespace {

const char* const kUnauthorizedBody =
    R"({"error":{"code":401,"message":"Request had invalid authentication credentials.",)"
    R"("errors":[{"message":"Invalid Credentials","domain":"global","reason":"authError",)"
    R"("location":"Authorization","locationType":"header"}],"status":"UNAUTHENTICATED"}})";

bool is_drive_path(const std::string& path) {
  // rfind with start position 0 works as a prefix test.
  return path.rfind("/drive/", 0) == 0 || path.rfind("/upload/drive/", 0) == 0;
}

}  // namespace

// Pieces are split on '&'. Empty pieces are skipped, and a key without '=' gets an empty value.
// For example, "a=1&&b&a=2" gives {a: "2", b: ""}.
FormFields parse_form(std::string_view body) {
  FormFields fields;
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    std::string_view piece = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string key = http::form_urldecode(piece.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? "" : http::form_urldecode(piece.substr(eq + 1));
    fields[key] = value;
  }
  return fields;
}

struct OAuthEndpoint::State {
  std::mutex mutex;
  std::string client_id = "test-client-id";
  std::string client_secret = "test-client-secret";
  std::set<std::string> refresh_tokens;
  // Access and refresh tokens to the grant (user) they were issued for.
  std::map<std::string, std::string> grants;

  std::string grant_of(const std::string& token) const {
    auto it = grants.find(token);
    // An unknown token stands for its own grant.
    return it == grants.end() ? token : it->second;
  }
  struct Code {
    std::string verifier;
    std::string redirect_uri;
    bool by_challenge = false;  // `verifier` holds the S256 challenge

    bool matches(const std::string& given) const {
      // With a challenge, the check hashes the given verifier and compares its unpadded base64url
      // form. Otherwise it compares the plain verifier.
      if (!by_challenge) return given == verifier;
      auto digest = sha256(given);
      return base64url_encode(std::span<const std::uint8_t>(digest)) == verifier;
    }
  };
  std::map<std::string, Code> codes;
  std::set<std::string> valid_access;
  // Kept apart from valid_access, so a token marked stale stays rejected even if it is accepted or
  // issued later.
  std::set<std::string> stale_access;
  std::optional<std::int64_t> expires_in = 3599;
  bool rotate_refresh = false;
  std::deque<std::pair<int, std::string>> replies;
  std::vector<FormFields> requests;
  std::vector<std::string> issued;
  // Raised only on a successful grant. Failed grants leave gaps in no numbering.
  int serial = 0;

  void answer_grant(const FormFields& form, httplib::Response& res) {
    auto field = [&](const char* key) {
      auto it = form.find(key);
      return it == form.end() ? std::string() : it->second;
    };
    auto error = [&](int status, const char* code, const char* description) {
      res.status = status;
      res.set_content(nlohmann::json{{"error", code}, {"error_description", description}}.dump(),
                      "application/json");
    };
    // Client credentials are checked before the grant type, so wrong credentials give 401 even
    // when the grant is bad.
    if (field("client_id") != client_id || field("client_secret") != client_secret)
      return error(401, "invalid_client", "The OAuth client was not found.");
    std::string grant = field("grant_type");
    bool issue_refresh = rotate_refresh;
    std::string user;  // the grant the new tokens belong to
    if (grant == "refresh_token") {
      // Refresh tokens are never consumed; one stays usable after any number of refreshes.
      if (!refresh_tokens.contains(field("refresh_token")))
        return error(400, "invalid_grant", "Token has been expired or revoked.");
      // New tokens inherit the grant of the refresh token, so a user keeps one identity across
      // refreshes.
      user = grant_of(field("refresh_token"));
    } else if (grant == "authorization_code") {
      auto it = codes.find(field("code"));
      if (it == codes.end() || !it->second.matches(field("code_verifier")) ||
          it->second.redirect_uri != field("redirect_uri"))
        return error(400, "invalid_grant", "Malformed auth code.");
      codes.erase(it);  // a code is good for one exchange
      // A code exchange always returns a refresh token; a refresh returns one only when rotation
      // is on.
      issue_refresh = true;
    } else {
      return error(400, "unsupported_grant_type", "Invalid grant_type.");
    }
    ++serial;
    std::string access = "access-" + std::to_string(serial);
    // A code grant has no user yet, so it is named after the refresh token issued now. The third
    // successful grant, by code, yields access-3 and refresh-3, both granted to "refresh-3".
    if (user.empty()) user = "refresh-" + std::to_string(serial);
    grants[access] = user;
    valid_access.insert(access);
    issued.push_back(access);
    nlohmann::json reply = {{"access_token", access},
                            {"scope", "https://www.googleapis.com/auth/drive"},
                            {"token_type", "Bearer"}};
    if (expires_in) reply["expires_in"] = *expires_in;
    if (issue_refresh) {
      std::string refresh = "refresh-" + std::to_string(serial);
      refresh_tokens.insert(refresh);
      grants[refresh] = user;
      reply["refresh_token"] = refresh;
    }
    res.status = 200;
    res.set_content(reply.dump(), "application/json");
  }
};

OAuthEndpoint::OAuthEndpoint(TestServer& server, std::string path)
    : server_(server), path_(std::move(path)), state_(std::make_shared<State>()) {
  auto state = state_;
  // The lock is held for the whole request, so recording, scripted replies and grants never
  // interleave.
  server_.route("POST", path_, [state](Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    FormFields form = parse_form(call.body);
    state->requests.push_back(form);
    // Queued replies take priority over the grant logic in first-in, first-out order. The request
    // is still recorded, but no tokens are issued.
    if (!state->replies.empty()) {
      auto [status, body] = std::move(state->replies.front());
      state->replies.pop_front();
      res.status = status;
      res.set_content(body, "application/json");
      return;
    }
    state->answer_grant(form, res);
  });
  server_.add_guard([state](Call& call, httplib::Response& res) {
    // Returning true lets the request go on; false leaves the 401 prepared here.
    if (!is_drive_path(call.request.path)) return true;
    // Requests to a resumable session carry no token: the session id is the credential.
    if (call.request.has_param("upload_id")) return true;
    std::string header = call.request.get_header_value("Authorization");
    // A missing header or another scheme gives an empty token, which is then rejected unless an
    // empty token was accepted.
    std::string token = header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
    std::lock_guard lock(state->mutex);
    if (state->valid_access.contains(token) && !state->stale_access.contains(token)) return true;
    res.status = 401;
    res.set_header("WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\"");
    res.set_content(kUnauthorizedBody, "application/json");
    return false;
  });
}

std::string OAuthEndpoint::token_url() const {
  return server_.base_url() + path_;
}

void OAuthEndpoint::set_client(std::string client_id, std::string client_secret) {
  std::lock_guard lock(state_->mutex);
  state_->client_id = std::move(client_id);
  state_->client_secret = std::move(client_secret);
}

void OAuthEndpoint::accept_refresh_token(std::string refresh_token) {
  std::lock_guard lock(state_->mutex);
  state_->refresh_tokens.insert(std::move(refresh_token));
}

void OAuthEndpoint::accept_code(std::string code, std::string verifier, std::string redirect_uri) {
  std::lock_guard lock(state_->mutex);
  state_->codes[std::move(code)] = State::Code{std::move(verifier), std::move(redirect_uri)};
}

void OAuthEndpoint::accept_code_for_challenge(std::string code, std::string challenge,
                                              std::string redirect_uri) {
  std::lock_guard lock(state_->mutex);
  state_->codes[std::move(code)] = State::Code{std::move(challenge), std::move(redirect_uri), true};
}

void OAuthEndpoint::accept_access_token(std::string token,
                                        std::optional<std::string> refresh_token) {
  std::lock_guard lock(state_->mutex);
  // The new token joins the refresh token's grant. Without a refresh token it gets no grant entry
  // and counts as its own grant.
  if (refresh_token) state_->grants[token] = state_->grant_of(*refresh_token);
  state_->valid_access.insert(std::move(token));
}

std::string OAuthEndpoint::grant_of(const std::string& token) const {
  std::lock_guard lock(state_->mutex);
  return state_->grant_of(token);
}

void OAuthEndpoint::mark_stale(const std::string& token) {
  std::lock_guard lock(state_->mutex);
  state_->stale_access.insert(token);
}

void OAuthEndpoint::set_expires_in(std::optional<std::int64_t> seconds) {
  std::lock_guard lock(state_->mutex);
  state_->expires_in = seconds;
}

void OAuthEndpoint::set_rotate_refresh_token(bool rotate) {
  std::lock_guard lock(state_->mutex);
  state_->rotate_refresh = rotate;
}

void OAuthEndpoint::queue_reply(int status, std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->replies.emplace_back(status, std::move(body));
}

std::vector<FormFields> OAuthEndpoint::token_requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<std::string> OAuthEndpoint::issued_access_tokens() const {
  std::lock_guard lock(state_->mutex);
  return state_->issued;
}

}  // namespace tessavon::testing
