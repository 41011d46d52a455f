/*
 * Tests the Drive error helpers. drive_error_from_body turns a status and response body into a
 * DriveFailure, which holds a DriveApi AppError plus any reason strings found in the body.
 * is_retryable_failure and is_retryable_error decide whether a failed call is tried again, and
 * retry_delay gives the wait before the next attempt. is_drive_limit tells whether an error is one
 * named Google limit. into_error moves the failure's first reason onto the AppError that a call
 * returns.
 */
#include "drive_api/drive_error.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(DriveErrorTest, MessageFromBodyShapes) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string message;
  };
  // Only a string error.message is used, even an empty one. An empty body becomes "HTTP <status>".
  // Any other shape, including whitespace, arrays and a non-string message, is quoted as is, with
  // a byte that is not valid UTF-8 replaced by U+FFFD.
  const Case cases[] = {
      {404, R"({"error":{"code":404,"message":"File not found: x."}})", "File not found: x."},
      {500, R"({"error":{"message":""}})", ""},
      {500, "", "HTTP 500"},
      {502, "", "HTTP 502"},
      {400, R"({"error":"invalid_grant"})", R"({"error":"invalid_grant"})"},
      {400, R"({"error":{"message":12}})", R"({"error":{"message":12}})"},
      {503, "Service Unavailable\n", "Service Unavailable\n"},
      {500, "  ", "  "},
      {500, "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {500, "[1,2]", "[1,2]"},
  };
  for (const auto& c : cases) {
    DriveFailure failure = drive_error_from_body(c.status, c.body);
    ASSERT_TRUE(failure.error.is(AppError::Kind::DriveApi));
    EXPECT_EQ(failure.error.status(), c.status);
    EXPECT_EQ(failure.error.text(), c.message) << c.body;
  }
}

TEST(DriveErrorTest, ErrorTextsQuoteAtMostAKibibyteOfTheBody) {
  // A proxy's 10 MiB page, or a 10 MiB message, would be stored with the
  // task and sent with every event.
  const std::string page = "<html>" + std::string(10 * 1024 * 1024, 'p') + "</html>";
  DriveFailure failure = drive_error_from_body(502, page);
  // The limit is 1024 bytes counted from the start: "<html>" takes 6, leaving 1018 'p' before the
  // ellipsis.
  EXPECT_EQ(failure.error.text(), "<html>" + std::string(1018, 'p') + "…");

  const std::string long_message = R"({"error":{"message":")" + std::string(5000, 'm') + R"("}})";
  EXPECT_EQ(drive_error_from_body(500, long_message).error.text(), std::string(1024, 'm') + "…");

  // Cut at a character boundary: "ệ" is three bytes.
  std::string vietnamese;
  for (int i = 0; i < 400; ++i) vietnamese += "ệ";
  const std::string cut = drive_error_from_body(500, vietnamese).error.text();
  // 1024 / 3 gives 341 whole characters, or 1023 bytes, and the ellipsis adds 3 more bytes in
  // UTF-8.
  EXPECT_EQ(cut.size(), 1023u + 3u);
  EXPECT_EQ(cut, vietnamese.substr(0, 1023) + "…");

  // A body nested past the reader's depth is quoted as text, not parsed.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Parsing gives up on the depth, so the raw body is quoted and cut like any other text.
  EXPECT_EQ(drive_error_from_body(500, deep).error.text(), std::string(1024, '[') + "…");
}

TEST(DriveErrorTest, ReasonsAreKept) {
  DriveFailure failure = drive_error_from_body(
      403, R"({"error":{"code":403,"message":"Quota exceeded for quota metric.",)"
           R"("errors":[{"domain":"usageLimits","reason":"userRateLimitExceeded"},7]}})");
  EXPECT_EQ(failure.error.text(), "Quota exceeded for quota metric.");
  // The non-object entry 7 is skipped, and only each entry's reason string is kept, not its
  // domain.
  EXPECT_EQ(failure.reasons, std::vector<std::string>{"userRateLimitExceeded"});
}

TEST(DriveErrorTest, RetryDecisions) {
  auto http = [](HttpErrorKind kind, int curl_code = 0) {
    return AppError::http(HttpError{kind, "x", {}, curl_code});
  };
  struct Case {
    DriveFailure failure;
    bool retried;
    const char* what;
  };
  // For a 403, the message must hold rateLimitExceeded or userRateLimitExceeded in that exact
  // case, or the reasons must list either one; reasons on a 404 do not count. Statuses 408, 429,
  // 500, 502, 503 and 504 retry, while 501 does not. Transport kinds retry except Decode and
  // Builder, yet a Decode carrying curl code 28 retries.
  const Case cases[] = {
      {AppError::drive_api(403, "User rate limit: userRateLimitExceeded"), true, "403 user word"},
      {AppError::drive_api(403, "rateLimitExceeded"), true, "403 word"},
      {AppError::drive_api(403, "RATELIMITEXCEEDED"), false, "403 other case"},
      {AppError::drive_api(403, "You are sending requests too fast"), false, "403 prose"},
      {DriveFailure(AppError::drive_api(403, "Too many requests"), {"rateLimitExceeded"}), true,
       "403 reason"},
      {DriveFailure(AppError::drive_api(403, "Too many requests"), {"userRateLimitExceeded"}), true,
       "403 user reason"},
      {DriveFailure(AppError::drive_api(403, "No access"), {"insufficientPermissions"}), false,
       "403 other reason"},
      {DriveFailure(AppError::drive_api(404, "x"), {"rateLimitExceeded"}), false, "404 reason"},
      {AppError::drive_api(408, ""), true, "408"},
      {AppError::drive_api(429, ""), true, "429"},
      {AppError::drive_api(500, ""), true, "500"},
      {AppError::drive_api(501, ""), false, "501"},
      {AppError::drive_api(502, ""), true, "502"},
      {AppError::drive_api(503, ""), true, "503"},
      {AppError::drive_api(504, ""), true, "504"},
      {AppError::drive_api(401, ""), false, "401"},
      {AppError::drive_api(404, ""), false, "404"},
      {AppError::drive_api(400, ""), false, "400"},
      {http(HttpErrorKind::Timeout), true, "timeout"},
      {http(HttpErrorKind::Connect), true, "connect"},
      {http(HttpErrorKind::Request), true, "request"},
      {http(HttpErrorKind::Body), true, "body"},
      {http(HttpErrorKind::Decode), false, "decode"},
      {http(HttpErrorKind::Builder), false, "builder"},
      {http(HttpErrorKind::Decode, 28), true, "decode after a time-out"},
      {AppError::auth("x"), false, "auth"},
      {AppError::invalid_input("x"), false, "invalid input"},
      {AppError::cancelled(), false, "cancelled"},
      {AppError::json("x"), false, "json"},
  };
  for (const auto& c : cases) EXPECT_EQ(is_retryable_failure(c.failure), c.retried) << c.what;
  // Without the reasons only the message counts.
  EXPECT_FALSE(is_retryable_error(AppError::drive_api(403, "Too many requests")));
}

TEST(DriveErrorTest, RetryDelayRanges) {
  // Attempt n waits 350 doubled n times, plus the second argument mod 250; for example, attempt 2
  // with 249 gives 1649, and with 250 gives 1400.
  const std::uint64_t lows[] = {350, 700, 1400, 2800, 5600};
  for (unsigned attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EQ(retry_delay(attempt, 0).count(), lows[attempt]);
    EXPECT_EQ(retry_delay(attempt, 249).count(), lows[attempt] + 249);
    EXPECT_EQ(retry_delay(attempt, 250).count(), lows[attempt]);
    // UINT64_MAX % 250 is 115, so the largest input adds 115 without overflowing.
    EXPECT_EQ(retry_delay(attempt, UINT64_MAX).count(), lows[attempt] + UINT64_MAX % 250);
  }
}

}  // namespace
}  // namespace tessavon

namespace tessavon {
namespace {

// When the error has a reason, only an exact match with the wanted reason counts and the message
// is ignored; without a reason, the message decides. A 403 or 429 can qualify, but a 500 or a
// non-Drive error fails even with the matching reason.
TEST(DriveErrorTest, GooglesLimitsAreToldByReasonOrElseByMessage) {
  struct Case {
    const char* what;
    AppError error;
    std::string_view wanted;
    bool limit;
  };
  const Case cases[] = {
      {"reason", AppError::drive_api(403, "Full.").with_reason("storageQuotaExceeded"),
       kReasonStorageQuota, true},
      {"another reason", AppError::drive_api(403, "Full.").with_reason("storageQuotaExceeded"),
       kReasonDownloadQuota, false},
      {"a reason wins over the message",
       AppError::drive_api(403, "downloadQuotaExceeded").with_reason("forbidden"),
       kReasonDownloadQuota, false},
      {"message without a reason", AppError::drive_api(403, "userRateLimitExceeded"),
       kReasonUserRateLimit, true},
      {"429", AppError::drive_api(429, "x").with_reason("rateLimitExceeded"), kReasonRateLimit,
       true},
      {"other status", AppError::drive_api(500, "x").with_reason("storageQuotaExceeded"),
       kReasonStorageQuota, false},
      {"not Drive", AppError::auth("storageQuotaExceeded"), kReasonStorageQuota, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_drive_limit(c.error, c.wanted), c.limit) << c.what;

  // The failure's first reason travels on the error a call returns.
  DriveFailure failure = drive_error_from_body(
      403, R"({"error":{"code":403,"message":"Full.","errors":[{"reason":"storageQuotaExceeded"},)"
           R"({"reason":"other"}]}})");
  // into_error keeps only the first of the body's two reasons.
  const AppError error = std::move(failure).into_error();
  EXPECT_EQ(error.reason(), "storageQuotaExceeded");
  // The reason travels alongside the error and leaves its message the same as that of a plain
  // drive_api error.
  EXPECT_EQ(error.message(), AppError::drive_api(403, "Full.").message());
}

}  // namespace
}  // namespace tessavon
