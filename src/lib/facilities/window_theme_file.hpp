// The window's light or dark choice, kept in the data folder so that the
// next start paints its first frame in it: the page's own storage is read
// only once the page runs, seconds after the window shows.
#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "lib/facilities/shell_requests.hpp"

namespace tessavon {

// The choice last written; System when there is none or it cannot be read.
WindowTheme read_window_theme(const std::filesystem::path& file);

// Keeps `theme`; System removes the file (the desktop's choice needs no note).
Status write_window_theme(const std::filesystem::path& file, WindowTheme theme);

}  // namespace tessavon
