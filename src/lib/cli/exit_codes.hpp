// The command line's exit codes, the same in docs/command-line.md and in --help.
#pragma once

#include <string_view>

namespace tessavon::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitError = 1,
  kExitUsage = 2,
  kExitNotFound = 3,
  kExitSignIn = 4,
  kExitTemporary = 5,
  kExitNoEngine = 6,
  kExitTaskFailed = 7,
  kExitTimedOut = 8,
};

// The table printed at the end of `tessavon --help`.
inline constexpr std::string_view kExitCodesHelp =
    "Mã thoát: 0 thành công; 1 lỗi khác; 2 sai cách dùng; 3 không tìm thấy;\n"
    "  4 cần đăng nhập; 5 lỗi tạm thời (mạng, giới hạn của Google);\n"
    "  6 không có dịch vụ nào đang chạy; 7 tác vụ đang chờ bị lỗi hoặc bị hủy;\n"
    "  8 hết thời gian chờ.\n";

// The exit code of a command's error text: what kind of failure its prefix
// and status name.
int exit_code_of_error(std::string_view error_text);

}  // namespace tessavon::cli
