// The one procedure every authorised Drive request follows: the access token
// is obtained once; the request is sent at most six times; the first 401
// forces one token refresh and is tried again at once; retryable failures
// wait 350 ms << attempt plus up to 249 ms of jitter (on the client's clock);
// a stop request ends the call at once, also during a wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_error.hpp"
#include "drive_api/wire_record.hpp"
#include "http_client/client.hpp"
#include "http_client/request.hpp"

namespace tessavon {

inline constexpr unsigned kDriveAttempts = 6;
inline constexpr std::string_view kUnauthorizedWithoutStoreText = "Token không hợp lệ (401).";

// One attempt, given the current access token and the call's stop token. It
// sends its request and reads the answer, and reports a failed attempt as a
// DriveFailure (parse_drive_error for a non-2xx answer).
template <typename T>
using DriveAttempt = std::function<DriveResult<T>(const std::string& token, std::stop_token stop)>;

// Told, before the wait begins, that the call waits out Google's rate limit
// (a 429 or a rate-limit 403) until `until_ms` (ms since 1970-01-01 UTC).
using BackoffNote = std::function<void(std::int64_t until_ms)>;

namespace detail {
Status run_attempts(
    const DriveClient& client,
    const std::function<DriveResult<void>(const std::string&, std::stop_token)>& attempt,
    std::stop_token stop, const BackoffNote& on_backoff = {});
}  // namespace detail

// The general form, for requests that build and send themselves (the transfer
// workers' session and media requests). The result is the last attempt's
// value, or the last attempt's error; Cancelled when `stop` was requested.
// `on_backoff` hears of each wait for a rate limit.
template <typename T>
Result<T> send_with_retry(const DriveClient& client, const DriveAttempt<T>& attempt,
                          std::stop_token stop = {}, const BackoffNote& on_backoff = {}) {
  std::optional<T> value;
  TV_CHECK(detail::run_attempts(
      client,
      [&](const std::string& token, std::stop_token s) -> DriveResult<void> {
        auto r = attempt(token, std::move(s));
        if (!r) return std::unexpected(std::move(r.error()));
        value.emplace(std::move(*r));
        return {};
      },
      std::move(stop), on_backoff));
  return std::move(*value);
}

// A Drive API request, rebuilt for every attempt.
struct DriveRequest {
  std::string method = "GET";
  std::string url;  // absolute; may carry its own literal query
  std::vector<std::pair<std::string, std::string>> query;    // appended, form-encoded
  std::vector<std::pair<std::string, std::string>> headers;  // after Authorization
  std::optional<nlohmann::json> json_body;           // compact, Content-Type application/json
  std::optional<std::string> bytes_body;             // with the caller's own headers
  std::shared_ptr<http::HttpClient> client;          // null: the pool's metadata client
  std::optional<std::chrono::milliseconds> timeout;  // overrides the client's
  std::size_t max_body = http::kDefaultMaxBody;
};

// The request of one attempt: the description with "Authorization: Bearer".
http::Request build_drive_request(const DriveRequest& request, const std::string& token,
                                  std::stop_token stop);

// Reads a successful answer; an error text is a decode failure.
template <typename T>
using SuccessReader = std::function<std::expected<T, std::string>(http::Response& response)>;

// Sends one attempt of a DriveRequest on its client and reads the answer.
DriveResult<http::Response> send_drive_attempt(const DriveClient& client,
                                               const DriveRequest& request,
                                               const std::string& token, std::stop_token stop);

// An Http error of the decode kind: the request URL and the reader's message.
AppError decode_error(const std::string& url, std::string cause);

// The DriveApi error of a non-2xx answer.
DriveFailure parse_drive_error(const http::Response& response);

template <typename T>
Result<T> send_with_retry(const DriveClient& client, const DriveRequest& request,
                          const SuccessReader<T>& reader, std::stop_token stop = {}) {
  DriveAttempt<T> attempt = [&](const std::string& token, std::stop_token s) -> DriveResult<T> {
    auto response = send_drive_attempt(client, request, token, std::move(s));
    if (!response) return std::unexpected(std::move(response.error()));
    auto value = reader(*response);
    if (!value) return std::unexpected(DriveFailure(decode_error(request.url, value.error())));
    return std::move(*value);
  };
  return send_with_retry<T>(client, attempt, std::move(stop));
}

// Reader: the body parsed by a wire-record reader.
template <typename T>
SuccessReader<T> read_json_body(std::expected<T, std::string> (*parse)(std::string_view)) {
  return [parse](http::Response& response) { return parse(response.body); };
}

// Reader: the whole answer, body and headers.
SuccessReader<http::Response> read_whole_response();

// Sends and drops a successful answer's body (only the status counts).
Status send_drive_request(const DriveClient& client, const DriveRequest& request,
                          std::stop_token stop = {});

}  // namespace tessavon
