/*
 * Checks that the local paths a command names lie inside the folders given at start-up, before the
 * command runs. The constructor resolves each root once to its canonical form and leaves out any
 * that is not a folder. `inside` resolves the given path the same way and compares it with each
 * root part by part. `check` uses `inside` for the path arguments the table below lists, with
 * separate handling for `reveal_in_folder` and `update_settings`.
 */
#include "lib/local_path_gate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/logging.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kLogTarget = "tessavon_lib::web";

// One row per method and argument; a method may have several rows (`compress_and_enqueue_upload`
// has two), and `check` tests every row that matches.
struct PathArgument {
  std::string_view method;
  std::string_view key;
  bool list = false;      // an array of paths
  bool optional = false;  // absent or null is allowed (the command's own default)
};

// Every command argument that names a path on this machine.
constexpr PathArgument kPathArguments[] = {
    {"list_local_files", "path", false, true},
    {"create_local_folder", "parentPath"},
    {"get_local_image_preview", "path"},
    {"enqueue_uploads", "paths", true},
    {"compress_and_enqueue_upload", "paths", true},
    {"compress_and_enqueue_upload", "localDir", false, true},
    {"sync_local_folder_to_drive", "localDir"},
    {"enqueue_downloads", "targetDir", false, true},
    {"enqueue_download_from_links", "targetDir", false, true},
};

std::string outside_text(std::string_view path) {
  return fmt::format(
      "Dữ liệu đầu vào không hợp lệ: đường dẫn {} nằm ngoài các thư mục máy chủ cho phép "
      "(--upload-root)",
      path);
}

// Compares whole path parts, not characters: the root /srv/up and the path /srv/upload differ at
// "up" against "upload", so the answer is false. A path equal to its root counts as inside.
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
    // Roots are canonical so they compare with the resolved paths `inside` makes; if every root is
    // left out, `roots_` is empty and `inside` refuses every path.
    if (ec || !std::filesystem::is_directory(canonical, ec)) {
      log_warn(kLogTarget, "upload root {} is not a folder; left out", root.string());
      continue;
    }
    roots_.push_back(std::move(canonical));
  }
}

bool LocalPathGate::inside(std::string_view path) const {
  // A path with an embedded NUL is refused before any filesystem call sees it.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path given(path);
  // A relative path would resolve against the process's working folder, so only absolute paths are
  // accepted.
  if (!given.is_absolute()) return false;
  std::error_code ec;
  // Resolves links in the part that exists and normalises the rest, so a folder not yet created
  // can be checked and a ".." anywhere is collapsed first.
  const auto resolved = std::filesystem::weakly_canonical(given, ec);
  if (ec) return false;
  return std::ranges::any_of(roots_, [&](const auto& root) { return within(resolved, root); });
}

std::optional<std::string> LocalPathGate::check(
    std::string_view method, nlohmann::json& params,
    const std::optional<std::string>& current_download_dir) const {
  if (method == "reveal_in_folder")
    return "Dữ liệu đầu vào không hợp lệ: không mở được thư mục trên máy chủ từ trình duyệt";
  if (method == "update_settings") {
    auto settings = params.find("settings");
    if (settings == params.end() || !settings->is_object())
      return "Dữ liệu đầu vào không hợp lệ: `settings` phải là một đối tượng";
    auto dir = settings->find("downloadDir");
    // An argument without a string `downloadDir` changes no folder, so the gate has nothing to
    // refuse.
    if (dir == settings->end() || !dir->is_string()) return std::nullopt;
    const std::string wanted = dir->get<std::string>();
    // Keeping the current folder is allowed even outside the roots, so saving other settings never
    // fails because of it.
    if (current_download_dir && wanted == *current_download_dir) return std::nullopt;
    if (!inside(wanted)) return outside_text(wanted);
    return std::nullopt;
  }
  for (const PathArgument& arg : kPathArguments) {
    if (arg.method != method) continue;
    auto value = params.find(std::string(arg.key));
    if (value == params.end() || value->is_null()) {
      // A missing folder for `list_local_files` becomes the first root instead of the command's
      // own default; with no roots the call is refused.
      if (arg.method == "list_local_files") {
        if (roots_.empty()) return outside_text("(thư mục nhà)");
        params[std::string(arg.key)] = roots_.front().string();
      }
      continue;  // the command itself says what a missing argument means
    }
    if (arg.list) {
      // A non-array value is left for the command to reject; non-string items in an array are
      // skipped the same way.
      if (!value->is_array()) continue;  // the command refuses it
      for (const auto& item : *value)
        if (item.is_string() && !inside(item.get<std::string>()))
          return outside_text(item.get<std::string>());
    } else if (value->is_string() && !inside(value->get<std::string>())) {
      return outside_text(value->get<std::string>());
    }
  }
  return std::nullopt;
}

}  // namespace tessavon
