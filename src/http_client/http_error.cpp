/*
 * Turns the end of a transfer into an HttpError. classify_transfer_error chooses one kind and
 * message, testing the outcome's own flags before libcurl's code, then appends causes: libcurl's
 * text for its code, the error buffer and the OS error text. builder_error makes the error for a
 * request that could not be built. was_cancelled recognises the cancellation error made here, and
 * kind_name prints a kind.
 */
#include "http_client/http_error.hpp"

#include <cstring>

#include <curl/curl.h>
#include <fmt/format.h>

namespace tessavon::http {

namespace {

// Codes where no usable connection came about: name resolution, TCP or QUIC connect, and TLS
// handshake or certificate failures.
bool is_connect_code(int code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_QUIC_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

// Codes that mean the request itself could not be used, so they share the Builder kind with
// builder_error.
bool is_builder_code(int code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
      return true;
    default:
      return false;
  }
}

}  // namespace

// An empty cause adds nothing, so causes stays empty and curl_code stays 0.
HttpError builder_error(std::string message, std::string cause) {
  HttpError e{HttpErrorKind::Builder, std::move(message), {}, 0};
  if (!cause.empty()) e.causes.push_back(std::move(cause));
  return e;
}

HttpError classify_transfer_error(const TransferOutcome& o) {
  HttpError e;
  e.curl_code = o.curl_code;
  const int code = o.curl_code;

  // Our own reasons come first: libcurl reports them all as a callback abort
  // or a write error, which says nothing about why.
  if (o.cancelled) {
    // A stop after the head arrived counts against the body; before it, against the request.
    e.kind = o.head_received ? HttpErrorKind::Body : HttpErrorKind::Request;
    e.message = "request cancelled";
    // The code is replaced so that was_cancelled can match it together with the message.
    e.curl_code = CURLE_ABORTED_BY_CALLBACK;
  } else if (o.body_too_large) {
    e.kind = HttpErrorKind::Decode;
    e.message = "response body is larger than allowed";
    e.curl_code = CURLE_WRITE_ERROR;
  } else if (o.sink_refused) {
    e.kind = HttpErrorKind::Body;
    e.message = "response body receiver stopped the transfer";
    e.curl_code = CURLE_WRITE_ERROR;
  } else if (o.source_failed) {
    e.kind = HttpErrorKind::Body;
    e.message = "request body source failed";
    e.curl_code = CURLE_READ_ERROR;
  } else if (o.stalled) {
    // A time-out like libcurl's own, for everything that retries on one;
    // libcurl itself saw only a callback's abort.
    e.kind = HttpErrorKind::Timeout;
    e.message = "operation timed out";
    e.curl_code = CURLE_OPERATION_TIMEDOUT;
    e.causes.emplace_back("no data moved for the stall limit");
    // Returns early, so libcurl's text for its callback abort, the error buffer and the OS error
    // are not added; the stall reason is the only cause.
    return e;
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    e.kind = HttpErrorKind::Timeout;
    e.message = "operation timed out";
  } else if (is_connect_code(code)) {
    e.kind = HttpErrorKind::Connect;
    e.message = "could not connect to the server";
  } else if (is_builder_code(code)) {
    e.kind = HttpErrorKind::Builder;
    e.message = "the request could not be built";
  } else if (code == CURLE_BAD_CONTENT_ENCODING) {
    e.kind = HttpErrorKind::Decode;
    e.message = "error decoding the response body";
  } else if (o.head_received) {
    e.kind = HttpErrorKind::Body;
    e.message = "error reading the response body";
  } else {
    e.kind = HttpErrorKind::Request;
    e.message = "error sending the request";
  }

  // `code` is libcurl's own result, not the substitute set above: a cancelled request whose
  // libcurl result was 0 gets no libcurl text.
  if (code != CURLE_OK) e.causes.emplace_back(curl_easy_strerror(static_cast<CURLcode>(code)));
  // The error buffer is skipped when it repeats the last cause word for word.
  if (!o.error_buffer.empty() && (e.causes.empty() || e.causes.back() != o.error_buffer)) {
    e.causes.push_back(o.error_buffer);
  }
  if (o.os_errno != 0) {
    e.causes.push_back(os_error_text(static_cast<int>(o.os_errno)));
  }
  return e;
}

// Code and message are both checked: a callback abort with none of the outcome's flags set keeps
// the same code but gets another message.
bool was_cancelled(const HttpError& error) {
  return error.curl_code == CURLE_ABORTED_BY_CALLBACK && error.message == "request cancelled";
}

std::string_view kind_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Builder:
      return "Builder";
    case HttpErrorKind::Connect:
      return "Connect";
    case HttpErrorKind::Timeout:
      return "Timeout";
    case HttpErrorKind::Request:
      return "Request";
    case HttpErrorKind::Body:
      return "Body";
    case HttpErrorKind::Decode:
      return "Decode";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

}  // namespace tessavon::http
