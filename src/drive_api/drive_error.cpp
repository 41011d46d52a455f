#include "drive_api/drive_error.hpp"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tessavon {

namespace {

bool is_rate_limit_reason(std::string_view reason) {
  return reason == "rateLimitExceeded" || reason == "userRateLimitExceeded";
}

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

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 1 >= s.size()) return 0;
    unsigned char c1 = b(i + 1);
    bool ok1 = (c == 0xE0)   ? (c1 >= 0xA0 && c1 <= 0xBF)
               : (c == 0xED) ? (c1 >= 0x80 && c1 <= 0x9F)
                             : (c1 & 0xC0) == 0x80;
    if (!ok1) return 0;
    return cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 1 >= s.size()) return 0;
    unsigned char c1 = b(i + 1);
    bool ok1 = (c == 0xF0)   ? (c1 >= 0x90 && c1 <= 0xBF)
               : (c == 0xF4) ? (c1 >= 0x80 && c1 <= 0x8F)
                             : (c1 & 0xC0) == 0x80;
    if (!ok1) return 0;
    if (!cont(i + 2)) return 0;
    return cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// The length of the maximal prefix of a bad sequence at i (at least 1), so
// that each maximal subpart becomes one replacement character.
std::size_t bad_subpart_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t need = (c >= 0xC2 && c <= 0xDF)   ? 2
                     : (c >= 0xE0 && c <= 0xEF) ? 3
                     : (c >= 0xF0 && c <= 0xF4) ? 4
                                                : 1;
  std::size_t k = 1;
  while (k < need && i + k < s.size()) {
    unsigned char n = b(i + k);
    bool ok = (n & 0xC0) == 0x80;
    if (k == 1) {
      if (c == 0xE0) ok = n >= 0xA0 && n <= 0xBF;
      if (c == 0xED) ok = n >= 0x80 && n <= 0x9F;
      if (c == 0xF0) ok = n >= 0x90 && n <= 0xBF;
      if (c == 0xF4) ok = n >= 0x80 && n <= 0x8F;
    }
    if (!ok) break;
    ++k;
  }
  return k;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad_subpart_length(bytes, i);
    }
  }
  return out;
}

DriveFailure drive_error_from_body(std::uint16_t status, std::string_view body) {
  std::string text = utf8_lossy(body);
  std::vector<std::string> reasons;
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_object()) {
    auto error = value.find("error");
    if (error != value.end() && error->is_object()) {
      auto errors = error->find("errors");
      if (errors != error->end() && errors->is_array()) {
        for (const auto& item : *errors) {
          if (!item.is_object()) continue;
          auto reason = item.find("reason");
          if (reason != item.end() && reason->is_string())
            reasons.push_back(reason->get<std::string>());
        }
      }
      auto message = error->find("message");
      if (message != error->end() && message->is_string())
        return {AppError::drive_api(status, message->get<std::string>()), std::move(reasons)};
    }
  }
  if (!text.empty()) return {AppError::drive_api(status, std::move(text)), std::move(reasons)};
  return {AppError::drive_api(status, fmt::format("HTTP {}", status)), std::move(reasons)};
}

bool is_retryable_error(const AppError& error) {
  if (error.is(AppError::Kind::DriveApi)) {
    switch (error.status()) {
      case 403:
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

std::chrono::milliseconds retry_delay(unsigned attempt, std::uint64_t random) {
  return std::chrono::milliseconds((350ULL << attempt) + random % 250);
}

}  // namespace tessavon
