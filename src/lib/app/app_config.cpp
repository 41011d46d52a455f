/*
 * Holds the program's fixed configuration, built at compile time. The version and update origin
 * come from build macros, and the build stops with an error if either is missing; both are spliced
 * into string literals, so each must expand to one.
 */
#include "lib/app/app_config.hpp"

#ifndef TESSAVON_VERSION
#error "TESSAVON_VERSION comes from the build"
#endif
#ifndef TESSAVON_UPDATE_ORIGIN
#error "TESSAVON_UPDATE_ORIGIN comes from the build"
#endif

namespace tessavon {

// Returns the macro text directly, so reading the version never touches the static configuration.
std::string_view app_version() {
  return TESSAVON_VERSION;
}

const AppConfig& app_config() {
  // Adjacent literals join at compile time: the update origin ends the connect-src directive and
  // prefixes "/updates/latest.json". The object is constant-initialized, so the returned reference
  // is valid for the whole run.
  static constexpr AppConfig config{
      .product_name = "Tessavon",
      .short_name = "tessavon",
      .version = TESSAVON_VERSION,
      .identifier = "com.tessavon.desktop",
      .description = "Truyền tải tệp tốc độ cao giữa máy tính và Google Drive",
      .icon_name = "com.tessavon.desktop",
      .main_window =
          {
              .label = "main",
              .url = "index.html",
              .title = "Tessavon — Truyền tải Google Drive tốc độ cao",
              .width = 1220,
              .height = 790,
              .min_width = 960,
              .min_height = 620,
          },
      // The IPC origins stay for pages that use a fetch-based channel; this
      // window's channel is a script message handler, which no policy gates.
      .content_security_policy =
          "default-src 'self'; "
          "img-src 'self' data: blob: https://*.googleusercontent.com; "
          "style-src 'self' 'unsafe-inline'; "
          "connect-src ipc: http://ipc.localhost " TESSAVON_UPDATE_ORIGIN,
      .update_endpoint = TESSAVON_UPDATE_ORIGIN "/updates/latest.json",
  };
  return config;
}

}  // namespace tessavon
