/*
 * Reads the file dialog's options and the window theme from the page's JSON into results that
 * carry the display text of an error. It also shapes the dialog's answer and turns dropped URIs
 * into local paths through GLib.
 */
#include "lib/facilities/shell_requests.hpp"

#include <glib.h>

#include "platform/glib_handles.hpp"

namespace tessavon {
namespace {

// A missing or null key gives an empty optional. For T = bool the value must be a JSON boolean,
// and for any other T a string; the error names the option.
template <typename T>
std::expected<std::optional<T>, std::string> optional_field(const nlohmann::json& o,
                                                            const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::optional<T>();
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean())
      return std::unexpected(std::string("option ") + key + " must be true or false");
  } else {
    if (!it->is_string()) return std::unexpected(std::string("option ") + key + " must be a text");
  }
  return std::optional<T>(it->get<T>());
}

}  // namespace

std::expected<DialogRequest, std::string> dialog_request_from_args(const nlohmann::json& args) {
  DialogRequest request;
  // Arguments that are not an object, or that have no options, give all defaults rather than an
  // error.
  if (!args.is_object()) return request;
  auto options = args.find("options");
  if (options == args.end() || options->is_null()) return request;
  if (!options->is_object()) return std::unexpected("the dialog options must be an object");
  auto directory = optional_field<bool>(*options, "directory");
  auto multiple = optional_field<bool>(*options, "multiple");
  auto title = optional_field<std::string>(*options, "title");
  auto path = optional_field<std::string>(*options, "defaultPath");
  // All four options are read before any is judged, and the first failure in the order directory,
  // multiple, title, defaultPath is the one reported. For example, {"multiple": 1, "title": 2}
  // reports multiple.
  for (const auto* e :
       {directory ? nullptr : &directory.error(), multiple ? nullptr : &multiple.error(),
        title ? nullptr : &title.error(), path ? nullptr : &path.error()})
    if (e) return std::unexpected(*e);
  request.directory = directory->value_or(false);
  request.multiple = multiple->value_or(false);
  request.title = title->value_or("");
  // An empty defaultPath is treated as absent.
  if (*path && !(*path)->empty()) request.default_path = **path;
  return request;
}

nlohmann::ordered_json dialog_answer_json(const DialogRequest& request,
                                          const std::optional<std::vector<std::string>>& chosen) {
  // A cancel and an empty choice both answer null. A single choice answers only the first path.
  if (!chosen || chosen->empty()) return nullptr;
  if (!request.multiple) return chosen->front();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& p : *chosen) list.push_back(p);
  return list;
}

std::vector<std::string> local_paths_from_uris(std::span<const std::string> uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    // The scheme is compared without regard to case. g_filename_from_uri hands back the host,
    // which glib::String then frees.
    if (uri.size() < 7 || g_ascii_strncasecmp(uri.c_str(), "file://", 7) != 0) continue;
    gchar* raw_host = nullptr;
    glib::String path(g_filename_from_uri(uri.c_str(), &raw_host, nullptr));
    glib::String host(raw_host);
    if (!path) continue;
    if (host && *host.get() && g_ascii_strcasecmp(host.get(), "localhost") != 0) continue;
    paths.emplace_back(path.get());
  }
  return paths;
}

std::expected<WindowTheme, std::string> window_theme_from_args(const nlohmann::json& args) {
  // Missing arguments or a null value mean System; any other value, including another string, is
  // an error.
  if (!args.is_object()) return WindowTheme::System;
  auto it = args.find("value");
  if (it == args.end() || it->is_null()) return WindowTheme::System;
  if (it->is_string()) {
    if (*it == "light") return WindowTheme::Light;
    if (*it == "dark") return WindowTheme::Dark;
  }
  return std::unexpected("the window theme must be light, dark or null");
}

}  // namespace tessavon
