#include "files/thumbnail_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

#include "base/fd_io.hpp"
#include "base/random.hpp"
#include "base/read_file.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace tessavon {

namespace {

// A name no entry can have: ids never hold a dot.
std::optional<std::filesystem::path> temporary_name(const std::filesystem::path& target) {
  std::array<std::uint8_t, 8> random{};
  if (!fill_random(random)) return std::nullopt;
  std::string suffix;
  for (std::uint8_t b : random) suffix += fmt::format("{:02x}", b);
  std::filesystem::path temp = target;
  temp += ".tmp-" + suffix;
  return temp;
}

// Writes the whole file under a temporary name, flushes it to the disk and
// renames it over `target`. The temporary file is removed on any failure.
void replace_file(const std::filesystem::path& target, std::string_view bytes) {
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

}  // namespace

ThumbnailCachePaths thumbnail_cache_paths(const std::filesystem::path& thumbs_dir,
                                          std::string_view file_id) {
  return {thumbs_dir / fmt::format("{}.dat", file_id),
          thumbs_dir / fmt::format("{}.mime", file_id)};
}

std::optional<CachedThumbnail> read_cached_thumbnail(const std::filesystem::path& thumbs_dir,
                                                     std::string_view file_id) {
  const auto paths = thumbnail_cache_paths(thumbs_dir, file_id);
  // Both files are read, also when the first fails.
  auto bytes = read_whole_file(paths.dat);
  auto mime = read_whole_file(paths.mime);
  if (!bytes || !mime || bytes->empty() || !utf8::is_valid(*mime)) return std::nullopt;
  const std::string_view type = utf8::trim_white_space(*mime);
  if (!type.starts_with("image/")) return std::nullopt;
  return CachedThumbnail{std::move(*bytes), std::string(type)};
}

void write_cached_thumbnail(const std::filesystem::path& thumbs_dir, std::string_view file_id,
                            std::string_view bytes, std::string_view mime_type) {
  const auto paths = thumbnail_cache_paths(thumbs_dir, file_id);
  replace_file(paths.dat, bytes);
  replace_file(paths.mime, mime_type);
}

void remove_cached_thumbnail(const std::filesystem::path& thumbs_dir, std::string_view file_id) {
  const auto paths = thumbnail_cache_paths(thumbs_dir, file_id);
  ::unlink(paths.dat.c_str());
  ::unlink(paths.mime.c_str());
}

}  // namespace tessavon
