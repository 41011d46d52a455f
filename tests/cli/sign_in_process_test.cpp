// Signing in from a terminal with the real `tessavon` and the engine it
// starts: the sign-in client set from the command line, the loopback port
// chosen beforehand with the ssh line to reach it, the grant made on another
// machine and pasted, and Ctrl-C cancelling a waiting sign-in.

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/oauth_config.hpp"
#include "engine_process_test.hpp"
#include "lib/cli/exit_codes.hpp"
#include "store/db.hpp"
#include "support/browser_standin.hpp"
#include "support/eventually.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace tessavon::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using process_test::EngineProcessTest;
using process_test::eventually;
using process_test::Ran;
using testing::AuthorizationUrl;
using testing::Subprocess;

// The test server's Drive reports this address as the account. Output that contains it shows the
// sign-in reached the account.
constexpr const char* kTerminalAccount = "terminal@tessavon.test";

// A loopback port that was free a moment ago.
std::uint16_t free_port() {
  // The start is spread by pid over 20000..39999, so parallel test processes probe different
  // ports. The port is only known to be bindable at the moment of the check.
  for (std::uint16_t port = 20000 + static_cast<std::uint16_t>(::getpid() % 20000);;) {
    if (testing::loopback_port_bindable(port)) return port;
    port = static_cast<std::uint16_t>(port + 1);
  }
}

// Feeds the expected ssh line. An effective uid with no passwd entry gives an empty name.
std::string this_user() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry ? entry->pw_name : "";
}

std::string this_host() {
  // The buffer is zero-filled and one byte is held back, so the name stays terminated even when
  // gethostname truncates it.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

class SignInProcessTest : public EngineProcessTest {
 protected:
  // The OAuth endpoint and the client file written in Google's installed-client shape get the same
  // id and secret. A client set from that file therefore matches what the token endpoint accepts.
  void SetUp() override {
    EngineProcessTest::SetUp();
    oauth.set_client("cli-client.apps.googleusercontent.com", "cli-secret-value");
    server.with_drive([](testing::DriveState& d) { d.account.email_address = kTerminalAccount; });
    std::ofstream(client_file()) << json{{"installed",
                                          {{"client_id", "cli-client.apps.googleusercontent.com"},
                                           {"client_secret", "cli-secret-value"},
                                           {"redirect_uris", {"http://localhost"}}}}}
                                        .dump();
  }

  std::filesystem::path client_file() const { return dir.path() / "client_secret.json"; }

  // Opens the data folder's database directly instead of asking the engine. Both a database that
  // will not open and one with no custom client give nullopt.
  std::optional<OAuthConfig> stored_client() const {
    auto db = open_db(data_dir());
    if (!db) return std::nullopt;
    auto client = load_custom_oauth_config(*db);
    return client ? *client : std::nullopt;
  }

  // The ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test.
  void set_client() {
    auto set = run({"accounts", "client", "set", "--file", client_file().string()});
    ASSERT_EQ(set.code, kExitOk) << set.err;
  }

  // The browser's part for a consent address: Google's consent, then the
  // redirect to the loopback listener. Answers the listener's reply.
  std::string consent(const std::string& address, const std::string& code) {
    // Opens the address in the browser and registers the code for that URL's PKCE challenge and
    // redirect_uri. It then sends the redirect with the code to the loopback port and returns the
    // listener's raw reply, which the tests search for "200".
    testing::BrowserStandIn browser;
    EXPECT_TRUE(browser.open_url(address));
    AuthorizationUrl url = browser.wait_for_url();
    oauth.accept_code_for_challenge(code, url.param("code_challenge"), url.param("redirect_uri"));
    return testing::loopback_exchange(
        url.port(), testing::browser_request(testing::callback_target(url, code), url.port()));
  }

  // Lists the grant_type of each token request in arrival order, so a test can tell a code
  // exchange from a refresh.
  std::vector<std::string> grant_types() const {
    std::vector<std::string> out;
    for (const auto& form : oauth.token_requests()) out.push_back(form.at("grant_type"));
    return out;
  }
};

TEST_F(SignInProcessTest, TheClientIsSetFromGooglesFileOrFromItsIdAndSecretNeverShown) {
  auto from_file = run({"accounts", "client", "set", "--file", client_file().string()});
  ASSERT_EQ(from_file.code, kExitOk) << from_file.err;
  EXPECT_EQ(stored_client(),
            (OAuthConfig{"cli-client.apps.googleusercontent.com", "cli-secret-value"}));
  EXPECT_NE(from_file.out.find("Đã lưu Google sign-in client"), std::string::npos);

  // The secret from stdin, as `--secret -` asks.
  auto from_stdin =
      run({"accounts", "client", "set", "--id", "other-id", "--secret", "-"}, "other-secret\n");
  ASSERT_EQ(from_stdin.code, kExitOk) << from_stdin.err;
  EXPECT_EQ(stored_client(), (OAuthConfig{"other-id", "other-secret"}));

  auto shown = run({"accounts", "client"});
  ASSERT_EQ(shown.code, kExitOk) << shown.err;
  EXPECT_NE(shown.out.find("Google sign-in client:"), std::string::npos) << shown.out;
  // No run may print either secret on stdout or stderr. "secret-value" also matches inside
  // "cli-secret-value".
  for (const Ran* r : {&from_file, &from_stdin, &shown}) {
    EXPECT_EQ(r->out.find("secret-value"), std::string::npos) << r->out;
    EXPECT_EQ(r->err.find("secret-value"), std::string::npos) << r->err;
    EXPECT_EQ(r->out.find("other-secret"), std::string::npos) << r->out;
  }

  struct Wrong {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Wrong> wrong = {
      {{"accounts", "client", "set"}, "cần --file hoặc --id và --secret"},
      {{"accounts", "client", "set", "--id", "x"}, "--id và --secret đi cùng nhau"},
      {{"accounts", "client", "drop"}, "chỉ có lệnh con set"},
      {{"accounts", "client", "--id", "x", "--secret", "y"}, "đi với `accounts client set`"},
  };
  // Each wrong form must exit with the usage code and its own message.
  for (const Wrong& w : wrong) {
    auto ran = run(w.args);
    EXPECT_EQ(ran.code, kExitUsage) << ran.err;
    EXPECT_NE(ran.err.find(w.says), std::string::npos) << ran.err;
  }
  // The stored client is still the one set from stdin, so none of the refused commands wrote
  // anything.
  EXPECT_EQ(stored_client(), (OAuthConfig{"other-id", "other-secret"}));
}

TEST_F(SignInProcessTest, ASignInWithoutAClientSaysWhereOneComesFromAndWhichVerbSetsIt) {
  // With a built-in client, a sign-in does not fail for lack of one, so the test would not apply.
  if (builtin_oauth_client()) GTEST_SKIP() << "this build carries a built-in client";
  auto ran = run({"accounts", "sign-in", "--no-browser"});
  EXPECT_EQ(ran.code, kExitSignIn) << ran.err;
  EXPECT_NE(ran.err.find("Create your Google sign-in client"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("docs/google.md"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("tessavon accounts client set --file"), std::string::npos) << ran.err;
  // The refusal happens before any request reaches the token endpoint.
  EXPECT_TRUE(oauth.token_requests().empty());
  // Showing the client when there is none: what was asked for is not there.
  auto shown = run({"accounts", "client"});
  // Showing the client when none is stored exits with the not-found code, not a general error.
  EXPECT_EQ(shown.code, kExitNotFound) << shown.err;
  EXPECT_NE(shown.err.find("tessavon accounts client set --file"), std::string::npos) << shown.err;
}

TEST_F(SignInProcessTest, SignInOnAGivenPortPrintsThePortAndTheSshLineThenSignsIn) {
  ASSERT_NO_FATAL_FAILURE(set_client());
  const std::uint16_t port = free_port();
  Subprocess p(spawn({"accounts", "sign-in", "--no-browser", "--port", std::to_string(port)}));
  // The first stdout line is the consent address. Its URL-encoded redirect_uri must carry the
  // chosen port.
  auto address = p.read_line(60s);
  ASSERT_TRUE(address) << p.stderr_text();
  EXPECT_NE(address->find("redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port)),
            std::string::npos)
      << *address;
  const std::string ssh =
      fmt::format("ssh -N -L {0}:127.0.0.1:{0} {1}@{2}", port, this_user(), this_host());
  // The ssh line goes to stderr and may come after the address, so stderr is polled until it
  // appears.
  ASSERT_TRUE(eventually([&] { return p.stderr_text().find(ssh) != std::string::npos; }))
      << p.stderr_text();
  EXPECT_NE(p.stderr_text().find("cổng " + std::to_string(port)), std::string::npos);

  EXPECT_NE(consent(*address, "code-1").find("200"), std::string::npos);
  const std::string rest = p.read_to_end(60s);
  EXPECT_EQ(p.wait(60s), kExitOk) << p.stderr_text();
  EXPECT_NE(rest.find(kTerminalAccount), std::string::npos) << rest;
  // Exactly one token request, a code exchange, was made for the whole sign-in.
  EXPECT_EQ(grant_types(), std::vector<std::string>{"authorization_code"});
}

TEST_F(SignInProcessTest, AGrantAuthorizedElsewhereAndPastedSignsTheServerIn) {
  ASSERT_NO_FATAL_FAILURE(set_client());
  // The machine with a browser has no data folder of its own.
  const auto elsewhere = dir.path() / "laptop-data";
  // The authorize run points at a folder that does not exist, as a laptop with no data of its own
  // would be.
  Subprocess authorize(
      spawn({"accounts", "authorize", "--no-browser", "--file", client_file().string()},
            {.data_dir = elsewhere}));
  std::string address;
  // The address is taken from stderr only once its newline has arrived, so a half-written line is
  // never used.
  ASSERT_TRUE(eventually([&] {
    const std::string err = authorize.stderr_text();
    const auto at = err.find(server.base_url() + "/auth?");
    if (at == std::string::npos) return false;
    const auto end = err.find('\n', at);
    if (end == std::string::npos) return false;
    address = err.substr(at, end - at);
    return true;
  })) << authorize.stderr_text();
  EXPECT_NE(consent(address, "code-laptop").find("200"), std::string::npos);
  // The grant goes to stdout as one line. stderr warns that it holds a refresh token and is
  // secret, but never repeats the line itself.
  auto line = authorize.read_line(60s);
  ASSERT_TRUE(line) << authorize.stderr_text();
  EXPECT_EQ(authorize.wait(60s), kExitOk) << authorize.stderr_text();
  EXPECT_NE(authorize.stderr_text().find("refresh token"), std::string::npos);
  EXPECT_NE(authorize.stderr_text().find("bí mật"), std::string::npos);
  EXPECT_EQ(authorize.stderr_text().find(*line), std::string::npos);
  // Authorizing must not create the data folder it was given.
  EXPECT_FALSE(std::filesystem::exists(elsewhere));

  // Pasting the line through stdin on the server's data folder makes the engine redeem it with a
  // refresh_token request, after the laptop's code exchange.
  auto pasted = run({"accounts", "sign-in", "--paste"}, *line + "\n");
  ASSERT_EQ(pasted.code, kExitOk) << pasted.err;
  EXPECT_NE(pasted.out.find(kTerminalAccount), std::string::npos) << pasted.out;
  EXPECT_EQ(grant_types(), (std::vector<std::string>{"authorization_code", "refresh_token"}));
  EXPECT_EQ(pasted.out.find(*line), std::string::npos);
  EXPECT_EQ(pasted.err.find(*line), std::string::npos);

  auto listed = run({"accounts", "list"});
  EXPECT_NE(listed.out.find(kTerminalAccount), std::string::npos) << listed.out;
  // The grant appears in no log of the engine.
  std::ifstream log(data_dir() / "engine.log");
  // Reads the whole log. A missing log gives an empty string, which also passes.
  const std::string logged((std::istreambuf_iterator<char>(log)), {});
  EXPECT_EQ(logged.find(*line), std::string::npos);

  // A garbled line is refused without a token request.
  auto garbled = run({"accounts", "sign-in", "--paste"}, line->substr(0, 12) + "\n");
  EXPECT_NE(garbled.code, kExitOk);
  EXPECT_NE(garbled.err.find("Dòng đăng nhập không đọc được"), std::string::npos) << garbled.err;
  EXPECT_EQ(oauth.token_requests().size(), 2u);
}

TEST_F(SignInProcessTest, AnInterruptCancelsTheWaitingSignInAndTheNextTryOnThePortWorks) {
  ASSERT_NO_FATAL_FAILURE(set_client());
  const std::uint16_t port = free_port();
  const std::vector<std::string> args = {"accounts", "sign-in", "--no-browser", "--port",
                                         std::to_string(port)};
  // Both signals must end the waiting sign-in with the shell's 128+signal code, print the cancel
  // message and free the listener's port.
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Subprocess waiting(spawn(args));
    ASSERT_TRUE(waiting.read_line(60s)) << waiting.stderr_text();
    // Confirming the listener accepts first means the port becoming bindable afterwards shows the
    // cancel closed it.
    ASSERT_TRUE(testing::loopback_port_accepts(port));
    waiting.signal(sig);
    EXPECT_EQ(waiting.wait(60s), 128 + sig);
    EXPECT_NE(waiting.stderr_text().find("Đã huỷ đăng nhập Google."), std::string::npos)
        << waiting.stderr_text();
    // The engine's listener is gone with the sign-in it served.
    EXPECT_TRUE(eventually([&] { return testing::loopback_port_bindable(port); }));
  }

  // After both cancellations, the same port serves a full sign-in. The token request count is 1,
  // because the cancelled sign-ins never exchanged a code.
  Subprocess again(spawn(args));
  auto address = again.read_line(60s);
  ASSERT_TRUE(address) << again.stderr_text();
  EXPECT_NE(consent(*address, "code-2").find("200"), std::string::npos);
  EXPECT_EQ(again.wait(60s), kExitOk) << again.stderr_text();
  EXPECT_TRUE(oauth.token_requests().size() == 1u);
}

// A sign-in started elsewhere (here another terminal; a page or a window
// alike) holds the engine's one sign-in: a person at this terminal ends it.
TEST_F(SignInProcessTest, CancelEndsTheSignInWaitingElsewhereAndSaysWhenNoneWaits) {
  ASSERT_NO_FATAL_FAILURE(set_client());
  const std::uint16_t port = free_port();
  Subprocess waiting(
      spawn({"accounts", "sign-in", "--no-browser", "--port", std::to_string(port)}));
  ASSERT_TRUE(waiting.read_line(60s)) << waiting.stderr_text();
  // The waiting sign-in's listener must be up before another run cancels it.
  ASSERT_TRUE(testing::loopback_port_accepts(port));

  // A separate run ends the sign-in the other process is waiting on. The waiting process exits
  // with an error code and the cancel message.
  auto cancelled = run({"accounts", "sign-in", "--cancel"});
  EXPECT_EQ(cancelled.code, kExitOk) << cancelled.err;
  EXPECT_EQ(cancelled.out, "Đã huỷ phiên đăng nhập Google đang chờ.\n");
  EXPECT_NE(waiting.wait(60s), kExitOk);
  EXPECT_NE(waiting.stderr_text().find("Đã huỷ đăng nhập Google."), std::string::npos)
      << waiting.stderr_text();
  EXPECT_TRUE(eventually([&] { return testing::loopback_port_bindable(port); }));

  // With nothing waiting, --cancel still exits OK but says so. With --json the answer is the
  // literal false.
  auto none = run({"accounts", "sign-in", "--cancel"});
  EXPECT_EQ(none.code, kExitOk) << none.err;
  EXPECT_EQ(none.out, "Không có phiên đăng nhập Google nào đang chờ.\n");
  auto as_json = run({"accounts", "sign-in", "--cancel", "--json"});
  EXPECT_EQ(as_json.out, "false\n");

  // The next sign-in is not refused as a second one.
  Subprocess again(spawn({"accounts", "sign-in", "--no-browser"}));
  auto address = again.read_line(60s);
  ASSERT_TRUE(address) << again.stderr_text();
  EXPECT_NE(consent(*address, "code-3").find("200"), std::string::npos);
  EXPECT_EQ(again.wait(60s), kExitOk) << again.stderr_text();
}

}  // namespace
}  // namespace tessavon::cli
