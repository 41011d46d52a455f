// Signing in where the browser is not: on a port chosen beforehand (so a
// tunnel can be set up first), and with a grant made on another machine and
// pasted on this one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/accounts_registry.hpp"
#include "auth/auth_status.hpp"
#include "auth/oauth_login.hpp"
#include "auth/oauth_pages.hpp"
#include "auth/pasted_callback.hpp"
#include "auth/sign_in_grant.hpp"
#include "base/base64.hpp"
#include "base/ipc_error.hpp"
#include "base/unique_fd.hpp"
#include "commands/account_commands.hpp"
#include "commands/command_catalog.hpp"
#include "engine/engine.hpp"
#include "support/engine_fakes.hpp"
#include "support/eventually.hpp"
#include "unit/commands/accounts_harness.hpp"

namespace tessavon {
namespace sign_in_elsewhere_test {

using testing::AccountsHarness;
using testing::AuthorizationUrl;
using testing::browser_request;
using testing::callback_target;
using testing::Fault;
using testing::loopback_exchange;

// A loopback port nothing listens on now, held open while `hold` lives.
struct PortHolder {
  // Keeps the socket open, and so keeps the port bound, for as long as the holder lives.
  UniqueFd fd;
  // The port the system chose, in host byte order; 0 until bind_some_port fills it in.
  std::uint16_t port = 0;
};

PortHolder bind_some_port(bool listen_on_it) {
  PortHolder held{UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is left 0 by the value-initialisation above, so the system picks the port. A failed
  // bind is reported, but the holder is still returned.
  EXPECT_EQ(::bind(held.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (listen_on_it) {
    EXPECT_EQ(::listen(held.fd.get(), 1), 0);
  }
  socklen_t length = sizeof address;
  ::getsockname(held.fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  held.port = ntohs(address.sin_port);
  return held;
}

// A port that was free a moment ago: bound by the system, then let go.
std::uint16_t free_port() {
  // The temporary holder is destroyed when this statement ends, closing the socket before the port
  // number is returned.
  return bind_some_port(false).port;
}

// The fake OAuth server will take `code` only with the verifier whose challenge this URL carried,
// and only with the same redirect URI.
void consent(AccountsHarness& h, const AuthorizationUrl& url, const std::string& code) {
  h.f.oauth.accept_code_for_challenge(code, url.param("code_challenge"), url.param("redirect_uri"));
}

// Gives the accounts state an engine with fake workers, so the sign-in has clients to announce its
// consent address to, recorded by `events`.
void give_engine(AccountsHarness& h, std::shared_ptr<testing::RecordingSink> events) {
  EngineDeps deps;
  deps.db = h.f.db;
  deps.drive = std::make_shared<DriveClient>(h.f.drive);
  deps.upload_worker = std::make_shared<testing::FakeWorker>();
  deps.download_worker = std::make_shared<testing::FakeWorker>();
  deps.events = std::move(events);
  deps.clock = h.f.clock;
  h.state.engine = TransferEngine::create(std::move(deps)).value();
}

// Reads the tokens stored for an account, or for the legacy entry when `who` is nullopt. It checks
// the credential entry and the fallback file path that belong to that name.
std::optional<StoredTokens> stored_for(AccountsHarness& h, const std::optional<std::string>& who) {
  return read_stored_tokens(*h.f.credentials, entry_user_name(who),
                            entry_fallback_path(h.f.tokens, who));
}

// Lists the grant_type of each request that reached the fake OAuth token endpoint, in order, e.g.
// {"authorization_code", "refresh_token"}.
std::vector<std::string> grant_types(AccountsHarness& h) {
  std::vector<std::string> out;
  for (const auto& form : h.f.oauth.token_requests()) out.push_back(form.at("grant_type"));
  return out;
}

// With a port given beforehand, the listener must use exactly that port. Both the redirect URI and
// the event sent to clients must name it.
TEST(SignInOnAPortTest, ListensOnTheGivenPortAndTellsTheClientsWhichOne) {
  AccountsHarness h;
  auto events = std::make_shared<testing::RecordingSink>();
  give_engine(h, events);
  const std::uint16_t port = free_port();
  // The login blocks until the callback arrives, so it runs on another thread while the test plays
  // the browser.
  auto run = std::async(std::launch::async,
                        [&] { return commands::start_oauth_login(h.state, 0, false, port); });
  AuthorizationUrl url = h.browser->wait_for_url();
  EXPECT_EQ(url.port(), port);
  EXPECT_EQ(url.param("redirect_uri"), "http://127.0.0.1:" + std::to_string(port) + "/callback");
  // The event is sent from the login thread, so the test polls for it rather than checking once.
  ASSERT_TRUE(testing::eventually([&] { return events->count(kSignInUrlEvent) == 1; }));
  EXPECT_EQ(nlohmann::json::parse(events->payloads(kSignInUrlEvent).front()),
            (nlohmann::json{{"url", url.full}, {"browserOpened", true}, {"port", port}}));

  consent(h, url, "c");
  // The browser's redirect reaches the listener on the chosen port and is answered with the
  // success page.
  EXPECT_EQ(loopback_exchange(port, browser_request(callback_target(url, "c"), port)),
            success_reply());
  const auto result = run.get();
  ASSERT_TRUE(result) << result.error().debug_string();
  EXPECT_EQ(result->userEmail, "tester@example.com");
  // Once the run ends, nothing accepts connections on the chosen port any more.
  EXPECT_FALSE(testing::loopback_port_accepts(port));
}

// A port that is already taken fails the call with InvalidInput, naming the port. No browser is
// opened, and the sign-in gate is left free.
TEST(SignInOnAPortTest, APortInUseIsRefusedBeforeAnyBrowserOpens) {
  AccountsHarness h;
  // The holder listens and stays alive until the test ends, so the port is in use during the call.
  PortHolder taken = bind_some_port(true);
  auto result = commands::start_oauth_login(h.state, 0, false, taken.port);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::InvalidInput));
  EXPECT_EQ(result.error().text(), "Không mở được cổng " + std::to_string(taken.port) +
                                       " trên 127.0.0.1 (cổng đang được dùng); hãy chọn cổng "
                                       "khác.");
  EXPECT_TRUE(h.browser->opened().empty());
  // The gate is free again.
  EXPECT_TRUE(h.state.sign_in_gate->try_enter());
}

TEST(SignInOnAPortTest, ACancelledSignInFreesItsPortForTheNextTryOnTheSamePort) {
  AccountsHarness h;
  const std::uint16_t port = free_port();
  auto first = std::async(std::launch::async,
                          [&] { return commands::start_oauth_login(h.state, 0, false, port); });
  AuthorizationUrl url = h.browser->wait_for_url();
  // true here means a waiting run was ended.
  ASSERT_TRUE(commands::cancel_sign_in(h.state));
  const auto cancelled = first.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), kSignInCancelledText);

  // The second run on the same port can only start if the cancelled run has released its listener.
  auto second = std::async(std::launch::async,
                           [&] { return commands::start_oauth_login(h.state, 0, false, port); });
  AuthorizationUrl again = h.browser->wait_for_url();
  EXPECT_EQ(again.port(), port);
  consent(h, again, "c2");
  EXPECT_EQ(loopback_exchange(port, browser_request(callback_target(again, "c2"), port)),
            success_reply());
  const auto signed_in = second.get();
  ASSERT_TRUE(signed_in) << signed_in.error().debug_string();
  EXPECT_EQ(signed_in->userEmail, "tester@example.com");
}

// The other machine's half: the loopback sign-in with the same client,
// keeping nothing; answers the grant line it would print.
std::string authorize_elsewhere(AccountsHarness& h, const OAuthConfig& client) {
  // Plays the other machine: a browser sign-in on a system-chosen port with the same client and
  // token endpoint, which stores nothing here. It returns the grant line, or an empty string with
  // a recorded failure.
  BrowserSignInOptions options{.auth_url = testing::kTestAuthUrl,
                               .opener = h.browser,
                               .clock = h.wait_clock,
                               .limits = {},
                               .stop = {},
                               .port = 0,
                               .on_listening = {}};
  auto run = std::async(std::launch::async, [&] {
    return browser_grant(token_endpoint_of(h.f.tokens), client, options);
  });
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "elsewhere");
  EXPECT_EQ(
      loopback_exchange(url.port(), browser_request(callback_target(url, "elsewhere"), url.port())),
      success_reply());
  auto tokens = run.get();
  // A grant line needs the refresh token; an exchange that returns none counts as a failure.
  if (!tokens || !tokens->refresh_token) {
    ADD_FAILURE() << "no grant";
    return {};
  }
  return grant_line(SignInGrant{client.clientId, *tokens->refresh_token});
}

const OAuthConfig kSameClient{"test-client-id", "test-client-secret"};

TEST(SignInWithGrantTest, AGrantMadeElsewhereSignsTheAccountInHere) {
  AccountsHarness h;
  const std::string line = authorize_elsewhere(h, kSameClient);
  ASSERT_FALSE(line.empty());
  // Made elsewhere, kept nowhere here.
  EXPECT_FALSE(cached_tokens(h.f.tokens));
  EXPECT_FALSE(has_stored_tokens(h.f.tokens));
  // The line holds no blanks, line breaks or '=' padding, so copying and pasting it cannot split
  // or alter it.
  EXPECT_EQ(line.find_first_of(" \t\r\n="), std::string::npos);

  // The surrounding blanks and trailing newline of a paste are tolerated.
  auto status = commands::sign_in_with_grant(h.state, "  " + line + "\n");
  ASSERT_TRUE(status) << status.error().debug_string();
  EXPECT_TRUE(status->authenticated);
  EXPECT_EQ(status->userEmail, "tester@example.com");
  // The authorization code was exchanged on the other machine, and the grant was turned into
  // tokens here with one refresh.
  EXPECT_EQ(grant_types(h), (std::vector<std::string>{"authorization_code", "refresh_token"}));
  EXPECT_EQ(h.f.oauth.token_requests().back().at("client_id"), "test-client-id");

  // Stored under the account: the grant's refresh token with the fresh
  // access token, which outlives a restart.
  auto stored = stored_for(h, "tester@example.com");
  ASSERT_TRUE(stored);
  // The stored refresh token is the one from the grant, and the access token is the one issued by
  // the refresh made here.
  EXPECT_EQ(stored->refresh_token, "refresh-1");
  EXPECT_EQ(stored->access_token, "access-2");
  EXPECT_EQ(load_accounts_registry(h.f.db).active_email, "tester@example.com");
  // The account is named, so nothing is kept under the legacy entry.
  EXPECT_EQ(stored_for(h, std::nullopt), std::nullopt);
}

// Every malformed line gets the same InvalidInput text, and none of them reaches the token
// endpoint or stores anything.
TEST(SignInWithGrantTest, GarbledLinesAreRefusedWithoutAskingGoogle) {
  AccountsHarness h;
  // Grant lines are base64url-encoded JSON objects with clientId and refreshToken, so these cases
  // corrupt each layer in turn.
  auto encoded = [](std::string_view json) { return base64url_encode(json); };
  // The cases cover empty and blank input, characters outside base64url, a truncated encoding,
  // JSON that is not an object, a missing, empty, non-text or blank-containing refresh token, and
  // a 5000-character line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"blanks", "   \n"},
      {"not base64url", "a line with blanks"},
      {"cut short", encoded(R"({"clientId":"test-client-id","refreshToken":"r"})").substr(0, 20)},
      {"not json", encoded("refresh-1")},
      {"not an object", encoded(R"(["test-client-id","refresh-1"])")},
      {"no refresh token", encoded(R"({"clientId":"test-client-id"})")},
      {"empty refresh token", encoded(R"({"clientId":"test-client-id","refreshToken":""})")},
      {"refresh token not text", encoded(R"({"clientId":"test-client-id","refreshToken":7})")},
      {"blank inside", encoded(R"({"clientId":"test-client-id","refreshToken":"a b"})")},
      {"too long", std::string(5000, 'A')},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(name);
    auto result = commands::sign_in_with_grant(h.state, line);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(AppError::Kind::InvalidInput));
    EXPECT_EQ(result.error().text(), kUnreadableGrantText);
  }
  // Both the fake OAuth recorder and the HTTP server saw no token request, so every refusal
  // happened before any network call.
  EXPECT_TRUE(h.f.oauth.token_requests().empty());
  EXPECT_TRUE(h.f.server.requests_to("/token").empty());
  EXPECT_FALSE(has_stored_tokens(h.f.tokens));
}

// A grant made for another client is refused before any token request. The message shows previews
// of both client ids, so the person can tell which client the grant was made for.
TEST(SignInWithGrantTest, AnotherClientsGrantIsRefusedWithoutAskingGoogle) {
  AccountsHarness h;
  const std::string line =
      grant_line(SignInGrant{"other-client.apps.googleusercontent.com", "refresh-x"});
  auto result = commands::sign_in_with_grant(h.state, line);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::InvalidInput));
  EXPECT_NE(
      result.error().text().find(client_id_preview("other-client.apps.googleusercontent.com")),
      std::string::npos)
      << result.error().text();
  EXPECT_NE(result.error().text().find(client_id_preview("test-client-id")), std::string::npos);
  EXPECT_TRUE(h.f.server.requests_to("/token").empty());
  EXPECT_FALSE(has_stored_tokens(h.f.tokens));
}

// The refresh succeeds, but Drive's account request fails with 403, so the grant's account cannot
// be named. The sign-in fails, and the account already in use keeps its tokens, its cache and its
// place as active.
TEST(SignInWithGrantTest, AGrantWhoseAccountDriveDoesNotNameStoresNothing) {
  AccountsHarness h({.signed_in = true, .account = "a@example.com"});
  const auto before = stored_for(h, "a@example.com");
  const auto cache_before = cached_tokens(h.f.tokens);
  ASSERT_TRUE(before);
  const std::string line = authorize_elsewhere(h, kSameClient);
  ASSERT_FALSE(line.empty());
  // Scripted after authorize_elsewhere, so only the sign-in made here sees the 403.
  h.f.server.script("GET", "/drive/v3/about", Fault::respond(403, "{}"));

  auto result = commands::sign_in_with_grant(h.state, line);
  ASSERT_FALSE(result);
  // The refresh did happen, which shows the failure came later, when the account was looked up.
  EXPECT_EQ(grant_types(h), (std::vector<std::string>{"authorization_code", "refresh_token"}));
  // The account in use and its tokens are as they were; nothing else stored.
  EXPECT_EQ(stored_for(h, "a@example.com"), before);
  EXPECT_EQ(stored_for(h, std::nullopt), std::nullopt);
  EXPECT_EQ(stored_for(h, "tester@example.com"), std::nullopt);
  auto cached = cached_tokens(h.f.tokens);
  // The cache is compared as it was before: present or absent as before, and with the same tokens
  // if present.
  ASSERT_EQ(cached.has_value(), cache_before.has_value());
  if (cached) {
    EXPECT_EQ(cached->tokens, cache_before->tokens);
  }
  EXPECT_EQ(load_accounts_registry(h.f.db).active_email, "a@example.com");
}

// The fake refuses this refresh token, which makes the result an Auth error. Nothing is stored or
// cached after that single refresh attempt.
TEST(SignInWithGrantTest, ARevokedGrantIsGooglesRefusalAndStoresNothing) {
  AccountsHarness h;
  const std::string line = grant_line(SignInGrant{"test-client-id", "revoked-refresh"});
  auto result = commands::sign_in_with_grant(h.state, line);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Auth)) << result.error().debug_string();
  EXPECT_EQ(grant_types(h), std::vector<std::string>{"refresh_token"});
  EXPECT_FALSE(has_stored_tokens(h.f.tokens));
  EXPECT_FALSE(cached_tokens(h.f.tokens));
}

// For remote calls, the catalog entry for start_oauth_login forces noBrowser to true whatever was
// sent, while keeping any other parameter.
TEST(RemoteCallersTest, TheTableForcesNoBrowserOnStartOAuthLoginForEveryRemoteCall) {
  std::optional<CommandInfo> login;
  for (const CommandInfo& command : command_catalog())
    if (command.name == "start_oauth_login") login = command;
  ASSERT_TRUE(login);
  // The inputs cover a missing value, false, null, a string and true, plus an added port, null
  // params and an array in place of an object.
  const std::vector<nlohmann::json> sent = {
      nlohmann::json::object(),
      {{"noBrowser", false}},
      {{"noBrowser", nullptr}},
      {{"noBrowser", "no"}},
      {{"noBrowser", true}},
      {{"noBrowser", false}, {"port", 8765}},
      nullptr,
      nlohmann::json::array({false}),
  };
  for (nlohmann::json params : sent) {
    SCOPED_TRACE(params.dump());
    const nlohmann::json port =
        params.is_object() && params.contains("port") ? params["port"] : nlohmann::json();
    apply_remote_values(*login, params);
    // Even null or array params come out as objects holding the forced value.
    ASSERT_TRUE(params.is_object());
    EXPECT_EQ(params["noBrowser"], true);
    if (!port.is_null()) {
      EXPECT_EQ(params["port"], port);
    }
  }
  // Nothing is forced on a command that declares nothing so.
  for (const CommandInfo& command : command_catalog()) {
    if (command.name == "start_oauth_login") continue;
    nlohmann::json params = {{"noBrowser", false}};
    apply_remote_values(command, params);
    EXPECT_EQ(params, (nlohmann::json{{"noBrowser", false}})) << command.name;
  }
}

// What the browser on the other machine shows in its address bar once
// Google has sent it back to a loopback that does not reach here.
std::string ended_on(const AuthorizationUrl& url, const std::string& code) {
  // Rebuilds the address from the run's own port and the callback path with the state and code.
  return "http://127.0.0.1:" + std::to_string(url.port()) + callback_target(url, code);
}

// Pasting the address the far browser ended on finishes the waiting run, just as the redirect
// would. The listener's port is then cleared in the gate.
TEST(SignInWithPastedAddressTest, TheAddressTheBrowserEndedOnSignsIn) {
  AccountsHarness h;
  auto events = std::make_shared<testing::RecordingSink>();
  give_engine(h, events);
  // The browser here opened, but showed nothing: the person signs in elsewhere.
  auto run = std::async(std::launch::async,
                        [&] { return commands::start_oauth_login(h.state, 0, false); });
  const AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "pasted");
  // As a person pastes it: with blanks around it.
  const auto finished =
      commands::finish_sign_in_with_address(h.state, "  " + ended_on(url, "pasted") + "\n");
  ASSERT_TRUE(finished) << finished.error().debug_string();
  const auto result = run.get();
  ASSERT_TRUE(result) << result.error().debug_string();
  EXPECT_EQ(result->userEmail, "tester@example.com");
  // Only one code exchange took place, so the paste delivered the callback once.
  EXPECT_EQ(grant_types(h), (std::vector<std::string>{"authorization_code"}));
  EXPECT_EQ(h.state.sign_in_gate->listening_port(), 0);
}

// A paste arriving when no run waits is refused. So is one that cannot be read or carries another
// run's state, and the run keeps waiting.
TEST(SignInWithPastedAddressTest, APasteThatIsNotThisRunsLeavesItWaiting) {
  AccountsHarness h;
  auto events = std::make_shared<testing::RecordingSink>();
  give_engine(h, events);
  // Nothing waits yet.
  auto early =
      commands::finish_sign_in_with_address(h.state, "http://127.0.0.1:1/callback?state=s&code=c");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().text(), kNoSignInWaitingText);

  // The browser here opened, but showed nothing: the person signs in elsewhere.
  auto run = std::async(std::launch::async,
                        [&] { return commands::start_oauth_login(h.state, 0, false); });
  const AuthorizationUrl url = h.browser->wait_for_url();
  const std::string port = std::to_string(url.port());
  const struct {
    std::string pasted;
    std::string_view text;
  } cases[] = {
      {"", kPastedAddressUnreadableText},
      {"http://127.0.0.1:" + port + "/callback", kPastedAddressUnreadableText},
      {"http://127.0.0.1:" + port + "/callback?code=c", kPastedAddressUnreadableText},
      {"4/0AbCdEf", kPastedAddressUnreadableText},
      {"http://127.0.0.1:" + port + "/callback?state=an-old-run&code=c", kPastedAddressStaleText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    auto finished = commands::finish_sign_in_with_address(h.state, c.pasted);
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().is(AppError::Kind::InvalidInput));
    EXPECT_EQ(finished.error().text(), c.text);
  }
  // Still waiting: Google's refusal, pasted, ends it as the redirect would.
  EXPECT_TRUE(h.f.oauth.token_requests().empty());
  // The refusal carries the run's own state, so it is accepted and ends the run.
  const std::string refused =
      "http://127.0.0.1:" + port + "/callback?state=" + url.param("state") + "&error=access_denied";
  ASSERT_TRUE(commands::finish_sign_in_with_address(h.state, refused));
  const auto result = run.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Google OAuth trả về lỗi: access_denied");
}

// The request built from a paste carries only the state, code and scope. Each value is
// percent-encoded, so the CR, LF and '&' in the code stay inside its value instead of ending the
// line or starting a parameter.
TEST(SignInWithPastedAddressTest, OnlyThePastedValuesTravelEachEncoded) {
  CallbackParams params;
  params.state = "s t";
  params.code = "a&b\r\nX-Other: 1";
  params.scope = "https://www.googleapis.com/auth/drive";
  EXPECT_EQ(pasted_callback_request(params),
            "GET /callback?state=s%20t&code=a%26b%0D%0AX-Other%3A%201"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // The host, port and path of the paste are dropped; its fragment too.
  auto read = read_pasted_address("https://elsewhere.example:9/x/y?code=c%2F1&state=s#frag");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->code, "c/1");
  EXPECT_EQ(read->state, "s");
  // A 9000-character paste is refused even though it ends with a state and code.
  EXPECT_FALSE(read_pasted_address(std::string(9000, 'a') + "?state=s&code=c"));
}

}  // namespace sign_in_elsewhere_test
}  // namespace tessavon
