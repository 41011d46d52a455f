#include "lib/cli/exit_codes.hpp"

#include <array>
#include <charconv>

namespace tessavon::cli {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The HTTP status a Drive error names: "Lỗi Google Drive API (404): ...".
int drive_status(std::string_view text) {
  constexpr std::string_view prefix = "Lỗi Google Drive API (";
  const auto at = text.find(prefix);
  if (at == std::string_view::npos) return 0;
  const char* first = text.data() + at + prefix.size();
  int status = 0;
  std::from_chars(first, text.data() + text.size(), status);
  return status;
}

}  // namespace

int exit_code_of_error(std::string_view text) {
  // Google's own limits wait out, as a network failure does.
  constexpr std::array kLimitWords = {
      std::string_view("rateLimitExceeded"), std::string_view("RateLimitExceeded"),
      std::string_view("Rate Limit"), std::string_view("rate limit")};
  if (text.starts_with("Lỗi mạng HTTP")) return kExitTemporary;
  if (text.starts_with("Lỗi xác thực Google OAuth") || contains(text, "đăng nhập lại") ||
      contains(text, "chưa đăng nhập"))
    return kExitSignIn;
  if (const int status = drive_status(text); status != 0) {
    if (status == 401) return kExitSignIn;
    if (status == 404) return kExitNotFound;
    if (status == 429 || status >= 500) return kExitTemporary;
    for (auto word : kLimitWords)
      if (contains(text, word)) return kExitTemporary;
    return kExitError;
  }
  if (contains(text, "Không tìm thấy")) return kExitNotFound;
  // What a download of an id answers when Drive has nothing there that this
  // account may read (Drive says 404 for both).
  if (contains(text, "Không truy cập được link Google Drive")) return kExitNotFound;
  return kExitError;
}

}  // namespace tessavon::cli
