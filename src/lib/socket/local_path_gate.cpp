/*
 * Confines the local paths a gated caller names to canonical root folders fixed at construction.
 * The constructor canonicalises each root and drops those that fail. inside resolves one absolute
 * path and compares it, component by component, with each root. check walks a command's declared
 * path arguments, record fields and lists and refuses at the first path outside. It fills a
 * missing folder with the first root for picker-style commands, and lets settings fields equal to
 * the current settings pass.
 */
#include "lib/socket/local_path_gate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/logging.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kPathGateLog = "tessavon_lib::web";

std::string outside_text(std::string_view path) {
  return fmt::format(
      "Dữ liệu đầu vào không hợp lệ: đường dẫn {} nằm ngoài các thư mục máy chủ cho phép "
      "(--upload-root)",
      path);
}

// Compares whole components, not characters: with root /srv/up, the path /srv/upload differs at
// "upload" against "up" and is outside, though a string prefix test would accept it; the root
// itself counts as inside.
bool within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the trailing "" of a root ending in '/'
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

LocalPathGate::LocalPathGate(const std::vector<std::filesystem::path>& roots) {
  for (const auto& root : roots) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(root, ec);
    if (ec || !std::filesystem::is_directory(canonical, ec)) {
      log_warn(kPathGateLog, "upload root {} is not a folder; left out", root.string());
      continue;
    }
    roots_.push_back(std::move(canonical));
  }
}

bool LocalPathGate::inside(std::string_view path) const {
  // An empty text or one holding a NUL is refused before any filesystem call.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path given(path);
  // Relative paths are refused rather than resolved against the engine's working directory.
  if (!given.is_absolute()) return false;
  std::error_code ec;
  // Resolves links in the part that exists and ".." lexically in the rest, so a file not yet
  // created under a root can still pass.
  const auto resolved = std::filesystem::weakly_canonical(given, ec);
  if (ec) return false;
  // With no roots kept, every path is refused.
  return std::ranges::any_of(roots_, [&](const auto& root) { return within(resolved, root); });
}

bool LocalPathGate::needs_current_settings(const CommandInfo& command) {
  return std::ranges::any_of(
      command.arguments, [](const ArgumentInfo& arg) { return !arg.local_path_fields.empty(); });
}

std::optional<std::string> LocalPathGate::check(const CommandInfo& command, nlohmann::json& params,
                                                const nlohmann::json& current_settings) const {
  if (command.remote == Remote::Refused)
    return "Dữ liệu đầu vào không hợp lệ: không mở được thư mục trên máy chủ từ trình duyệt";
  auto refused = [&](const nlohmann::json& value) -> std::optional<std::string> {
    if (value.is_string() && !inside(value.get<std::string>()))
      return outside_text(value.get<std::string>());
    return std::nullopt;  // not a text: the command refuses it
  };
  for (const ArgumentInfo& arg : command.arguments) {
    auto value = params.find(arg.key);
    // A JSON null counts as absent, the same as a missing key.
    const bool absent = value == params.end() || value->is_null();
    if (!arg.local_path_fields.empty()) {
      if (absent && arg.optional) continue;
      if (absent || !value->is_object())
        return fmt::format("Dữ liệu đầu vào không hợp lệ: `{}` phải là một đối tượng", arg.key);
      for (const std::string& field : arg.local_path_fields) {
        auto wanted = value->find(field);
        if (wanted == value->end()) continue;
        // A null current_settings is not an object, so every named field is then checked against
        // the roots.
        const bool kept = current_settings.is_object() && current_settings.contains(field) &&
                          current_settings[field] == *wanted;
        if (kept) continue;
        if (auto text = refused(*wanted)) return text;
      }
      continue;
    }
    if (arg.local_path == LocalPath::None) continue;
    if (absent) {
      // Without a folder a listing opens the home folder, which for a
      // remote caller is the first root.
      if (command.remote == Remote::PickerRoots) {
        if (roots_.empty()) return outside_text("(thư mục nhà)");
        // Writes the root into params, so the command runs on that folder rather than on its own
        // default.
        params[arg.key] = roots_.front().string();
      }
      continue;  // the command itself says what a missing argument means
    }
    // Each element is checked in turn; a non-text element passes here and is left to the command.
    if (arg.local_path == LocalPath::List) {
      if (!value->is_array()) continue;  // the command refuses it
      for (const auto& item : *value)
        if (auto text = refused(item)) return text;
    } else if (auto text = refused(*value)) {
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace tessavon
