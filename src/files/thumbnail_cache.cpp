#include "files/thumbnail_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd_io.hpp"
#include "base/random.hpp"
#include "base/read_file.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMarker = ".tmp-";

// A name no entry can have: entry names hold one dot only.
std::optional<fs::path> temporary_name(const fs::path& target) {
  std::array<std::uint8_t, 8> random{};
  if (!fill_random(random)) return std::nullopt;
  fs::path temp = target;
  temp += std::string(kTempMarker) + to_hex(random);
  return temp;
}

// Writes the whole file under a temporary name, flushes it to the disk and
// renames it over `target`. The temporary file is removed on any failure.
void replace_file(const fs::path& target, std::string_view bytes) {
  const auto temp = temporary_name(target);
  if (!temp) return;
  bool written = false;
  {
    UniqueFd fd(::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return;
    written = write_all(fd.get(), bytes) && ::fdatasync(fd.get()) == 0;
  }
  if (!written || std::rename(temp->c_str(), target.c_str()) != 0) ::unlink(temp->c_str());
}

// One tile's files on disk, grouped by the name before the extension.
struct Tile {
  std::uint64_t bytes = 0;
  struct timespec used {};  // the ".dat" file's modification time, when there is one
  bool legacy = false;      // of a layout this version never reads: goes first
  std::vector<fs::path> files;
};

bool older(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Removes the least recently used tiles until the folder holds at most
// `max_bytes`. Temporary files of writes in flight are counted but left.
void enforce_bound(const fs::path& thumbs_dir, std::uint64_t max_bytes, const std::string& keep) {
  std::map<std::string, Tile> tiles;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(thumbs_dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    total += size;
    const std::string name = it->path().filename().string();
    if (name.find(kTempMarker) != std::string::npos) continue;
    const std::string stem = it->path().stem().string();
    Tile& tile = tiles[stem];
    tile.bytes += size;
    tile.files.push_back(it->path());
    if (it->path().extension() == ".dat") tile.used = st.st_mtim;
    if (it->path().extension() == ".mime") tile.legacy = true;
  }
  if (total <= max_bytes) return;
  std::vector<std::pair<std::string, Tile*>> order;
  for (auto& [stem, tile] : tiles)
    if (stem != keep) order.emplace_back(stem, &tile);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second->legacy != b.second->legacy) return a.second->legacy;
    return older(a.second->used, b.second->used);
  });
  for (const auto& [stem, tile] : order) {
    if (total <= max_bytes) break;
    for (const auto& file : tile->files) ::unlink(file.c_str());
    total -= std::min(total, tile->bytes);
  }
}

std::string cache_key(std::string_view file_id) {
  return sha256_hex(file_id);
}

}  // namespace

ThumbnailCachePaths thumbnail_cache_paths(const fs::path& thumbs_dir, std::string_view file_id) {
  const std::string key = cache_key(file_id);
  return {thumbs_dir / (key + ".dat"), thumbs_dir / (key + ".meta")};
}

std::string thumbnail_version(std::string_view modified_time, std::string_view md5_checksum) {
  if (modified_time.empty() && md5_checksum.empty()) return {};
  return fmt::format("{} {}", modified_time, md5_checksum);
}

std::optional<CachedThumbnail> read_cached_thumbnail(const fs::path& thumbs_dir,
                                                     std::string_view file_id,
                                                     std::string_view version) {
  if (version.empty()) return std::nullopt;
  const auto paths = thumbnail_cache_paths(thumbs_dir, file_id);
  // Both files are read, also when the first fails.
  auto bytes = read_whole_file(paths.dat);
  auto meta = read_whole_file(paths.meta);
  if (!bytes || !meta || bytes->empty() || !utf8::is_valid(*meta)) return std::nullopt;
  const std::string_view text = *meta;
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  const std::string_view type = utf8::trim_white_space(text.substr(0, newline));
  std::string_view stored = text.substr(newline + 1);
  if (stored.ends_with('\n')) stored.remove_suffix(1);
  if (!type.starts_with("image/") || stored != version) return std::nullopt;
  // Marks the tile as just used, for the bound's order.
  (void)::utimensat(AT_FDCWD, paths.dat.c_str(), nullptr, 0);
  return CachedThumbnail{std::move(*bytes), std::string(type)};
}

void write_cached_thumbnail(const fs::path& thumbs_dir, std::string_view file_id,
                            std::string_view version, std::string_view bytes,
                            std::string_view mime_type, std::uint64_t max_bytes) {
  if (version.empty() || version.find('\n') != std::string_view::npos) return;
  const auto paths = thumbnail_cache_paths(thumbs_dir, file_id);
  replace_file(paths.dat, bytes);
  replace_file(paths.meta, fmt::format("{}\n{}\n", mime_type, version));
  enforce_bound(thumbs_dir, max_bytes, cache_key(file_id));
}

void remove_cached_thumbnail(const fs::path& thumbs_dir, std::string_view file_id) {
  const auto paths = thumbnail_cache_paths(thumbs_dir, file_id);
  ::unlink(paths.dat.c_str());
  ::unlink(paths.meta.c_str());
}

}  // namespace tessavon
