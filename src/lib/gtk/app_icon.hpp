// The program's icon for a run that was never installed: the desktop's icon
// theme knows "com.tessavon.desktop" only after `cmake --install` (or the
// package) put it there, so the window and the tray fall back to a copy of
// the icon compiled into the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/glib_handles.hpp"

namespace tessavon {

// The PNG bytes compiled in (data/icons/256x256.png).
std::string_view embedded_app_icon_png();

// Whether the default icon theme has an icon of that name.
bool icon_theme_has(std::string_view icon_name);

// The compiled-in icon decoded; null when it cannot be (never expected).
glib::Object<GdkPixbuf> embedded_app_icon();

// A private folder holding the compiled-in icon as `<icon_name>.png`, both at
// its top and in a hicolor layout, for the tray: a StatusNotifier host looks
// an icon up by name in the indicator's theme path. Removed when this goes.
class IconFolder {
 public:
  // Empty (no path) when the folder cannot be made.
  explicit IconFolder(std::string_view icon_name);
  ~IconFolder();
  IconFolder(const IconFolder&) = delete;
  IconFolder& operator=(const IconFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tessavon
