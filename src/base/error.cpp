/*
 * Builds the display text, the cause and the diagnostic text of an AppError from its kind and
 * payload. Io, Http, Database and Json take their words from the wrapped library or HTTP error.
 * Auth, InvalidInput, DriveApi and Checksum use the string payload. DriveApi also shows its
 * status, and Paused and Cancelled show no payload at all.
 */
#include "base/error.hpp"

#include <fmt/format.h>

#include <cstring>
#include "base/json_write.hpp"

namespace tessavon {

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

AppError AppError::io_errno(int err) {
  return io(LibraryError{os_error_text(err), {}, err});
}

// When the payload is not text, this returns a reference to a static empty string, so the
// reference stays valid after the error is gone.
const std::string& AppError::text() const {
  static const std::string empty;
  const auto* s = std::get_if<std::string>(&payload_);
  return s ? *s : empty;
}

namespace {
// Empty when the payload is plain text.
std::string wrapped_message(const AppError& e) {
  if (const auto* lib = e.library_error()) return lib->message;
  if (const auto* http = e.http_error()) return http->message;
  return {};
}
}  // namespace

// Each kind gets its own Vietnamese prefix. The wrapped kinds take the wrapped error's message,
// and the text kinds take text().
std::string AppError::message() const {
  switch (kind_) {
    case Kind::Io:
      return "Lỗi đọc/ghi tệp: " + wrapped_message(*this);
    case Kind::Http:
      return "Lỗi mạng HTTP: " + wrapped_message(*this);
    case Kind::Database:
      return "Lỗi cơ sở dữ liệu SQLite: " + wrapped_message(*this);
    case Kind::Auth:
      return "Lỗi xác thực Google OAuth: " + text();
    case Kind::DriveApi:
      return fmt::format("Lỗi Google Drive API ({}): {}", status_, text());
    case Kind::Paused:
      return "Đã tạm dừng truyền tải";
    case Kind::Cancelled:
      return "Đã hủy truyền tải";
    case Kind::InvalidInput:
      return "Dữ liệu đầu vào không hợp lệ: " + text();
    case Kind::Json:
      return "Lỗi JSON: " + wrapped_message(*this);
    case Kind::Checksum:
      return "Lỗi kiểm tra tệp: " + text();
  }
  // Reached only for a value outside the listed kinds.
  return {};
}

// Only the kinds that wrap another error have a cause. Every other kind returns nullopt, even when
// it has text.
std::optional<std::string> AppError::cause() const {
  switch (kind_) {
    case Kind::Io:
    case Kind::Http:
    case Kind::Database:
    case Kind::Json:
      return wrapped_message(*this);
    default:
      return std::nullopt;
  }
}

std::string AppError::debug_string() const {
  // Payloads are written as JSON string literals, so quotes and control characters stay escaped on
  // one line: an Auth error with text a"b shows as Auth("a\"b").
  auto quoted = [](const std::string& s) {
    std::string out;
    append_json_string(out, s);
    return out;
  };
  switch (kind_) {
    case Kind::Io:
      return "Io(" + quoted(wrapped_message(*this)) + ")";
    case Kind::Http:
      return "Http(" + quoted(wrapped_message(*this)) + ")";
    case Kind::Database:
      return "Database(" + quoted(wrapped_message(*this)) + ")";
    case Kind::Json:
      return "Json(" + quoted(wrapped_message(*this)) + ")";
    case Kind::Auth:
      return "Auth(" + quoted(text()) + ")";
    case Kind::InvalidInput:
      return "InvalidInput(" + quoted(text()) + ")";
    case Kind::DriveApi:
      // The doubled braces print literal braces, as in DriveApi { status: 404, message: "..." }.
      return fmt::format("DriveApi {{ status: {}, message: {} }}", status_, quoted(text()));
    case Kind::Paused:
      return "Paused";
    case Kind::Cancelled:
      return "Cancelled";
    case Kind::Checksum:
      return "Checksum(" + quoted(text()) + ")";
  }
  return {};
}

}  // namespace tessavon
