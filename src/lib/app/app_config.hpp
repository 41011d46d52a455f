// The fixed configuration compiled into the program: its identity, its one
// window and the content security policy the page is served under.
#pragma once

#include <string_view>

namespace tessavon {

struct WindowConfig {
  std::string_view label;  // the window is looked up by it
  std::string_view url;    // a path of the embedded assets
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool center = false;  // placed by the window manager
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view short_name;
  std::string_view version;
  std::string_view identifier;  // also names the data folder and the keyring service
  std::string_view description;
  std::string_view icon_name;  // icon theme name of the window and the tray
  WindowConfig main_window;
  // Served with every asset; HTML pages get a script-src directive with the
  // hashes of their scripts added (see assets.hpp).
  std::string_view content_security_policy;
  std::string_view update_endpoint;  // the update manifest
};

// The program's version ("0.2.1"), without building the configuration.
std::string_view app_version();
const AppConfig& app_config();

}  // namespace tessavon
