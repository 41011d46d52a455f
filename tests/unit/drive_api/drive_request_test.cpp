/*
 * Tests send_drive_request and send_with_retry against the fake Drive server in DriveFixture. The
 * fixture supplies a fake OAuth token source and a clock that records back-off sleeps instead of
 * waiting. A request carries a bearer token and may be sent up to six times. A 401 refreshes the
 * token once and resends with no wait. A 429, a 5xx other than 501, a rate-limit 403 and a
 * connection fault each wait and retry. Stop tokens cut both the wait and the request short, and
 * rate-limit waits are noted per account.
 */
#include "drive_api/drive_request.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/drive_fixture.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::DriveFixture;
using testing::DriveFixtureOptions;
using testing::Fault;

constexpr const char* kProbe = "/drive/v3/files/probe";

// A fixture with one Drive route that answers a file record.
struct ProbeFixture : DriveFixture {
  // The size is sent as a string because the wire record holds the size as text.
  explicit ProbeFixture(DriveFixtureOptions options = {}) : DriveFixture(options) {
    server.route("GET", kProbe, [](testing::Call&, httplib::Response& res) {
      res.status = 200;
      res.set_content(R"({"id":"probe","name":"Probe.txt","size":"5"})", "application/json");
    });
  }
  // Uses the request's default method, which the GET route answers.
  DriveRequest probe() const { return DriveRequest{.url = drive.api_base + "/files/probe"}; }
  // Each attempt's body is decoded by read_drive_file_wire, so a successful status with a bad body
  // still fails.
  Result<DriveFileWire> get() {
    return send_with_retry<DriveFileWire>(drive, probe(), read_json_body(read_drive_file_wire));
  }
  std::size_t probes() const { return server.requests_to(kProbe).size(); }
  // Returns one entry per recorded probe, in order, with an empty string where no Authorization
  // header was sent.
  std::vector<std::string> bearer_tokens() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests_to(kProbe))
      out.push_back(r.header("Authorization").value_or(""));
    return out;
  }
};

// Builds a Drive-shaped error body. The errors array with a usageLimits reason is added only when
// a reason is given.
std::string error_json(int code, const std::string& message, const std::string& reason = "") {
  nlohmann::json error = {{"code", code}, {"message", message}};
  if (!reason.empty()) error["errors"] = {{{"domain", "usageLimits"}, {"reason", reason}}};
  return nlohmann::json{{"error", error}}.dump();
}

// Wait i must lie between 350 ms·2^i and 249 ms above it. For example, five waits start at 350,
// 700, 1400, 2800 and 5600 ms, and wait 2 may be 1400 to 1649 ms.
void expect_waits_in_ranges(const std::vector<std::chrono::nanoseconds>& sleeps, std::size_t n) {
  ASSERT_EQ(sleeps.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    auto low = std::chrono::milliseconds(350LL << i);
    EXPECT_GE(sleeps[i], low) << i;
    EXPECT_LE(sleeps[i], low + 249ms) << i;
  }
}

// The fake token source hands out access-0 first.
TEST(DriveRequestTest, SuccessSendsBearerToken) {
  ProbeFixture f;
  auto file = f.get();
  ASSERT_TRUE(file) << file.error().debug_string();
  EXPECT_EQ(file->name, "Probe.txt");
  EXPECT_EQ(f.bearer_tokens(), std::vector<std::string>{"Bearer access-0"});
}

TEST(DriveRequestTest, QueryPairsHeadersAndJsonBody) {
  ProbeFixture f;
  f.server.route("POST", "/drive/v3/files", [](testing::Call& call, httplib::Response& res) {
    res.status = 200;
    (void)call;
    res.set_content(R"({"id":"new","name":"x"})", "application/json");
  });
  // The url already has a query, so the pairs are appended after '&' and form-encoded: spaces
  // become '+', and '=' and quotes are percent-escaped.
  DriveRequest request{.method = "POST",
                       .url = f.drive.api_base + "/files?fields=id,name",
                       .query = {{"q", "name = 'a b'"}, {"supportsAllDrives", "true"}},
                       .headers = {{"X-Goog-Drive-Resource-Keys", "id/key"}},
                       .json_body = nlohmann::json{{"name", "x"}, {"mimeType", "m"}}};
  auto file =
      send_with_retry<DriveFileWire>(f.drive, request, read_json_body(read_drive_file_wire));
  ASSERT_TRUE(file) << file.error().debug_string();
  auto recorded = f.server.requests_to("/drive/v3/files");
  ASSERT_EQ(recorded.size(), 1u);
  // Percent escapes may come in either letter case.
  std::string target = recorded[0].target;
  for (auto& ch : target) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The comparison works on lowercased text, so this expectation is written in lowercase as well.
  EXPECT_EQ(target, "/drive/v3/files?fields=id,name&q=name+%3d+%27a+b%27&supportsalldrives=true");
  EXPECT_EQ(recorded[0].header("X-Goog-Drive-Resource-Keys"), "id/key");
  EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
  // nlohmann::json keeps object keys sorted, so mimeType is written before name.
  EXPECT_EQ(recorded[0].body, R"({"mimeType":"m","name":"x"})");
}

// A stale token draws a 401. The client fetches access-1 once and resends at once, with no
// back-off sleep.
TEST(DriveRequestTest, UnauthorizedRefreshesOnceWithoutWaiting) {
  ProbeFixture f;
  f.oauth.mark_stale("access-0");
  auto file = f.get();
  ASSERT_TRUE(file) << file.error().debug_string();
  EXPECT_EQ(f.bearer_tokens(), (std::vector<std::string>{"Bearer access-0", "Bearer access-1"}));
  EXPECT_EQ(f.oauth.token_requests().size(), 1u);
  EXPECT_TRUE(f.clock->sleeps().empty());
}

// The second 401 is not refreshed again. The error carries the status and the message from the
// last body.
TEST(DriveRequestTest, SecondUnauthorizedEndsTheCall) {
  ProbeFixture f;
  f.server.script("GET", kProbe,
                  {Fault::respond(401, error_json(401, "Invalid Credentials")),
                   Fault::respond(401, error_json(401, "Still invalid"))});
  auto file = f.get();
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().status(), 401);
  EXPECT_EQ(file.error().text(), "Still invalid");
  EXPECT_EQ(f.probes(), 2u);
  EXPECT_EQ(f.oauth.token_requests().size(), 1u);
}

// Six attempts are made with five waits between them. An empty error body leaves the text "HTTP
// 503".
TEST(DriveRequestTest, SixUnavailableAnswersWaitFiveTimes) {
  ProbeFixture f;
  f.server.script("GET", kProbe, std::vector<Fault>(6, Fault::respond(503, "")));
  auto file = f.get();
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().is(AppError::Kind::DriveApi));
  EXPECT_EQ(file.error().status(), 503);
  EXPECT_EQ(file.error().text(), "HTTP 503");
  EXPECT_EQ(f.probes(), 6u);
  expect_waits_in_ranges(f.clock->sleeps(), 5);
}

// After five 503s the sixth attempt is the last, so its 401 is returned without fetching a new
// token.
TEST(DriveRequestTest, UnauthorizedOnTheLastAttemptIsNotRefreshed) {
  ProbeFixture f;
  std::vector<Fault> faults(5, Fault::respond(503, ""));
  faults.push_back(Fault::respond(401, error_json(401, "Invalid Credentials")));
  f.server.script("GET", kProbe, faults);
  auto file = f.get();
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().status(), 401);
  EXPECT_EQ(f.oauth.token_requests().size(), 0u);
  EXPECT_EQ(f.probes(), 6u);
}

// One fault is scripted, and then the route answers normally. A retried case therefore succeeds on
// the second probe after one sleep, and a case that is not retried fails with its own status. A
// 403 is retried only when its reason or whole message names a rate limit; prose about too many
// requests does not count.
TEST(DriveRequestTest, RetryDecisionsByAnswer) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool retried;
  };
  const Case cases[] = {
      {"403 with a rate-limit reason", 403, error_json(403, "Quota exceeded.", "rateLimitExceeded"),
       true},
      {"403 with the user reason", 403, error_json(403, "Slow down.", "userRateLimitExceeded"),
       true},
      {"403 naming the limit in its message", 403, error_json(403, "userRateLimitExceeded"), true},
      {"403 in prose", 403, error_json(403, "You have made too many requests, slow down."), false},
      {"403 forbidden", 403, error_json(403, "Forbidden", "insufficientPermissions"), false},
      {"501", 501, "", false},
      {"500 with empty body", 500, "", true},
      {"502", 502, "", true},
      {"504", 504, "", true},
      {"429", 429, "", true},
      {"404", 404, error_json(404, "File not found"), false},
  };
  for (const auto& c : cases) {
    ProbeFixture f;
    f.server.script("GET", kProbe, Fault::respond(c.status, c.body));
    auto file = f.get();
    EXPECT_EQ(file.has_value(), c.retried) << c.what;
    EXPECT_EQ(f.probes(), c.retried ? 2u : 1u) << c.what;
    EXPECT_EQ(f.clock->sleeps().size(), c.retried ? 1u : 0u) << c.what;
    if (!c.retried) {
      EXPECT_EQ(file.error().status(), c.status) << c.what;
    }
  }
}

// A 200 whose body lacks name is a Decode error carrying a single cause. It is sent only once.
TEST(DriveRequestTest, UndecodableSuccessIsNotRetried) {
  ProbeFixture f;
  f.server.script("GET", kProbe, Fault::respond(200, R"({"id":"x"})"));
  auto file = f.get();
  ASSERT_FALSE(file);
  ASSERT_NE(file.error().http_error(), nullptr);
  EXPECT_EQ(file.error().http_error()->kind, HttpErrorKind::Decode);
  ASSERT_EQ(file.error().http_error()->causes.size(), 1u);
  EXPECT_THAT(file.error().http_error()->causes[0], ::testing::StartsWith("missing field `name`"));
  EXPECT_EQ(f.probes(), 1u);
}

// A connection closed before the response head counts as retryable, and the one wait falls in the
// first range.
TEST(DriveRequestTest, ConnectionClosedBeforeAnswerIsRetried) {
  ProbeFixture f;
  f.server.script("GET", kProbe, Fault::close_before_head());
  auto file = f.get();
  ASSERT_TRUE(file) << file.error().debug_string();
  EXPECT_EQ(f.probes(), 2u);
  expect_waits_in_ranges(f.clock->sleeps(), 1);
}

// Port 0 in the zeroed address lets the system pick a free port, and getsockname reads it back.
int refused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound, never listened: the port now refuses connections
  return ntohs(addr.sin_port);
}

// Connect errors are retried like 5xx answers: five waits mean six attempts.
TEST(DriveRequestTest, RefusedPortIsTriedSixTimes) {
  ProbeFixture f;
  DriveRequest request{.url = "http://127.0.0.1:" + std::to_string(refused_port()) + "/drive/v3/x"};
  auto file =
      send_with_retry<DriveFileWire>(f.drive, request, read_json_body(read_drive_file_wire));
  ASSERT_FALSE(file);
  ASSERT_NE(file.error().http_error(), nullptr);
  EXPECT_EQ(file.error().http_error()->kind, HttpErrorKind::Connect);
  expect_waits_in_ranges(f.clock->sleeps(), 5);
}

// A url that cannot be parsed still yields an HTTP error, but is_retryable_error refuses it, so
// nothing waits.
TEST(DriveRequestTest, UnparsableUrlIsNotRetried) {
  ProbeFixture f;
  auto sent = send_drive_request(f.drive, DriveRequest{.url = "not a url"});
  ASSERT_FALSE(sent);
  ASSERT_NE(sent.error().http_error(), nullptr);
  EXPECT_FALSE(is_retryable_error(sent.error()));
  EXPECT_TRUE(f.clock->sleeps().empty());
}

// With no signed-in account, obtaining the token fails first, so no probe reaches the server.
TEST(DriveRequestTest, TokenFailureSendsNothing) {
  ProbeFixture f(DriveFixtureOptions{.signed_in = false});
  auto file = f.get();
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text(), "Bạn chưa đăng nhập tài khoản Google Drive.");
  EXPECT_EQ(f.probes(), 0u);
}

// The attempt returns 401 without touching the network, which isolates the token-store rules.
TEST(DriveRequestTest, UnauthorizedWithoutTokenStore) {
  ProbeFixture f;
  DriveClient bare = share_drive_client(f.drive);
  bare.tokens.reset();
  int calls = 0;
  DriveAttempt<int> attempt = [&](const std::string&, std::stop_token) -> DriveResult<int> {
    ++calls;
    return std::unexpected(DriveFailure(AppError::drive_api(401, "x")));
  };
  // Without a store there is no token to start with either.
  auto r = send_with_retry<int>(bare, attempt);
  ASSERT_FALSE(r);
  // Without a store no first token can be obtained, so the attempt is never run.
  EXPECT_EQ(calls, 0);

  // With a token obtained elsewhere the 401 rule answers the fixed text.
  DriveClient with_store = share_drive_client(f.drive);
  int seen = 0;
  DriveAttempt<int> drop_store = [&](const std::string&, std::stop_token) -> DriveResult<int> {
    ++seen;
    with_store.tokens.reset();
    return std::unexpected(DriveFailure(AppError::drive_api(401, "x")));
  };
  // The store is dropped during the first attempt, so the 401 cannot be refreshed. The fixed text
  // replaces the body's "x" and no second attempt is made.
  auto r2 = send_with_retry<int>(with_store, drop_store);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().text(), "Token không hợp lệ (401).");
  EXPECT_EQ(seen, 1);
}

// The hook requests stop as soon as a back-off sleep starts. That sleep is not recorded, and the
// call ends as Cancelled after one probe.
TEST(DriveRequestTest, StopDuringBackOffEndsAtOnce) {
  ProbeFixture f;
  f.server.script("GET", kProbe, std::vector<Fault>(6, Fault::respond(503, "")));
  std::stop_source stop;
  f.clock->on_sleep([&] { stop.request_stop(); });
  auto file = send_with_retry<DriveFileWire>(
      f.drive, f.probe(), read_json_body(read_drive_file_wire), stop.get_token());
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().is(AppError::Kind::Cancelled));
  EXPECT_EQ(f.probes(), 1u);
  EXPECT_TRUE(f.clock->sleeps().empty());
}

// The stalled server never answers, so only the stop token can end the request. The jthread is
// joined when it goes out of scope.
TEST(DriveRequestTest, StopDuringRequestEndsAtOnce) {
  ProbeFixture f;
  f.server.script("GET", kProbe, Fault::stall_before_head());
  std::stop_source stop;
  // Stop once the server holds the request, however slowly it got there.
  std::jthread stopper([&] {
    while (f.probes() == 0) std::this_thread::sleep_for(5ms);
    stop.request_stop();
  });
  auto file = send_with_retry<DriveFileWire>(
      f.drive, f.probe(), read_json_body(read_drive_file_wire), stop.get_token());
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().is(AppError::Kind::Cancelled));
  EXPECT_EQ(f.probes(), 1u);
}

// A token that is already stopped makes the call return Cancelled before anything is sent.
TEST(DriveRequestTest, StoppedBeforeStartSendsNothing) {
  ProbeFixture f;
  std::stop_source stop;
  stop.request_stop();
  auto sent = send_drive_request(f.drive, f.probe(), stop.get_token());
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().is(AppError::Kind::Cancelled));
  EXPECT_EQ(f.server.requests().size(), 0u);
}

// Each message starts with the fixed prefix and the status. A Drive-shaped error body supplies
// error.message, even when it is empty. Other bodies are quoted as they are, and an empty body
// becomes "HTTP 404".
TEST(DriveRequestTest, ErrorBodyShapesReachTheCaller) {
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {error_json(404, "File not found: abc."), "File not found: abc."},
      {R"({"error":{"message":""}})", ""},
      {R"({"error":"not an object"})", R"({"error":"not an object"})"},
      {"plain text", "plain text"},
      {"", "HTTP 404"},
  };
  for (const auto& c : cases) {
    ProbeFixture f;
    f.server.script("GET", kProbe, Fault::respond(404, c.body));
    auto file = f.get();
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "Lỗi Google Drive API (404): " + c.message);
  }
}

}  // namespace
}  // namespace tessavon

namespace tessavon {
namespace {

// A 429 or a rate-limit 403 notes the account with an end time equal to the clock before the call
// plus the sleep in milliseconds. waiting(t) lists only the waits still running after t, so at
// exactly the end time the list is empty. A 503 is retried but not noted.
TEST(DriveRequestTest, RateLimitWaitsAreNotedForTheAccountUntilTheyEnd) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool noted;
  };
  const Case cases[] = {
      {"429", 429, "", true},
      {"403 rateLimitExceeded", 403, error_json(403, "Quota.", "rateLimitExceeded"), true},
      {"403 userRateLimitExceeded", 403, error_json(403, "Slow.", "userRateLimitExceeded"), true},
      {"503 is retried but is not Google slowing down", 503, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeFixture f(DriveFixtureOptions{.account = "an@example.com"});
    f.server.script("GET", kProbe, Fault::respond(c.status, c.body));
    const std::int64_t before = f.clock->unix_millis();
    ASSERT_TRUE(f.get().has_value());
    ASSERT_EQ(f.clock->sleeps().size(), 1u);
    const auto waiting = f.drive.rate_limits->waiting(before);
    if (!c.noted) {
      EXPECT_TRUE(waiting.empty());
      continue;
    }
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting.begin()->first, "an@example.com");
    const auto wait_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(f.clock->sleeps()[0]).count();
    EXPECT_EQ(waiting.begin()->second, before + wait_ms);
    // Once the wait is over the account is no longer shown as slowed down.
    EXPECT_TRUE(f.drive.rate_limits->waiting(before + wait_ms).empty());
  }
}

// After six rate-limit 403s, the final error keeps Drive's message and reason. is_drive_limit
// matches on that reason, so the user rate-limit reason matches and the storage-quota reason does
// not.
TEST(DriveRequestTest, TheLastErrorKeepsDrivesReason) {
  ProbeFixture f;
  f.server.script(
      "GET", kProbe,
      std::vector<Fault>(6, Fault::respond(403, error_json(403, "User rate limit exceeded.",
                                                           "userRateLimitExceeded"))));
  auto file = f.get();
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text(), "User rate limit exceeded.");
  EXPECT_EQ(file.error().reason(), "userRateLimitExceeded");
  EXPECT_TRUE(is_drive_limit(file.error(), kReasonUserRateLimit));
  EXPECT_FALSE(is_drive_limit(file.error(), kReasonStorageQuota));
}

}  // namespace
}  // namespace tessavon
