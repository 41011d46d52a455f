// The pure parts of the window's facilities, kept apart from GTK so they are
// tested without a display: reading a file-dialog request from the page's
// arguments and writing its answer, turning dropped URIs into local paths,
// and reading a window theme.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessavon {

struct DialogRequest {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
};

// From {"options": {"directory", "multiple", "title", "defaultPath"}}; a
// missing or null option takes its default. The error is the display text.
std::expected<DialogRequest, std::string> dialog_request_from_args(const nlohmann::json& args);

// The answer the page gets: null when cancelled, the one path for a single
// choice, the list of paths for a multiple one.
nlohmann::ordered_json dialog_answer_json(const DialogRequest& request,
                                          const std::optional<std::vector<std::string>>& chosen);

// The local paths of the file:// URIs of a drop, in order; other schemes and
// files on another host are left out.
std::vector<std::string> local_paths_from_uris(std::span<const std::string> uris);

enum class WindowTheme { System, Light, Dark };

// {"value": "light" | "dark" | null}
std::expected<WindowTheme, std::string> window_theme_from_args(const nlohmann::json& args);

}  // namespace tessavon
