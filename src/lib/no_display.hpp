// What the window says where it has no display to open: the command line
// when no display is named, the window itself when the one named cannot be
// opened. Both end with the same documented exit code.
#pragma once

#include <cstdlib>
#include <string>

namespace tessavon {

inline constexpr int kNoDisplayExitCode = 9;

// The display the environment names for the window (Wayland's first), or
// null when it names none.
inline const char* named_display() {
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return nullptr;
}

// `named`: the display that could not be opened, or null when none is named.
inline std::string no_display_text(const char* named) {
  std::string text = "tessavon: cửa sổ cần một màn hình (";
  text += named ? std::string("không mở được màn hình ") + named
                : std::string("không có DISPLAY hay WAYLAND_DISPLAY ở đây");
  text +=
      ").\n"
      "  Xem các lệnh dùng được không cần cửa sổ: tessavon --help\n"
      "  Chạy bộ máy truyền tải không có cửa sổ:  tessavon daemon\n";
  return text;
}

}  // namespace tessavon
