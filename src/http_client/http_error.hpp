// Failures of the HTTP layer: HttpError values (lib/error.hpp) classified from
// libcurl's result and from whether the response head had arrived.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tessavon::http {

template <typename T>
using HttpResult = std::expected<T, HttpError>;

// What a transfer ended with, as libcurl and our own callbacks saw it.
struct TransferOutcome {
  int curl_code = 0;            // CURLcode
  std::string error_buffer;     // CURLOPT_ERRORBUFFER text, may be empty
  long os_errno = 0;            // CURLINFO_OS_ERRNO
  bool head_received = false;   // the final response head had arrived
  bool cancelled = false;       // the caller's stop token fired
  bool sink_refused = false;    // the body receiver asked to stop
  bool source_failed = false;   // the request body source failed or ended early
  bool body_too_large = false;  // a collected body passed its limit
  bool stalled = false;         // nothing moved for the request's stall window
};

HttpError classify_transfer_error(const TransferOutcome& outcome);

HttpError builder_error(std::string message, std::string cause = {});

// True when the request ended because the caller's stop token fired.
bool was_cancelled(const HttpError& error);

std::string_view kind_name(HttpErrorKind kind);

}  // namespace tessavon::http
