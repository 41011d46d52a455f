// What the window says where it has no display to open: the command line
// when no display is named, the window itself when the one named cannot be
// opened. Both end with the same documented exit code.
#pragma once

#include <string>
#include <string_view>

namespace tessavon {

inline constexpr int kNoDisplayExitCode = 9;

// `why` says what is missing, e.g. "không có DISPLAY hay WAYLAND_DISPLAY ở đây".
inline std::string no_display_text(std::string_view why) {
  std::string text = "tessavon: cửa sổ cần một màn hình (";
  text += why;
  text +=
      ").\n"
      "  Xem các lệnh dùng được không cần cửa sổ: tessavon --help\n"
      "  Chạy bộ máy truyền tải không có cửa sổ:  tessavon daemon\n";
  return text;
}

}  // namespace tessavon
