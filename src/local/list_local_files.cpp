#include "local/list_local_files.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "platform/dir_stream.hpp"
#include "platform/file_stat.hpp"

namespace tessavon {

namespace {

bool is_folder(const std::filesystem::path& p) {
  auto st = stat_path(p, LinkMode::Follow);
  return st && st->is_dir;
}

LocalFileEntry shortcut(std::string label, const std::filesystem::path& p) {
  return {std::move(label), utf8_lossy(p.string()), 0, std::nullopt, true};
}

std::vector<LocalFileEntry> shortcut_row(const LocalEnv& env) {
  std::vector<LocalFileEntry> roots;
  if (auto home = home_dir(env.folders); home && is_folder(*home))
    roots.push_back(shortcut("Home", *home));
  const std::pair<const char*, UserDir> known[] = {{"Desktop", UserDir::Desktop},
                                                   {"Documents", UserDir::Documents},
                                                   {"Downloads", UserDir::Downloads}};
  for (const auto& [label, which] : known) {
    if (auto dir = user_dir(which, env.folders); dir && is_folder(*dir))
      roots.push_back(shortcut(label, *dir));
  }
  for (auto& volume : list_volumes(env.volumes))
    roots.push_back(shortcut(std::move(volume.label), volume.path));
  return roots;
}

// Reads the folder's items in the order the file system gives them. An item
// that vanished or cannot be read is left out; a failure of the folder
// itself fails the whole listing.
Result<std::vector<LocalFileEntry>> read_entries(const std::string& target, bool show_hidden) {
  auto dir = TV_TRY(DirStream::open(target));
  std::vector<LocalFileEntry> entries;
  for (;;) {
    auto next = TV_TRY(dir.next());
    if (!next) break;
    std::string name = utf8_lossy(*next);
    if (!show_hidden && name.starts_with('.')) continue;
    const std::string raw_path = join_local_path(target, *next);
    auto st = stat_path(raw_path, LinkMode::NoFollow);
    if (!st) continue;
    const bool dir_flag = st->is_dir;  // a link is never listed as a folder
    entries.push_back({std::move(name), utf8_lossy(raw_path), dir_flag ? 0 : st->size,
                       modified_millis(*st), dir_flag});
  }
  return entries;
}

void sort_entries(std::vector<LocalFileEntry>& entries) {
  // The lower-cased names are worked out once per item, not per comparison.
  std::vector<std::pair<std::string, LocalFileEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& e : entries) keyed.emplace_back(utf8::lowercase(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.isDir != b.second.isDir) return a.second.isDir;
    return a.first < b.first;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
}

}  // namespace

std::string join_local_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::optional<std::string> local_parent_path(const std::string& path) {
  std::string text = path;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty() || text == "/") return std::nullopt;
  const auto slash = text.rfind('/');
  if (slash == std::string::npos) return std::string();
  std::string parent = text.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  if (parent.empty()) parent = "/";
  if (parent == text) return std::nullopt;
  return parent;
}

Result<LocalListing> list_local_files(const LocalEnv& env, const std::optional<std::string>& path,
                                      bool show_hidden) {
  const auto home = home_dir(env.folders);
  const std::string home_text = home ? home->string() : std::string(".");
  std::string target = home_text;
  if (path) {
    const std::string_view trimmed = utf8::trim_white_space(*path);
    if (!trimmed.empty()) target = std::string(trimmed);
  }

  auto st = stat_path(target, LinkMode::Follow);
  if (!st) return fail(AppError::invalid_input("Thư mục không tồn tại: " + utf8_lossy(target)));
  if (!st->is_dir)
    return fail(AppError::invalid_input("Đường dẫn không phải là thư mục: " + utf8_lossy(target)));

  LocalListing listing;
  listing.entries = TV_TRY(read_entries(target, show_hidden));
  sort_entries(listing.entries);
  if (auto parent = local_parent_path(target)) listing.parentPath = utf8_lossy(*parent);
  listing.currentPath = utf8_lossy(target);
  listing.homePath = utf8_lossy(home_text);
  listing.roots = shortcut_row(env);
  return listing;
}

}  // namespace tessavon
