/*
 * Turns Drive's non-2xx answers into DriveFailure values and decides which failures are tried
 * again and how long to wait. drive_error_from_body keeps both a readable message and the
 * machine-readable reasons. is_retryable_error looks only at the AppError, so there a 403 counts
 * only when its text names a rate limit; is_retryable_failure and is_rate_limited also consult the
 * reasons. into_error folds the first reason into the AppError, and is_drive_limit then prefers
 * that reason over the text.
 */
#include "drive_api/drive_error.hpp"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_value.hpp"

#include "base/utf8.hpp"

namespace tessavon {

namespace {

bool is_rate_limit_reason(std::string_view reason) {
  return reason == "rateLimitExceeded" || reason == "userRateLimitExceeded";
}

// Both names are searched because the match is case-sensitive: "userRateLimitExceeded" contains
// "RateLimitExceeded", not "rateLimitExceeded".
bool names_rate_limit(std::string_view message) {
  return message.find("rateLimitExceeded") != std::string_view::npos ||
         message.find("userRateLimitExceeded") != std::string_view::npos;
}

// A time-out or a failed connection anywhere in the failure, whatever kind the
// client gave it (a body read can end in a time-out).
bool timed_out_or_unconnected(const HttpError& http) {
  switch (http.curl_code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_QUIC_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string body_excerpt(std::string_view text) {
  return utf8::excerpt(text, kBodyExcerptLimit);
}

DriveFailure drive_error_from_body(std::uint16_t status, std::string_view body) {
  std::string text = utf8_lossy(body);
  std::vector<std::string> reasons;
  auto parsed = json::parse_value(text);
  // Unparseable text becomes a JSON null, which is not an object, so control falls through to
  // quoting the raw text.
  const nlohmann::json value = parsed ? std::move(*parsed) : nlohmann::json();
  if (value.is_object()) {
    auto error = value.find("error");
    if (error != value.end() && error->is_object()) {
      auto errors = error->find("errors");
      if (errors != error->end() && errors->is_array()) {
        for (const auto& item : *errors) {
          // Reasons are gathered even when no usable message follows, so a body with errors[] but
          // no string message still returns them alongside the body text.
          if (!item.is_object()) continue;
          auto reason = item.find("reason");
          if (reason != item.end() && reason->is_string())
            reasons.push_back(reason->get<std::string>());
        }
      }
      auto message = error->find("message");
      if (message != error->end() && message->is_string())
        return {AppError::drive_api(status, body_excerpt(message->get_ref<const std::string&>())),
                std::move(reasons)};
    }
  }
  // After the lossy conversion, a body of invalid bytes is non-empty (it holds replacement
  // characters), so only a truly empty body reaches the "HTTP {status}" fallback.
  if (!text.empty()) return {AppError::drive_api(status, body_excerpt(text)), std::move(reasons)};
  return {AppError::drive_api(status, fmt::format("HTTP {}", status)), std::move(reasons)};
}

bool is_retryable_error(const AppError& error) {
  if (error.is(AppError::Kind::DriveApi)) {
    switch (error.status()) {
      case 403:
        // Only the message is searched here; a 403 whose rate limit appears only in its reasons is
        // retried through is_retryable_failure.
        return names_rate_limit(error.text());
      case 408:
      case 429:
      case 500:
      case 502:
      case 503:
      case 504:
        return true;
      default:
        return false;
    }
  }
  if (const HttpError* http = error.http_error()) {
    switch (http->kind) {
      case HttpErrorKind::Timeout:
      case HttpErrorKind::Connect:
      case HttpErrorKind::Request:
      case HttpErrorKind::Body:
        return true;
      case HttpErrorKind::Builder:
      // These kinds are retried only when the curl code shows a time-out or a failed connection.
      case HttpErrorKind::Decode:
        return timed_out_or_unconnected(*http);
    }
  }
  return false;
}

bool is_retryable_failure(const DriveFailure& failure) {
  if (is_retryable_error(failure.error)) return true;
  return failure.error.is(AppError::Kind::DriveApi) && failure.error.status() == 403 &&
         std::any_of(failure.reasons.begin(), failure.reasons.end(),
                     [](const std::string& r) { return is_rate_limit_reason(r); });
}

AppError DriveFailure::into_error() && {
  // Only DriveApi errors take a reason; other kinds, and failures without reasons, come back
  // unchanged.
  if (reasons.empty() || !error.is(AppError::Kind::DriveApi)) return std::move(error);
  return std::move(error).with_reason(reasons.front());
}

bool is_drive_limit(const AppError& error, std::string_view wanted) {
  if (!error.is(AppError::Kind::DriveApi) || (error.status() != 403 && error.status() != 429))
    return false;
  // An attached reason is compared exactly; only errors without one fall back to a substring
  // search of the message.
  if (!error.reason().empty()) return error.reason() == wanted;
  return error.text().find(wanted) != std::string::npos;
}

bool is_rate_limited(const DriveFailure& failure) {
  if (!failure.error.is(AppError::Kind::DriveApi)) return false;
  if (failure.error.status() == 429) return true;
  if (failure.error.status() != 403) return false;
  return names_rate_limit(failure.error.text()) ||
         std::any_of(failure.reasons.begin(), failure.reasons.end(),
                     [](const std::string& r) { return is_rate_limit_reason(r); });
}

std::chrono::milliseconds retry_delay(unsigned attempt, std::uint64_t random) {
  // Example: attempt 2 with random 1000 waits (350 << 2) + 1000 % 250 = 1400 ms; attempt 0 with
  // random 260 waits 350 + 10 = 360 ms.
  return std::chrono::milliseconds((350ULL << attempt) + random % 250);
}

}  // namespace tessavon
