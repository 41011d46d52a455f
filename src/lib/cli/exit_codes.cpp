#include "lib/cli/exit_codes.hpp"

#include <array>
#include <charconv>
#include <string>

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

constexpr auto kExitCodes = std::to_array<ExitCodeRow>({
    {kExitOk, "thành công"},
    {kExitError, "lỗi khác (đọc thông báo trên stderr)"},
    {kExitUsage, "sai cách dùng: lệnh, tùy chọn hay giá trị không hợp lệ"},
    {kExitNotFound, "không tìm thấy thứ được nêu (tác vụ, tệp, tài khoản, cặp đồng bộ, client)"},
    {kExitSignIn, "cần đăng nhập Google (hoặc lưu một sign-in client)"},
    {kExitTemporary, "lỗi tạm thời: mạng, giới hạn của Google; thử lại sau"},
    {kExitNoEngine, "không có dịch vụ nào đang chạy, hoặc nó đã dừng giữa chừng"},
    {kExitTaskFailed, "tác vụ đang chờ bị lỗi hoặc bị hủy"},
    {kExitTimedOut, "hết thời gian chờ (--timeout)"},
    {kExitNoDisplay, "cửa sổ cần một màn hình mà ở đây không có"},
});

}  // namespace

std::span<const ExitCodeRow> exit_code_table() {
  return kExitCodes;
}

std::string exit_codes_help() {
  std::string out = "Mã thoát:\n";
  for (const ExitCodeRow& row : kExitCodes)
    out +=
        "  " + std::to_string(static_cast<int>(row.code)) + "  " + std::string(row.meaning) + "\n";
  return out + "  128+N  " + std::string(kSignalExitMeaning) + "\n";
}

int exit_code_of_error(std::string_view text) {
  // Google's own limits wait out, as a network failure does.
  constexpr std::array kLimitWords = {
      std::string_view("rateLimitExceeded"), std::string_view("RateLimitExceeded"),
      std::string_view("Rate Limit"), std::string_view("rate limit")};
  if (text.starts_with("Lỗi mạng HTTP")) return kExitTemporary;
  // An account that is not signed in is not found, whichever part of the
  // engine says so (switching answers it as a sign-in error).
  if (contains(text, "Không tìm thấy tài khoản")) return kExitNotFound;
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
