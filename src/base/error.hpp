// The one error type of Tessavon. Every fallible operation returns its value
// or an AppError in a Result; nothing throws across module boundaries.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tessavon {

// An error as a library reported it: its own one-line description and the
// chain of underlying causes, outermost first. `code` keeps the library's
// number (errno for I/O, the extended result code for SQLite) for callers
// that branch on it.
struct LibraryError {
  std::string message;
  std::vector<std::string> causes;
  int code = 0;
};

// How an HTTP exchange failed below the status level. The Drive request
// procedure retries on Connect and Timeout, and on Request/Body failures.
enum class HttpErrorKind {
  Builder,  // the request could not be built (bad URL, bad header value)
  Connect,  // no connection: refused, unresolved, TLS or QUIC handshake failed
  Timeout,  // a connect or overall time-out
  Request,  // the request could not be sent or the response head never arrived
  Body,     // the body stream failed after the head arrived
  Decode,   // the body could not be read to its end or decoded
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Request;
  std::string message;
  std::vector<std::string> causes;  // outermost first
  int curl_code = 0;

  bool is_timeout() const { return kind == HttpErrorKind::Timeout; }
  bool is_connect() const { return kind == HttpErrorKind::Connect; }
};

class AppError {
 public:
  enum class Kind {
    Io,
    Http,
    Database,
    Auth,
    DriveApi,
    Paused,
    Cancelled,
    InvalidInput,
    Json,
    Checksum,
  };

  static AppError io(LibraryError e) { return AppError(Kind::Io, std::move(e)); }
  // From an errno value: the message is os_error_text(err).
  static AppError io_errno(int err);
  static AppError http(HttpError e) { return AppError(Kind::Http, std::move(e)); }
  static AppError database(LibraryError e) { return AppError(Kind::Database, std::move(e)); }
  static AppError json(LibraryError e) { return AppError(Kind::Json, std::move(e)); }
  static AppError json(std::string message) { return json(LibraryError{std::move(message), {}}); }
  static AppError auth(std::string text) { return AppError(Kind::Auth, std::move(text)); }
  static AppError drive_api(std::uint16_t status, std::string message) {
    AppError e(Kind::DriveApi, std::move(message));
    e.status_ = status;
    return e;
  }
  static AppError paused() { return AppError(Kind::Paused, std::string{}); }
  static AppError cancelled() { return AppError(Kind::Cancelled, std::string{}); }
  static AppError invalid_input(std::string text) {
    return AppError(Kind::InvalidInput, std::move(text));
  }
  // The program's own check of a file's digest failed: `text` names the
  // algorithm and both digests. Not Drive's answer, whatever Drive sent.
  static AppError checksum(std::string text) { return AppError(Kind::Checksum, std::move(text)); }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }

  // The display text: the variant's Vietnamese message with its payload.
  std::string message() const;
  // The payload text of Auth, InvalidInput, DriveApi and Checksum (empty
  // otherwise).
  const std::string& text() const;
  // DriveApi's HTTP status (0 otherwise).
  std::uint16_t status() const { return status_; }
  // DriveApi's machine-readable reason ("error.errors[0].reason" of Drive's
  // answer, such as "storageQuotaExceeded"); empty when the answer had none.
  const std::string& reason() const { return reason_; }
  AppError with_reason(std::string reason) && {
    reason_ = std::move(reason);
    return std::move(*this);
  }
  // The wrapped library error of Io, Database and Json; nullptr otherwise.
  const LibraryError* library_error() const { return std::get_if<LibraryError>(&payload_); }
  // The wrapped HTTP client error of Http; nullptr otherwise.
  const HttpError* http_error() const { return std::get_if<HttpError>(&payload_); }
  // The underlying cause's display text: the wrapped error for Io, Http,
  // Database and Json, nothing for the other six.
  std::optional<std::string> cause() const;
  // For diagnostics only: the variant name with its payload.
  std::string debug_string() const;

 private:
  using Payload = std::variant<std::string, LibraryError, HttpError>;
  AppError(Kind k, Payload p) : kind_(k), payload_(std::move(p)) {}

  Kind kind_;
  Payload payload_;
  std::uint16_t status_ = 0;
  std::string reason_;
};

template <typename T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

// The system's text for an errno value with its number, as
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

inline std::unexpected<AppError> fail(AppError e) {
  return std::unexpected<AppError>(std::move(e));
}

}  // namespace tessavon

// Propagation helpers (GNU statement expressions, as g++ and clang accept).
// TV_TRY(expr) yields the value of a Result or returns its error;
// TV_CHECK(expr) does the same for a Status.
#define TV_TRY(expr) TV_TRY_AS_(expr, TV_CONCAT_(tv_try_result_, __COUNTER__))
#define TV_CONCAT_(a, b) TV_CONCAT_INNER_(a, b)
#define TV_CONCAT_INNER_(a, b) a##b
// Each use gets its own name, so one TV_TRY may sit inside another.
#define TV_TRY_AS_(expr, result)                                      \
  ({                                                                  \
    auto&& result = (expr);                                           \
    if (!result) return ::std::unexpected(std::move(result).error()); \
    std::move(result).value();                                        \
  })

#define TV_CHECK(expr)                                                                    \
  do {                                                                                    \
    auto&& tv_check_result_ = (expr);                                                     \
    if (!tv_check_result_) return ::std::unexpected(std::move(tv_check_result_).error()); \
  } while (0)
