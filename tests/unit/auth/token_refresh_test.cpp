/*
 * Exercises valid_access_token and refresh_access_token against DriveFixture, which supplies a
 * token store, a fake OAuth endpoint, a clock and a credential store. The fixture starts with
 * access-0 and refresh-0, and each refresh yields the next numbered access token, so the token
 * returned shows how many refreshes ran. Tests cover the 60-second early-refresh window, the form
 * that is sent, and how expires_in and a rotated refresh token reach the store. They also cover a
 * single request shared by concurrent callers, and the error texts for refusals, missing data,
 * time-outs and cancellation.
 */
#include "auth/token_refresh.hpp"

#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/account_text.hpp"
#include "auth/oauth_config.hpp"
#include "support/drive_fixture.hpp"

namespace tessavon {
namespace {

using testing::DriveFixture;
using testing::DriveFixtureOptions;
using testing::Fault;

// The number of requests the fake OAuth endpoint recorded at its token route, used to tell whether
// a refresh was sent.
std::size_t token_requests(const DriveFixture& f) {
  return f.oauth.token_requests().size();
}

TEST(ValidAccessTokenTest, SixtySecondWindow) {
  struct Case {
    std::int64_t expires_in;
    bool refreshed;
  };
  // A token is refreshed once it expires within 60 seconds. With expires_in 61, access-0 is kept
  // and no request is sent; with 60, one request is sent and access-1 comes back.
  const Case cases[] = {{61, false}, {60, true}, {0, true}, {-100, true}, {3600, false}};
  for (const auto& c : cases) {
    DriveFixture f(DriveFixtureOptions{.expires_in = c.expires_in});
    auto token = valid_access_token(f.drive);
    ASSERT_TRUE(token) << token.error().debug_string();
    EXPECT_EQ(*token, c.refreshed ? "access-1" : "access-0") << c.expires_in;
    EXPECT_EQ(token_requests(f), c.refreshed ? 1u : 0u) << c.expires_in;
  }
}

TEST(ValidAccessTokenTest, NotSignedIn) {
  DriveFixture f(DriveFixtureOptions{.signed_in = false});
  auto token = valid_access_token(f.drive);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(),
            "Lỗi xác thực Google OAuth: Bạn chưa đăng nhập tài khoản Google Drive.");
  // When nobody is signed in, the call fails before any HTTP request leaves.
  EXPECT_EQ(f.server.requests().size(), 0u);
}

TEST(RefreshTest, SendsTheRefreshGrantForm) {
  DriveFixture f(DriveFixtureOptions{.expires_in = 10});
  ASSERT_TRUE(valid_access_token(f.drive));
  auto recorded = f.server.requests_to("/token");
  ASSERT_EQ(recorded.size(), 1u);
  // The refresh grant is a urlencoded form carrying the fixture's client id and secret and the
  // stored refresh token, with the fields in this order.
  EXPECT_EQ(recorded[0].body,
            "client_id=test-client-id&client_secret=test-client-secret&refresh_token=refresh-0"
            "&grant_type=refresh_token");
  EXPECT_EQ(recorded[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(RefreshTest, ExpiresInTable) {
  struct Case {
    std::optional<std::int64_t> expires_in;
    std::int64_t lifetime;
  };
  // The same clamping as the stored-token rule, seen through a real refresh: -1 stores now + 60,
  // and a missing expires_in stores now + 3600.
  const Case cases[] = {{3599, 3599},        {61, 61}, {60, 60}, {30, 60}, {0, 60}, {-1, 60},
                        {std::nullopt, 3600}};
  for (const auto& c : cases) {
    // Starting from an expired token means that even with force false each case sends a request
    // and stores a new expires_at.
    DriveFixture f(DriveFixtureOptions{.expires_in = 0});
    f.oauth.set_expires_in(c.expires_in);
    ASSERT_TRUE(refresh_access_token(f.tokens, false));
    auto stored = load_tokens(f.tokens);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->expires_at, f.clock->unix_seconds() + c.lifetime)
        << c.expires_in.value_or(-999);
  }
}

TEST(RefreshTest, RefreshTokenKeptOrReplaced) {
  {
    DriveFixture f(DriveFixtureOptions{.expires_in = 0});
    ASSERT_TRUE(valid_access_token(f.drive));
    EXPECT_EQ(load_tokens(f.tokens)->refresh_token, "refresh-0");
  }
  {
    DriveFixture f(DriveFixtureOptions{.expires_in = 0});
    f.oauth.set_rotate_refresh_token(true);
    ASSERT_TRUE(valid_access_token(f.drive));
    auto stored = load_tokens(f.tokens);
    EXPECT_EQ(stored->refresh_token, "refresh-1");
    // And it is what the store holds, not only the cache.
    set_cached_tokens(f.tokens, std::nullopt);
    EXPECT_EQ(load_tokens(f.tokens)->refresh_token, "refresh-1");
  }
}

TEST(RefreshTest, TokenTypeDefaultsToBearer) {
  // A missing token_type and an explicit null must both be stored as Bearer.
  for (const char* reply : {R"({"access_token":"n1","expires_in":3600})",
                            R"({"access_token":"n1","expires_in":3600,"token_type":null})"}) {
    DriveFixture f(DriveFixtureOptions{.expires_in = 0});
    f.oauth.queue_reply(200, reply);
    ASSERT_EQ(refresh_access_token(f.tokens, false), "n1");
    EXPECT_EQ(load_tokens(f.tokens)->token_type, "Bearer");
  }
}

TEST(RefreshTest, TenConcurrentCallersMakeOneRequest) {
  DriveFixture f(DriveFixtureOptions{.expires_in = 5});
  std::vector<std::string> answers(10);
  {
    // The jthreads join when this vector leaves scope, so every answer is set before the checks
    // below.
    std::vector<std::jthread> callers;
    for (int i = 0; i < 10; ++i) {
      callers.emplace_back([&, i] {
        auto token = valid_access_token(f.drive);
        answers[i] = token ? *token : token.error().debug_string();
      });
    }
  }
  // All ten callers end with access-1, yet only one request went out, so the other nine got the
  // refreshed token without a request of their own.
  EXPECT_EQ(token_requests(f), 1u);
  for (const auto& answer : answers) EXPECT_EQ(answer, "access-1");
}

TEST(RefreshTest, ForceRefreshesAValidToken) {
  DriveFixture f;
  // With force false a still-valid token comes back with no request; with force true even a valid
  // token is refreshed, on every call.
  EXPECT_EQ(refresh_access_token(f.tokens, false), "access-0");
  EXPECT_EQ(token_requests(f), 0u);
  EXPECT_EQ(refresh_access_token(f.tokens, true), "access-1");
  EXPECT_EQ(refresh_access_token(f.tokens, true), "access-2");
  EXPECT_EQ(token_requests(f), 2u);
}

TEST(RefreshTest, ARefusedGrantAsksForANewSignInAndKeepsTokens) {
  DriveFixture f(DriveFixtureOptions{.expires_in = 0});
  const std::string body = R"({"error":"invalid_grant","error_description":"Bad Request"})";
  f.oauth.queue_reply(400, body);
  auto before = load_tokens(f.tokens);
  auto token = valid_access_token(f.drive);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().is(AppError::Kind::Auth));
  // invalid_grant becomes the fixed kDeadGrantText, which is_dead_grant recognises. Both the cache
  // and the store keep the tokens they had before.
  EXPECT_EQ(token.error().text(), std::string(kDeadGrantText));
  EXPECT_TRUE(is_dead_grant(token.error()));
  EXPECT_EQ(load_tokens(f.tokens), before);
  set_cached_tokens(f.tokens, std::nullopt);
  EXPECT_EQ(load_tokens(f.tokens), before);
}

TEST(RefreshTest, SuccessWithoutAccessTokenIsDecodeError) {
  DriveFixture f(DriveFixtureOptions{.expires_in = 0});
  // A 200 reply without access_token is a decode failure, and its first cause names the missing
  // field.
  f.oauth.queue_reply(200, R"({"expires_in":3600})");
  auto token = valid_access_token(f.drive);
  ASSERT_FALSE(token);
  ASSERT_NE(token.error().http_error(), nullptr);
  EXPECT_EQ(token.error().http_error()->kind, HttpErrorKind::Decode);
  EXPECT_THAT(token.error().http_error()->causes.at(0),
              ::testing::StartsWith("missing field `access_token`"));
}

TEST(RefreshTest, NoRefreshTokenOnlyMattersOnceExpired) {
  DriveFixture f(DriveFixtureOptions{.signed_in = false});
  // The token expires 600 seconds from now. After 541 seconds only 59 remain, which is inside the
  // 60-second window, so a refresh is needed and fails because there is no refresh token.
  StoredTokens tokens{"lonely", std::nullopt, f.clock->unix_seconds() + 600, "Bearer"};
  ASSERT_TRUE(save_tokens(f.tokens, tokens));
  EXPECT_EQ(valid_access_token(f.drive), "lonely");
  f.clock->advance(std::chrono::seconds(541));
  auto token = valid_access_token(f.drive);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text(), "Không có refresh token. Vui lòng đăng nhập lại Google Drive.");
}

TEST(RefreshTest, NoOAuthClient) {
  DriveFixture f(DriveFixtureOptions{.expires_in = 0});
  // Removes the saved OAuth client config. A build with a built-in client could still refresh, so
  // the test is skipped there.
  ASSERT_TRUE(kv_delete(f.db, kOAuthConfigKey));
  if (builtin_oauth_client()) GTEST_SKIP() << "this build carries a built-in client";
  auto token = valid_access_token(f.drive);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text(), "Chưa cấu hình Google OAuth Client ID.");
}

TEST(RefreshTest, StalledEndpointIsCutOffByTheTimeOut) {
  DriveFixture f(
      DriveFixtureOptions{.expires_in = 0, .auth_timeout = std::chrono::milliseconds(300)});
  // The endpoint never sends a response head, so only the 300 ms auth time-out can end the call.
  f.server.script("POST", "/token", Fault::stall_before_head());
  auto token = valid_access_token(f.drive);
  ASSERT_FALSE(token);
  ASSERT_NE(token.error().http_error(), nullptr);
  EXPECT_EQ(token.error().http_error()->kind, HttpErrorKind::Timeout);
  // The lock was released: the next caller refreshes (with a time-out that
  // a slow sanitizer build cannot run into).
  f.drive.tokens->auth_timeout = std::chrono::seconds(30);
  EXPECT_EQ(valid_access_token(f.drive), "access-1");
}

TEST(RefreshTest, SavedUnderTheAccountItWasLoadedFor) {
  DriveFixture f(DriveFixtureOptions{.account = "first@example.com", .expires_in = 0});
  // The tokens are loaded for the first account; another becomes active
  // before the refresh saves.
  auto owned = load_owned_tokens(f.tokens);
  ASSERT_EQ(owned->account, "first@example.com");
  f.activate("second@example.com");
  ASSERT_EQ(refresh_access_token(f.tokens, true), "access-1");
  auto first = read_stored_tokens(*f.credentials, token_user_name("first@example.com"),
                                  fallback_token_path(f.tokens.legacy_path, "first@example.com"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->access_token, "access-1");
  // Nothing is written under the account that became active later.
  EXPECT_FALSE(f.credentials->entries().contains(token_user_name("second@example.com")));
}

TEST(RefreshTest, StopEndsTheWaitForTheLock) {
  DriveFixture f(DriveFixtureOptions{.expires_in = 0});
  // Taken here, so the call below has to wait for the lock; the stop already requested ends that
  // wait with Cancelled and no request.
  ASSERT_TRUE(f.tokens.refresh_lock->lock({}));
  std::stop_source stop;
  stop.request_stop();
  auto token = refresh_access_token(f.tokens, false, stop.get_token());
  // Released right after the call, before any ASSERT below could end the test early with the lock
  // still held.
  f.tokens.refresh_lock->unlock();
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().is(AppError::Kind::Cancelled));
  EXPECT_EQ(token_requests(f), 0u);
}

TEST(RefreshTest, ARefusalQuotesOnlyTheEndpointsErrorFields) {
  // An endpoint (or a proxy) that echoes the form it was sent must not put
  // the client secret or the refresh token into an error text.
  DriveFixture f(DriveFixtureOptions{.expires_in = 0});
  f.oauth.queue_reply(400, R"({"error":"invalid_request","echo":"client_secret=s3cret&)"
                           R"(refresh_token=refresh-0"})");
  auto token = valid_access_token(f.drive);
  ASSERT_FALSE(token);
  // Only the endpoint's error field is quoted, and the echoed form with the secret and the refresh
  // token is left out. invalid_request is not treated as a dead grant.
  EXPECT_EQ(token.error().text(), "Làm mới token thất bại (400): invalid_request");
  EXPECT_FALSE(is_dead_grant(token.error()));
  EXPECT_EQ(token.error().text().find("refresh-0"), std::string::npos);
}

TEST(TokenRefusalTextTest, ErrorAndDescriptionAtMostAKibibyteEach) {
  struct Case {
    std::string body;
    std::string text;
  };
  const std::string long_description(10'000, 'd');
  // Non-JSON bodies and non-string fields give an empty text. Each field is cut to 1024 bytes plus
  // an ellipsis, so a 10,000-character description keeps only its first 1024.
  const Case cases[] = {
      {R"({"error":"invalid_grant","error_description":"Bad Request"})",
       "invalid_grant: Bad Request"},
      {R"({"error":"invalid_client"})", "invalid_client"},
      {R"({"error_description":"only this"})", "only this"},
      {"client_secret=s3cret&refresh_token=r", ""},
      {"<html>proxy page</html>", ""},
      {R"({"error":{"nested":"object"}})", ""},
      {R"({"error":"e","error_description":")" + long_description + R"("})",
       "e: " + std::string(1024, 'd') + "…"},
  };
  for (const auto& c : cases) {
    // Labels a failure with the first 60 characters of the body.
    SCOPED_TRACE(c.body.substr(0, 60));
    EXPECT_EQ(token_refusal_text(c.body), c.text);
  }
}

}  // namespace
}  // namespace tessavon
