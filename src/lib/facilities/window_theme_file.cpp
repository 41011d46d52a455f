/*
 * Keeps the theme as a single word in a file. Reading tolerates trailing newlines and spaces and
 * falls back to System for anything else, and writing System removes the file instead.
 */
#include "lib/facilities/window_theme_file.hpp"

#include <string_view>
#include <system_error>

#include "auth/private_file.hpp"
#include "base/read_file.hpp"

namespace tessavon {

namespace {

// Anything longer is not a file this program wrote.
constexpr std::size_t kMostBytes = 16;

}  // namespace

WindowTheme read_window_theme(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  // A missing or unreadable file, or one over 16 bytes, reads as System.
  if (!text || text->size() > kMostBytes) return WindowTheme::System;
  std::string_view value = *text;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  if (value == "dark") return WindowTheme::Dark;
  if (value == "light") return WindowTheme::Light;
  return WindowTheme::System;
}

Status write_window_theme(const std::filesystem::path& file, WindowTheme theme) {
  if (theme == WindowTheme::System) {
    std::error_code ec;
    // With an error_code, removing a file that does not exist sets no error, so resetting to
    // System twice succeeds.
    std::filesystem::remove(file, ec);
    if (ec)
      return fail(AppError::io(
          LibraryError{"the window theme's file could not be removed", {ec.message()}}));
    return {};
  }
  return write_private_file(file, theme == WindowTheme::Dark ? "dark\n" : "light\n");
}

}  // namespace tessavon
