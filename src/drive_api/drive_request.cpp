/*
 * Runs every authorised Drive request through one retry loop. send_with_retry wraps either a
 * DriveRequest with a SuccessReader, or a hand-built attempt, into the type-erased attempt of
 * detail::run_attempts. That loop owns the token, the 401 refresh, the backoff and cancellation.
 * send_drive_attempt builds each attempt's request afresh and turns transport failures and non-2xx
 * answers into DriveFailure values.
 */
#include "drive_api/drive_request.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "auth/token_refresh.hpp"
#include "base/logging.hpp"
#include "base/random.hpp"
#include "drive_api/drive_log.hpp"

namespace tessavon {

namespace {

std::uint64_t jitter_source() {
  std::uint8_t bytes[8] = {};
  if (!fill_random(bytes)) return 0;  // the wait stays within its range either way
  std::uint64_t value = 0;
  // The bytes are assembled big-endian into one 64-bit value. If filling fails, 0 makes the wait
  // exactly 350 << attempt.
  for (std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

}  // namespace

namespace detail {

Status run_attempts(
    const DriveClient& client,
    const std::function<DriveResult<void>(const std::string&, std::stop_token)>& attempt,
    std::stop_token stop, const BackoffNote& on_backoff) {
  if (stop.stop_requested()) return fail(AppError::cancelled());
  // The token is fetched once per call and reused by each attempt until a 401 forces a refresh.
  std::string token = TV_TRY(valid_access_token(client, stop));
  bool refreshed = false;
  for (unsigned i = 0; i < kDriveAttempts; ++i) {
    auto result = attempt(token, stop);
    if (result) return {};
    // A stop that arrived during the attempt takes precedence over whatever the failure was.
    if (stop.stop_requested()) return fail(AppError::cancelled());
    DriveFailure failure = std::move(result.error());
    bool last = i + 1 == kDriveAttempts;

    // The refresh happens at most once per call and never after the last attempt. A second 401 is
    // not retryable and is returned as the error.
    if (!last && !refreshed && failure.error.is(AppError::Kind::DriveApi) &&
        failure.error.status() == 401) {
      refreshed = true;
      if (!client.tokens) return fail(AppError::auth(std::string(kUnauthorizedWithoutStoreText)));
      token = TV_TRY(refresh_access_token(*client.tokens, true, stop));
      continue;  // the refresh uses up this attempt; no wait
    }
    if (!last && is_retryable_failure(failure)) {
      const auto delay = retry_delay(i, jitter_source());
      // A request that needed a second try is worth a line: a slow or
      // refusing Drive is otherwise invisible until the last attempt fails.
      log_warn(kDriveApiLogTarget, "Drive request failed ({}); attempt {} of {} in {} ms",
               failure.error.debug_string(), i + 2, kDriveAttempts, delay.count());
      if (is_rate_limited(failure)) {
        // The deadline is the client's current clock time plus this wait. It goes to the account's
        // rate-limit state and to the caller before the sleep.
        const std::int64_t until = client.clock->unix_millis() + delay.count();
        if (client.rate_limits) client.rate_limits->backing_off(active_account(client), until);
        if (on_backoff) on_backoff(until);
      }
      // sleep_for returns false when the stop token fires during the wait.
      if (!client.clock->sleep_for(delay, stop)) return fail(AppError::cancelled());
      continue;
    }
    // Non-retryable failures, and any failure on the sixth attempt, end the call with the first
    // Drive reason attached.
    return fail(std::move(failure).into_error());
  }
  return fail(AppError::cancelled());  // not reached: the last attempt returns above
}

}  // namespace detail

http::Request build_drive_request(const DriveRequest& request, const std::string& token,
                                  std::stop_token stop) {
  http::Request out(request.method, request.url);
  for (const auto& [key, value] : request.query) out.query(key, value);
  out.header("Authorization", "Bearer " + token);
  for (const auto& [name, value] : request.headers) out.header(name, value);
  if (request.json_body) {
    out.header("Content-Type", "application/json");
    // The replace handler substitutes invalid UTF-8 in strings instead of throwing. A json_body
    // takes precedence over a bytes_body when both are set.
    out.body(request.json_body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if (request.bytes_body) {
    out.body(*request.bytes_body);
  }
  if (request.timeout) out.timeout(*request.timeout);
  out.stop_token(std::move(stop));
  return out;
}

AppError decode_error(const std::string& url, std::string cause) {
  return AppError::http(HttpError{HttpErrorKind::Decode,
                                  fmt::format("error decoding response body from {}", url),
                                  {std::move(cause)}});
}

DriveFailure parse_drive_error(const http::Response& response) {
  return drive_error_from_body(static_cast<std::uint16_t>(response.head.status), response.body);
}

DriveResult<http::Response> send_drive_attempt(const DriveClient& client,
                                               const DriveRequest& request,
                                               const std::string& token, std::stop_token stop) {
  // The request's own client, when set, overrides the pool's metadata client.
  const auto& http_client = request.client ? request.client : client.clients.metadata;
  auto response =
      http_client->fetch(build_drive_request(request, token, std::move(stop)), request.max_body);
  if (!response) return std::unexpected(DriveFailure(AppError::http(std::move(response.error()))));
  // Non-2xx answers are parsed from their body, so their status and reasons reach the retry
  // decision.
  if (!response->head.is_success()) return std::unexpected(parse_drive_error(*response));
  return std::move(*response);
}

SuccessReader<http::Response> read_whole_response() {
  return [](http::Response& response) -> std::expected<http::Response, std::string> {
    return std::move(response);
  };
}

Status send_drive_request(const DriveClient& client, const DriveRequest& request,
                          std::stop_token stop) {
  // The body is accepted without being read, so a successful status never turns into a decode
  // failure.
  SuccessReader<bool> ignore = [](http::Response&) -> std::expected<bool, std::string> {
    return true;
  };
  TV_TRY(send_with_retry<bool>(client, request, ignore, std::move(stop)));
  return {};
}

}  // namespace tessavon
