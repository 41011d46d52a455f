/*
 * Keeps the server-side folder picker inside the gate's roots, before and after the listing
 * command runs. server_folder_call handles the picker's params first: it fills in the first root
 * when no path is given, and it refuses a path that is not a string or lies outside the gate. The
 * listing command's JSON answer then passes through server_folder_listing, which adds the roots
 * and home, ends "up" at a root and drops entries outside the gate. With no roots at all, the call
 * is refused and the listing is passed back unchanged.
 */
#include "lib/socket/server_folders.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/json_value.hpp"
#include "base/json_write.hpp"

namespace tessavon {

namespace {

// Shows a root as a directory entry without touching the disk, so size is 0 and modifiedMs is
// null. A root whose filename part is empty, such as "/", is named by its full path instead.
nlohmann::json root_entry(const std::filesystem::path& root) {
  std::string name = root.filename().string();
  if (name.empty()) name = root.string();
  return {{"name", name},
          {"path", root.string()},
          {"isDir", true},
          {"size", 0},
          {"modifiedMs", nullptr}};
}

bool is_root(const LocalPathGate& gate, const std::string& path) {
  std::error_code ec;
  // Resolves "." and ".." before comparing, so "/srv/up/x/.." matches a root "/srv/up". A path
  // that cannot be resolved counts as no root.
  const auto resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  return std::ranges::any_of(gate.roots(), [&](const auto& root) { return root == resolved; });
}

}  // namespace

std::variant<nlohmann::json, ServerFolderRefusal> server_folder_call(const LocalPathGate& gate,
                                                                     nlohmann::json params) {
  if (gate.roots().empty())
    return ServerFolderRefusal{
        "Máy chủ chưa cho trình duyệt chọn thư mục nào: hãy chạy tessavon daemon với "
        "--upload-root."};
  // A non-object params, such as null or an array, becomes an empty object, so the default path
  // below still applies.
  if (!params.is_object()) params = nlohmann::json::object();
  auto path = params.find("path");
  if (path == params.end() || path->is_null()) {
    // Only "path" is filled in; the other fields the picker sent, such as showHidden or cursor,
    // pass through untouched.
    params["path"] = gate.roots().front().string();
  } else if (!path->is_string()) {
    return ServerFolderRefusal{"Dữ liệu đầu vào không hợp lệ: `path` phải là chuỗi."};
  } else if (!gate.inside(path->get<std::string>())) {
    return ServerFolderRefusal{
        fmt::format("Thư mục {} nằm ngoài các thư mục máy chủ cho trình duyệt chọn.",
                    path->get<std::string>())};
  }
  return params;
}

std::string server_folder_listing(const LocalPathGate& gate, std::string_view listing_json) {
  auto parsed = json::parse_value(listing_json);
  // Text that does not parse as a JSON object is returned verbatim, and so is everything when
  // there are no roots, since there is nothing to add or filter by.
  if (!parsed || !parsed->is_object() || gate.roots().empty()) return std::string(listing_json);
  nlohmann::json listing = std::move(*parsed);

  nlohmann::json roots = nlohmann::json::array();
  for (const auto& root : gate.roots()) roots.push_back(root_entry(root));
  listing["roots"] = std::move(roots);
  listing["homePath"] = gate.roots().front().string();

  const auto current = listing.find("currentPath");
  const auto parent = listing.find("parentPath");
  if (parent != listing.end()) {
    const bool at_root = current != listing.end() && current->is_string() &&
                         is_root(gate, current->get<std::string>());
    // The parent is cleared when the current folder is itself a root, or when the parent is
    // missing, not a string or outside the gate, so "up" never leads out of the roots.
    if (at_root || !parent->is_string() || !gate.inside(parent->get<std::string>()))
      *parent = nullptr;
  }
  if (auto entries = listing.find("entries"); entries != listing.end() && entries->is_array()) {
    nlohmann::json kept = nlohmann::json::array();
    // Each entry is moved into the kept list only if it has a string path the gate accepts;
    // entries without a path are dropped too.
    for (auto& entry : *entries) {
      const auto path = entry.find("path");
      if (path != entry.end() && path->is_string() && gate.inside(path->get<std::string>()))
        kept.push_back(std::move(entry));
    }
    *entries = std::move(kept);
  }
  return dump_json(listing);
}

}  // namespace tessavon
