/*
 * Tests the browser sign-in end to end against fakes. They cover the authorization URL with its
 * PKCE challenge and state, and how the loopback listener treats callbacks, stray, idle and
 * oversized requests. They also cover the token exchange and its failures, and where tokens end
 * up: the account's entry, the legacy entry, the registry and the cache. Timeouts, the one-run
 * gate, cancellation by received order, and a revoked grant shown as needsSignIn then replaced by
 * signing in again are checked too. Most tests start a run on another thread, wait for the fake
 * browser to get the URL, consent, send the callback through loopback_exchange, and then check the
 * result and stored state.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/ipc_error.hpp"

#include "auth/account_text.hpp"
#include "auth/accounts_registry.hpp"
#include "auth/loopback_listener.hpp"
#include "auth/oauth_pages.hpp"
#include "auth/token_refresh.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"
#include "commands/account_commands.hpp"
#include "engine/engine.hpp"
#include "files/drive_item_commands.hpp"
#include "support/engine_fakes.hpp"
#include "unit/commands/accounts_harness.hpp"

namespace tessavon {
namespace {

using testing::AccountsHarness;
using testing::AuthorizationUrl;
using testing::browser_request;
using testing::callback_target;
using testing::DriveState;
using testing::Fault;
using testing::loopback_exchange;

// The three scopes form-encoded, joined with '+', as they appear in the consent URL.
const std::string kScopeParam =
    "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive+https%3A%2F%2Fwww.googleapis.com%2Fauth%2F"
    "userinfo.email+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.profile";

// The error as it is sent to the page, which in these tests begins with a prefix chosen by the
// error's kind.
std::string ipc_text(const AppError& error) {
  return ipc_error_text(error);
}

// Reads the tokens stored for an account, or for the legacy entry when `who` is nullopt.
std::optional<StoredTokens> stored_for(AccountsHarness& h, const std::optional<std::string>& who) {
  return read_stored_tokens(*h.f.credentials, entry_user_name(who),
                            entry_fallback_path(h.f.tokens, who));
}

// The browser's consent for `url`: the server will take `code` only with the
// verifier whose challenge the URL carried, and with the same redirect URI.
void consent(AccountsHarness& h, const AuthorizationUrl& url, const std::string& code) {
  h.f.oauth.accept_code_for_challenge(code, url.param("code_challenge"), url.param("redirect_uri"));
}

TEST(SignInTest, SignsInThroughTheBrowserAndKeepsTheAccount) {
  AccountsHarness h;
  // Drive reports the usage as text, and it must be answered as the number 1234.
  h.f.server.with_drive([](DriveState& d) { d.account.usage = "1234"; });
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  const std::uint16_t port = url.port();
  const std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  const std::string challenge = url.param("code_challenge");
  const std::string state = url.param("state");
  // A 43-character challenge matches an unpadded base64url SHA-256 digest (32 bytes); the state is
  // 32 characters.
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_EQ(state.size(), 32u);
  // The whole URL is compared, so the parameter order and encoding are fixed as shown.
  EXPECT_EQ(url.full, std::string(testing::kTestAuthUrl) +
                          "?client_id=test-client-id&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                          std::to_string(port) +
                          "%2Fcallback&response_type=code&scope=" + kScopeParam +
                          "&access_type=offline&prompt=consent&code_challenge=" + challenge +
                          "&code_challenge_method=S256&state=" + state);

  // The browser was asked to open this exact URL, once.
  EXPECT_EQ(h.browser->opened(), std::vector<std::string>{url.full});

  consent(h, url, "4/code-1");
  // A favicon request gets a 404 and does not end the wait.
  EXPECT_EQ(loopback_exchange(port, browser_request("/favicon.ico", port)), not_found_reply());
  // The code arrives percent-encoded and must be decoded to "4/code-1", the code the server was
  // told to accept.
  EXPECT_EQ(loopback_exchange(port, browser_request(callback_target(url, "4%2Fcode-1"), port)),
            success_reply());
  const auto& result = run.get();
  ASSERT_TRUE(result) << result.error().debug_string();
  EXPECT_EQ(
      auth_status_json(*result),
      R"({"configured":true,"authenticated":true,"hasBuiltinOauth":)" +
          AccountsHarness::builtin_flag() +
          R"(,"usingCustomOauth":true,"clientIdPreview":"test-client-id",)"
          R"("userEmail":"tester@example.com","userName":"Test User",)"
          R"("userPhoto":"https://example.com/photo.png","storageUsed":1234,)"
          R"("storageLimit":16106127360,"needsSignIn":false,"accounts":[{"email":"tester@example.com",)"
          R"("name":"Test User","photoUrl":"https://example.com/photo.png"}]})");

  // The code exchange: pairs in order, the verifier matching the challenge
  // (checked by the server as well, which issued the tokens).
  auto exchanges = h.f.server.requests_to("/token");
  ASSERT_EQ(exchanges.size(), 1u);
  // The verifier is 64 characters, and its SHA-256 digest in base64url must equal the challenge
  // sent in the URL (S256).
  const std::string verifier = h.f.oauth.token_requests().at(0).at("code_verifier");
  EXPECT_EQ(verifier.size(), 64u);
  auto digest = sha256(verifier);
  EXPECT_EQ(base64url_encode(std::span<const std::uint8_t>(digest)), challenge);
  // The form body is compared exactly, so both the pair order and their encoding matter.
  EXPECT_EQ(exchanges[0].body,
            "code=4%2Fcode-1&client_id=test-client-id&client_secret=test-client-secret&"
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                std::to_string(port) + "%2Fcallback&code_verifier=" + verifier +
                "&grant_type=authorization_code");

  // Active in the registry, its tokens under its own entry, none under the
  // legacy one.
  EXPECT_EQ(load_accounts_registry(h.f.db).active_email, "tester@example.com");
  // The expiry is stored as absolute unix seconds taken from the fake clock, not as a relative
  // lifetime.
  const StoredTokens issued{"access-1", "refresh-1", h.f.clock->unix_seconds() + 3599, "Bearer"};
  EXPECT_EQ(stored_for(h, "tester@example.com"), issued);
  EXPECT_EQ(stored_for(h, std::nullopt), std::nullopt);
  auto cached = cached_tokens(h.f.tokens);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->tokens, issued);
  EXPECT_EQ(cached->account, "tester@example.com");

  // After a restart (a new store with an empty cache) the account is still
  // signed in.
  TokenStore restarted = open_token_store(
      h.f.dir.path(), h.f.db, h.f.tokens.client,
      {.token_url = h.f.tokens.token_url, .credentials = h.f.credentials, .clock = h.f.clock});
  EXPECT_EQ(load_tokens(restarted), issued);
  // Once the run ends, the listener's port is closed and the sign-in gate is free again.
  EXPECT_FALSE(testing::loopback_port_accepts(port));
  EXPECT_TRUE(h.state.sign_in_gate->try_enter());
}

// An idle connection is dropped after 5 seconds on the wait clock instead of blocking the
// listener. A callback padded with 10000 extra bytes is still read and completes the sign-in.
TEST(SignInTest, IdleAndOversizedConnectionsDoNotHoldUpTheSignIn) {
  AccountsHarness h;
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c");
  testing::IdleConnection idle(url.port());
  // The whole wait and the idle connection's first read.
  ASSERT_TRUE(h.wait_clock->wait_for_blocked(2));
  // Advancing the fake wait clock by 5 seconds is enough to time out the idle connection's read.
  h.wait_clock->advance(std::chrono::seconds(5));
  EXPECT_TRUE(idle.closed_by_peer());

  std::string request = browser_request(callback_target(url, "c"), url.port());
  // The padding goes into the query just before " HTTP/1.1", so it lengthens the request line
  // itself.
  request.insert(request.find(" HTTP/1.1"), "&padding=" + std::string(10000, 'x'));
  EXPECT_EQ(loopback_exchange(url.port(), request), success_reply());
  const auto& result = run.get();
  ASSERT_TRUE(result) << result.error().debug_string();
  EXPECT_EQ(result->userEmail, "tester@example.com");
}

// The token endpoint answers 400. The browser is shown the failure page, the run answers with the
// status, error and description, and nothing is cached or stored.
TEST(SignInTest, AFailedExchangeShowsTheFailurePageAndAnswersTheError) {
  AccountsHarness h;
  // No consent is given; the queued reply answers the exchange on its own.
  h.f.oauth.queue_reply(400, R"({"error":"invalid_grant","error_description":"Bad Request"})");
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  EXPECT_EQ(loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port())),
            exchange_failed_reply());
  const auto& result = run.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(ipc_text(result.error()),
            "Lỗi xác thực Google OAuth: Đổi OAuth token thất bại (400): invalid_grant: Bad "
            "Request");
  EXPECT_FALSE(cached_tokens(h.f.tokens));
  EXPECT_FALSE(has_stored_tokens(h.f.tokens));
}

TEST(SignInTest, AnUnreachableTokenEndpointIsAnHttpError) {
  AccountsHarness h;
  // The connection is closed before any response head is sent, which must surface as an Http
  // error, not an Auth error.
  h.f.server.script("POST", "/token", Fault::close_before_head());
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c");
  EXPECT_EQ(loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port())),
            exchange_failed_reply());
  const auto& result = run.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Http)) << result.error().debug_string();
}

struct RefusedCase {
  std::string name;
  std::string query;  // "{state}" stands for the run's state
  std::string reply;
  std::string message;
};

// Google's error, and a grant whose scope lacks Drive, each end the run with their own page and
// message. No code is exchanged, and the port is closed.
TEST(SignInTest, RefusedCallbacksEndTheRunWithoutAnExchange) {
  const std::vector<RefusedCase> cases = {
      {"google's error", "error=access_denied&state={state}", refusal_reply("access_denied"),
       "Lỗi xác thực Google OAuth: Google OAuth trả về lỗi: access_denied"},
      {"grant without drive", "state={state}&code=c&scope=email%20profile",
       missing_permission_reply(),
       "Lỗi xác thực Google OAuth: Bạn chưa tích chọn ô cấp quyền truy cập Google Drive trên màn "
       "hình Google. Vui lòng bấm Đăng nhập với Google lại và tích chọn ô Google Drive."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountsHarness h;
    auto run = h.start_sign_in();
    AuthorizationUrl url = h.browser->wait_for_url();
    consent(h, url, "c");
    std::string query = c.query;
    // 7 is the length of "{state}", which is replaced by the run's state.
    if (auto at = query.find("{state}"); at != std::string::npos)
      query.replace(at, 7, url.param("state"));
    EXPECT_EQ(loopback_exchange(url.port(), browser_request("/callback?" + query, url.port())),
              c.reply);
    const auto& result = run.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(ipc_text(result.error()), c.message);
    EXPECT_TRUE(h.f.oauth.token_requests().empty());
    EXPECT_FALSE(testing::loopback_port_accepts(url.port()));
  }
}

// Requests to other paths, a callback without a state, or one with the wrong state get a 404 and
// leave the run waiting. The right callback afterwards still signs in.
TEST(SignInTest, StrayRequestsLeaveTheSignInWaiting) {
  AccountsHarness h;
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c");
  for (const std::string target : {"/", "/robots.txt", "/callback?error=access_denied",
                                   "/callback?state=wrong&code=c", "/callback?code=c"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(loopback_exchange(url.port(), browser_request(target, url.port())),
              not_found_reply());
  }
  // A zero wait checks without blocking that the run has not ended.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_TRUE(h.f.oauth.token_requests().empty());
  EXPECT_EQ(loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port())),
            success_reply());
  const auto& result = run.get();
  ASSERT_TRUE(result) << result.error().debug_string();
  EXPECT_TRUE(result->authenticated);
}

// After 300 seconds on the wait clock the run fails, and its port is both closed and bindable
// again.
TEST(SignInTest, TheTimeOutFreesThePort) {
  AccountsHarness h;
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  // The advance only reaches the run once it is blocked on the clock.
  ASSERT_TRUE(h.wait_clock->wait_for_blocked(1));
  h.wait_clock->advance(std::chrono::seconds(300));
  const auto& result = run.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(ipc_text(result.error()),
            "Lỗi xác thực Google OAuth: Hết thời gian chờ đăng nhập Google (5 phút).");
  EXPECT_FALSE(testing::loopback_port_accepts(url.port()));
  EXPECT_TRUE(testing::loopback_port_bindable(url.port()));
}

// While one run waits, a second is refused with InvalidInput before opening a browser. The gate
// frees once the first run finishes.
TEST(SignInTest, ASecondSignInWhileOneWaitsIsRefused) {
  AccountsHarness h;
  auto first = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();

  // Called directly rather than on another thread, because the refusal returns at once.
  auto second = run_oauth_login(h.state);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(AppError::Kind::InvalidInput));
  EXPECT_EQ(ipc_text(second.error()),
            "Dữ liệu đầu vào không hợp lệ: Một phiên đăng nhập Google khác đang chờ trình duyệt. "
            "Vui lòng hoàn tất hoặc đợi phiên đó kết thúc rồi thử lại.");
  EXPECT_EQ(h.browser->opened().size(), 1u);

  consent(h, url, "c");
  EXPECT_EQ(loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port())),
            success_reply());
  ASSERT_TRUE(first.get());
  // Free again once the first has ended.
  EXPECT_TRUE(h.state.sign_in_gate->try_enter());
}

// Without an engine no client could be given the address instead.
TEST(SignInTest, WithoutClientsABrowserThatCannotBeOpenedEndsTheRun) {
  // The browser cannot be opened and no engine exists to tell clients the address, so the run
  // fails. Its listener is closed.
  AccountsHarness h;
  h.browser->fail_with("no default browser");
  auto result = run_oauth_login(h.state);
  ASSERT_FALSE(result);
  EXPECT_EQ(ipc_text(result.error()),
            "Lỗi xác thực Google OAuth: Không thể mở trình duyệt: no default browser");
  // The browser was still asked to open the URL, which is how the test learns the port to check.
  AuthorizationUrl url = h.browser->wait_for_url();
  EXPECT_FALSE(testing::loopback_port_accepts(url.port()));
}

// The engine's clients hear of the consent address, with whether a browser
// opened it; the events they are sent go to `events`.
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

// The consent event reaches clients whether or not the browser opened. When it did not, the run
// keeps waiting for the callback from elsewhere.
TEST(SignInTest, TheConsentAddressReachesTheClientsWithWhetherABrowserOpenedIt) {
  struct Case {
    const char* name;
    bool browser_fails;
    bool opened;
  };
  for (const Case& c : {Case{"browser opened", false, true}, Case{"no browser", true, false}}) {
    SCOPED_TRACE(c.name);
    AccountsHarness h;
    auto events = std::make_shared<testing::RecordingSink>();
    give_engine(h, events);
    if (c.browser_fails) h.browser->fail_with("no default browser");
    auto run = h.start_sign_in();
    AuthorizationUrl url = h.browser->wait_for_url();
    ASSERT_TRUE(testing::eventually([&] { return events->count(kSignInUrlEvent) == 1; }));
    EXPECT_EQ(
        nlohmann::json::parse(events->payloads(kSignInUrlEvent).front()),
        (nlohmann::json{{"url", url.full}, {"browserOpened", c.opened}, {"port", url.port()}}));
    // Without a browser the run waits for the address opened elsewhere.
    consent(h, url, "c");
    EXPECT_EQ(loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port())),
              success_reply());
    const auto& result = run.get();
    ASSERT_TRUE(result) << result.error().debug_string();
    EXPECT_TRUE(result->authenticated);
  }
}

TEST(SignInTest, WithoutAnyClientNothingIsOpened) {
  // A build with a built-in client would still have one after the stored config is deleted, so the
  // test cannot apply there.
  if (builtin_oauth_client()) GTEST_SKIP() << "this build carries a built-in client";
  AccountsHarness h;
  // Removes the stored client config, leaving no client to sign in with.
  ASSERT_TRUE(kv_delete(h.f.db, kOAuthConfigKey));
  auto result = run_oauth_login(h.state);
  ASSERT_FALSE(result);
  EXPECT_EQ(ipc_text(result.error()),
            "Lỗi xác thực Google OAuth: Vui lòng nhập Client ID & Client Secret trước khi đăng "
            "nhập Google.");
  EXPECT_TRUE(h.browser->opened().empty());
}

// When Drive cannot name the account, the sign-in still succeeds without an e-mail, and its tokens
// go to the legacy entry.
TEST(SignInTest, WhenDriveNamesNoOneTheTokensGoToTheLegacyEntry) {
  AccountsHarness h;
  h.f.server.script("GET", "/drive/v3/about", Fault::respond(403, "{}"));
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c");
  loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port()));
  const auto& result = run.get();
  ASSERT_TRUE(result) << result.error().debug_string();
  EXPECT_TRUE(result->authenticated);
  EXPECT_FALSE(result->userEmail);
  auto legacy = stored_for(h, std::nullopt);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->access_token, "access-1");
}

// A sign-in while Drive's account request fails leaves grant 1 in the
// legacy entry; a second sign-in names the account with grant 2. Signing
// out must then leave nothing that signs the user in again: not grant 2,
// and not grant 1 through the legacy entry.
TEST(SignInTest, AfterASecondGrantSignOutLeavesNoUsableToken) {
  AccountsHarness h;
  auto sign_in = [&](const std::string& code) {
    auto run = h.start_sign_in();
    AuthorizationUrl url = h.browser->wait_for_url();
    consent(h, url, code);
    loopback_exchange(url.port(), browser_request(callback_target(url, code), url.port()));
    return run.get();
  };
  h.f.server.script("GET", "/drive/v3/about", Fault::respond(403, "{}"));
  const auto unnamed = sign_in("c1");
  ASSERT_TRUE(unnamed) << unnamed.error().debug_string();
  EXPECT_FALSE(unnamed->userEmail);
  ASSERT_TRUE(stored_for(h, std::nullopt));

  const auto named = sign_in("c2");
  ASSERT_TRUE(named) << named.error().debug_string();
  ASSERT_TRUE(named->userEmail);
  // The named sign-in leaves nothing in the legacy entry.
  EXPECT_EQ(stored_for(h, std::nullopt), std::nullopt);  // taken over or deleted

  auto out = commands::sign_out(h.state);
  ASSERT_TRUE(out) << out.error().debug_string();
  // Clearing the cache makes has_stored_tokens depend on what is stored alone.
  set_cached_tokens(h.f.tokens, std::nullopt);  // as after a restart
  EXPECT_FALSE(has_stored_tokens(h.f.tokens));
  EXPECT_EQ(stored_for(h, std::nullopt), std::nullopt);
  EXPECT_EQ(stored_for(h, *named->userEmail), std::nullopt);
}

// A sign-in that Drive cannot name leaves the active account's stored tokens untouched. Its tokens
// are used from the cache, with no account attached, and nothing is written to the legacy entry.
TEST(SignInTest, WhenDriveNamesNoOneTheActiveAccountsTokensStayIntact) {
  AccountsHarness h({.signed_in = true, .account = "a@example.com"});
  const auto before = stored_for(h, "a@example.com");
  ASSERT_TRUE(before);
  h.f.server.script("GET", "/drive/v3/about", Fault::respond(403, "{}"));
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c");
  loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port()));
  const auto& result = run.get();
  ASSERT_TRUE(result) << result.error().debug_string();
  EXPECT_EQ(stored_for(h, "a@example.com"), before);
  EXPECT_EQ(stored_for(h, std::nullopt), std::nullopt);
  // In use until Drive names their account, owned by none.
  auto cached = cached_tokens(h.f.tokens);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->tokens.access_token, "access-1");
  EXPECT_EQ(cached->account, std::nullopt);
}

// Makes every token save fail: no credential service, and a folder where
// the fallback file must go.
void block_token_saves(AccountsHarness& h, const std::filesystem::path& file) {
  h.f.credentials->set_available(false);
  // Creating a directory inside `file` makes `file` itself a directory, so no token file can be
  // written at that path.
  std::filesystem::create_directories(file / "in-the-way");
}

// With both the credential service and the legacy fallback file blocked, an unnamed sign-in fails
// with an Io error instead of succeeding with nothing stored.
TEST(SignInTest, TokensThatCannotBeStoredUnderTheLegacyEntryFailTheSignIn) {
  AccountsHarness h;
  h.f.server.script("GET", "/drive/v3/about", Fault::respond(403, "{}"));
  block_token_saves(h, h.f.tokens.legacy_path);
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c");
  loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port()));
  const auto& result = run.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Io)) << result.error().debug_string();
}

// The same holds when the named account's fallback file is blocked.
TEST(SignInTest, TokensThatCannotBeStoredUnderTheAccountFailTheSignIn) {
  AccountsHarness h;
  block_token_saves(h, fallback_token_path(h.f.tokens.legacy_path, "tester@example.com"));
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c");
  loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port()));
  const auto& result = run.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Io)) << result.error().debug_string();
}

// A cancel ends the wait without any time passing, closes the port and sends no token request. The
// next run gets a new state and completes.
TEST(CancelSignInTest, EndsTheWaitAtOnceFreesThePortAndANewSignInStartsCleanly) {
  AccountsHarness h;
  auto first = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  ASSERT_TRUE(testing::loopback_port_accepts(url.port()));

  // No time passes on the sign-in's clock: only the cancel ends the wait.
  ASSERT_TRUE(commands::cancel_sign_in(h.state));
  // The 20-second bound is real time; it only guards against a hang.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto& cancelled = first.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(ipc_text(cancelled.error()),
            "Lỗi xác thực Google OAuth: " + std::string(kSignInCancelledText));
  EXPECT_FALSE(testing::loopback_port_accepts(url.port()));
  EXPECT_FALSE(cached_tokens(h.f.tokens));
  EXPECT_TRUE(h.f.server.requests_to("/token").empty());

  // The next sign-in is not refused as busy, and a cancel meant for the
  // first one does not reach it.
  auto second = h.start_sign_in();
  AuthorizationUrl again = h.browser->wait_for_url();
  // A new state per run keeps a callback meant for the old run from matching the new one.
  EXPECT_NE(again.param("state"), url.param("state"));
  consent(h, again, "code-2");
  EXPECT_EQ(loopback_exchange(again.port(),
                              browser_request(callback_target(again, "code-2"), again.port())),
            success_reply());
  const auto& signed_in = second.get();
  ASSERT_TRUE(signed_in) << signed_in.error().debug_string();
  EXPECT_EQ(signed_in->userEmail, "tester@example.com");
}

// The person closed the dialog just after asking to sign in, and the cancel
// was carried out before the sign-in's worker started.
TEST(CancelSignInTest, ACancelReceivedAfterASignInThatHasNotStartedEndsItBeforeTheBrowserOpens) {
  AccountsHarness h;
  // Nothing waits yet, so the cancel says it ended none; it still holds.
  EXPECT_FALSE(commands::cancel_sign_in(h.state, /*received=*/2));
  auto run = h.start_sign_in(/*received=*/1);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const Result<AuthStatus>& early = run.get();
  ASSERT_FALSE(early);
  EXPECT_EQ(ipc_text(early.error()),
            "Lỗi xác thực Google OAuth: " + std::string(kSignInCancelledText));
  // The cancelled run ended before any browser was opened.
  EXPECT_TRUE(h.browser->opened().empty());

  // A sign-in asked for after the cancel is not reached by it, and a cancel
  // received before that sign-in but carried out while it waits leaves it be.
  auto later = h.start_sign_in(/*received=*/3);
  AuthorizationUrl url = h.browser->wait_for_url();
  // Run 3 was received after cancel 2, so this cancel returns false and leaves the run waiting.
  EXPECT_FALSE(commands::cancel_sign_in(h.state, /*received=*/2));
  consent(h, url, "c");
  EXPECT_EQ(loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port())),
            success_reply());
  const auto& signed_in = later.get();
  ASSERT_TRUE(signed_in) << signed_in.error().debug_string();
}

// A cancel with no run waiting returns false and does not affect a run started after it.
TEST(CancelSignInTest, WithoutAWaitingSignInItDoesNothing) {
  AccountsHarness h({.signed_in = true});
  EXPECT_FALSE(commands::cancel_sign_in(h.state));
  // A cancel before a run does not cancel that run.
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c");
  EXPECT_EQ(loopback_exchange(url.port(), browser_request(callback_target(url, "c"), url.port())),
            success_reply());
  ASSERT_TRUE(run.get());
}

TEST(DeadGrantTest, ShowsTheAccountAsNeedingSignInAndSigningInAgainReplacesTheGrant) {
  AccountsHarness h;
  // Signed in once, through the browser.
  auto run = h.start_sign_in();
  AuthorizationUrl url = h.browser->wait_for_url();
  consent(h, url, "c1");
  ASSERT_EQ(loopback_exchange(url.port(), browser_request(callback_target(url, "c1"), url.port())),
            success_reply());
  ASSERT_TRUE(run.get());

  // The user revokes the grant: the access token stops working and the
  // refresh token is refused.
  h.f.oauth.mark_stale("access-1");
  h.f.oauth.queue_reply(
      400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
  auto dead = commands::get_auth_status(h.state);
  ASSERT_TRUE(dead) << dead.error().debug_string();
  EXPECT_EQ(
      auth_status_json(*dead),
      R"({"configured":true,"authenticated":true,"hasBuiltinOauth":)" +
          AccountsHarness::builtin_flag() +
          R"(,"usingCustomOauth":true,"clientIdPreview":"test-client-id",)"
          R"("userEmail":"tester@example.com","userName":"Test User",)"
          R"("userPhoto":"https://example.com/photo.png","storageUsed":null,)"
          R"("storageLimit":null,"needsSignIn":true,"accounts":[{"email":"tester@example.com",)"
          R"("name":"Test User","photoUrl":"https://example.com/photo.png"}]})");
  // A Drive command says what to do.
  h.f.oauth.queue_reply(400, R"({"error":"invalid_grant"})");
  auto listing = list_drive_files(h.state.drive, "root", std::nullopt);
  ASSERT_FALSE(listing);
  EXPECT_TRUE(is_dead_grant(listing.error()));

  // Another refusal of the endpoint (not the grant) is not a dead grant.
  h.f.oauth.queue_reply(500, R"({"error":"backend_error"})");
  auto other = commands::get_auth_status(h.state);
  ASSERT_TRUE(other);
  EXPECT_NE(auth_status_json(*other).find(R"("needsSignIn":false)"), std::string::npos)
      << auth_status_json(*other);

  // Signing in again for the same e-mail replaces its grant.
  auto again = h.start_sign_in();
  AuthorizationUrl url2 = h.browser->wait_for_url();
  consent(h, url2, "c2");
  ASSERT_EQ(
      loopback_exchange(url2.port(), browser_request(callback_target(url2, "c2"), url2.port())),
      success_reply());
  const auto& renewed = again.get();
  ASSERT_TRUE(renewed) << renewed.error().debug_string();
  EXPECT_FALSE(renewed->needsSignIn);
  EXPECT_EQ(renewed->storageLimit, 16106127360u);
  EXPECT_EQ(renewed->accounts.size(), 1u);
  auto stored = stored_for(h, "tester@example.com");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->refresh_token, "refresh-2");
  auto status = commands::get_auth_status(h.state);
  ASSERT_TRUE(status);
  EXPECT_NE(auth_status_json(*status).find(R"("needsSignIn":false)"), std::string::npos)
      << auth_status_json(*status);
  EXPECT_TRUE(list_drive_files(h.state.drive, "root", std::nullopt));
}

}  // namespace
}  // namespace tessavon
