// How Drive's error answers become errors, and which failures are worth
// another attempt.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tessavon {

// The failure of one attempt. Besides the error it keeps the machine-readable
// reasons of a Drive error answer ("error.errors[].reason"): Drive reports
// rate limiting on 403 through them, while its message is prose.
struct DriveFailure {
  AppError error;
  std::vector<std::string> reasons;

  DriveFailure(AppError e) : error(std::move(e)) {}  // NOLINT: implicit on purpose
  DriveFailure(AppError e, std::vector<std::string> r)
      : error(std::move(e)), reasons(std::move(r)) {}

  // The error with the first reason attached (AppError::reason), as a call
  // returns it once it stops trying.
  AppError into_error() &&;
};

// Drive's reasons for the limits that are states rather than failures.
inline constexpr std::string_view kReasonUserRateLimit = "userRateLimitExceeded";
inline constexpr std::string_view kReasonRateLimit = "rateLimitExceeded";
inline constexpr std::string_view kReasonStorageQuota = "storageQuotaExceeded";
inline constexpr std::string_view kReasonDownloadQuota = "downloadQuotaExceeded";
// A shared drive holds as many items as Drive allows (400,000).
inline constexpr std::string_view kReasonSharedDriveItemLimit = "teamDriveFileLimitExceeded";
// files.export refuses documents past its size limit; their export links do not.
inline constexpr std::string_view kReasonExportSizeLimit = "exportSizeLimitExceeded";

// Whether the error is Drive's 403 or 429 with one of the reasons `wanted`,
// named in its reason or, for answers without one, in its message.
bool is_drive_limit(const AppError& error, std::string_view wanted);
// A rate limit: 429, or 403 with rateLimitExceeded or userRateLimitExceeded.
bool is_rate_limited(const DriveFailure& failure);

// Drive's answer to one attempt, or the failure of that attempt.
template <typename T>
using DriveResult = std::expected<T, DriveFailure>;

// How much of an answer body an error text may quote. An error message is
// stored with its task and sent with every event, and a proxy's error page
// can be megabytes long.
inline constexpr std::size_t kBodyExcerptLimit = 1024;

// At most kBodyExcerptLimit bytes of `text`, cut at a character boundary,
// with "…" when something was cut.
std::string body_excerpt(std::string_view text);

// The DriveApi error of a non-2xx answer from its status and raw body:
// error.message when the body is an object whose "error" is an object with a
// string "message" (also an empty one); else the body text (invalid UTF-8
// replaced by U+FFFD) when not empty; else "HTTP {status}". Either text is
// quoted through body_excerpt.
DriveFailure drive_error_from_body(std::uint16_t status, std::string_view body);

// Whether the request procedure tries again after this error:
// DriveApi 408, 429, 500, 502, 503, 504, and 403 when the message names a
// rate limit; Http time-outs, connect failures, and failures to send the
// request or to stream a body. Nothing else.
bool is_retryable_error(const AppError& error);

// As above, and also a 403 whose reasons name a rate limit.
bool is_retryable_failure(const DriveFailure& failure);

// The wait after the failed attempt `attempt` (0 to 4): 350 ms shifted left by
// the attempt, plus `random` modulo 250 ms.
std::chrono::milliseconds retry_delay(unsigned attempt, std::uint64_t random);

}  // namespace tessavon
