#include "local/list_local_files.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/paging.hpp"
#include "base/utf8.hpp"
#include "engine/file_names.hpp"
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

// One visible item as the listing orders it, before its metadata is read.
struct SortedName {
  bool is_dir = false;
  std::string lower;  // the name lower-cased as compare_local_entries does
  std::string raw;    // the name's own bytes
};

bool sorts_before(const SortedName& a, const SortedName& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  if (a.lower != b.lower) return a.lower < b.lower;
  return a.raw < b.raw;
}

// The same lower-casing as utf8::lowercase, without ICU for a plain ASCII
// name (most names, and a folder may hold hundreds of thousands).
std::string sort_lowercase(const std::string& lossy) {
  bool ascii = true;
  for (unsigned char c : lossy) ascii = ascii && c < 0x80;
  return ascii ? ascii_lowercase(lossy) : utf8::lowercase(lossy);
}

SortedName sorted_name(bool is_dir, std::string raw) {
  return {is_dir, sort_lowercase(utf8_lossy(raw)), std::move(raw)};
}

// "d:" or "f:" and the Base64url of the name's bytes, which need not be
// UTF-8.
std::string cursor_of(const SortedName& name) {
  return (name.is_dir ? "d:" : "f:") + base64url_encode(name.raw);
}

std::optional<SortedName> read_cursor(const std::string& text) {
  if (text.size() < 3 || text[1] != ':' || (text[0] != 'd' && text[0] != 'f')) return std::nullopt;
  auto raw = base64url_decode(std::string_view(text).substr(2));
  if (!raw || raw->empty()) return std::nullopt;
  return sorted_name(text[0] == 'd', std::move(*raw));
}

// The folder's visible names with their kind, in no order. An item the
// folder does not type is looked at (without following a link); one that
// vanished meanwhile counts as a file and is left out when its page reads
// it. A failure of the folder itself fails the whole listing.
Result<std::vector<SortedName>> read_names(const std::string& target, bool show_hidden) {
  auto dir = TV_TRY(DirStream::open(target));
  std::vector<SortedName> names;
  for (;;) {
    auto next = TV_TRY(dir.next_entry());
    if (!next) break;
    if (!show_hidden && next->name.starts_with('.')) continue;
    // A download's partial file is the engine's, never one of the person's
    // files to pick, even among hidden ones.
    if (is_partial_file_name(next->name)) continue;
    bool is_dir = next->kind == DirEntryKind::Folder;
    if (next->kind == DirEntryKind::Unknown) {
      auto st = stat_path(join_local_path(target, next->name), LinkMode::NoFollow);
      is_dir = st && st->is_dir;
    }
    names.push_back(sorted_name(is_dir, std::move(next->name)));
  }
  return names;
}

// The page of entries after `after` in the sorted `names`, each read now;
// an item that vanished or cannot be read is left out. Sets the listing's
// entries and cursor.
void read_page(const std::string& target, const std::vector<SortedName>& names,
               const std::optional<SortedName>& after, std::size_t limit, LocalListing& listing) {
  auto from = names.begin();
  if (after) from = std::upper_bound(names.begin(), names.end(), *after, sorts_before);
  const auto rest = static_cast<std::size_t>(names.end() - from);
  const auto page_end = from + static_cast<std::ptrdiff_t>(std::min(limit, rest));

  JsonPageWriter page(limit);
  auto it = from;
  for (; it != page_end; ++it) {
    const std::string raw_path = join_local_path(target, it->raw);
    auto st = stat_path(raw_path, LinkMode::NoFollow);
    if (!st) continue;
    const bool dir_flag = st->is_dir;  // a link is never listed as a folder
    LocalFileEntry entry{utf8_lossy(it->raw), utf8_lossy(raw_path), dir_flag ? 0 : st->size,
                         modified_millis(*st), dir_flag};
    if (!page.add(local_entry_json(entry))) break;
    listing.entries.push_back(std::move(entry));
  }
  if (it != names.end() && it != from) listing.nextCursor = cursor_of(*std::prev(it));
}

}  // namespace

struct LocalWalkCache::Walk {
  std::string target;
  bool show_hidden = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<SortedName> names;  // sorted

  bool reads(const std::string& folder, bool hidden, const FileStat& st) const {
    return target == folder && show_hidden == hidden && device == st.device && inode == st.inode;
  }
};

std::shared_ptr<const LocalWalkCache::Walk> LocalWalkCache::held() const {
  std::lock_guard lock(mutex_);
  return walk_;
}

void LocalWalkCache::hold(std::shared_ptr<const Walk> walk) {
  std::lock_guard lock(mutex_);
  walk_ = std::move(walk);
}

void LocalWalkCache::drop(const Walk* walk) {
  std::lock_guard lock(mutex_);
  if (walk_.get() == walk) walk_.reset();
}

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
                                      bool show_hidden, const std::optional<std::string>& cursor,
                                      std::size_t limit, LocalWalkCache* walks) {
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

  std::optional<SortedName> after;
  if (cursor) {
    after = read_cursor(*cursor);
    if (!after) return fail(invalid_page_cursor());
  }
  // A page after the first reuses the names its walk read at its first page
  // (the same folder: path, inode and device).
  std::shared_ptr<const LocalWalkCache::Walk> walk;
  if (after && walks) {
    walk = walks->held();
    if (walk && !walk->reads(target, show_hidden, *st)) walk.reset();
  }
  if (!walk) {
    auto read = std::make_shared<LocalWalkCache::Walk>();
    read->target = target;
    read->show_hidden = show_hidden;
    read->device = st->device;
    read->inode = st->inode;
    read->names = TV_TRY(read_names(target, show_hidden));
    std::sort(read->names.begin(), read->names.end(), sorts_before);
    walk = std::move(read);
  }
  LocalListing listing;
  listing.total = walk->names.size();
  read_page(target, walk->names, after, limit, listing);
  if (walks) {
    if (listing.nextCursor)
      walks->hold(walk);
    else
      walks->drop(walk.get());
  }
  if (auto parent = local_parent_path(target)) listing.parentPath = utf8_lossy(*parent);
  listing.currentPath = utf8_lossy(target);
  listing.homePath = utf8_lossy(home_text);
  listing.roots = shortcut_row(env);
  return listing;
}

}  // namespace tessavon
