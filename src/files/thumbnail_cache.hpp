// The thumbnail cache on disk: per Drive file one "{key}.dat" file with the
// picture's bytes and one "{key}.meta" file with its MIME type and the
// version of the Drive file it was made from, in the thumbs folder of the
// data folder. The key is the SHA-256 of the file id in hex, so ids of any
// length and alphabet make a valid name. A tile is used only for the version
// it was made from (an edited picture gets a new one), and the folder is kept
// within a byte bound by removing the least recently used tiles first (a
// tile's use is the modification time of its ".dat" file). Entries of every
// account share the folder. The commands never create the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon {

// The bound of the thumbs folder: full pictures stand in for thumbnails
// Drive does not have, so tiles can be large.
inline constexpr std::uint64_t kThumbnailCacheMaxBytes = 256ULL * 1024 * 1024;

struct ThumbnailCachePaths {
  std::filesystem::path dat;
  std::filesystem::path meta;
};

ThumbnailCachePaths thumbnail_cache_paths(const std::filesystem::path& thumbs_dir,
                                          std::string_view file_id);

// What a tile was made from: the Drive file's modifiedTime and md5Checksum
// as Drive gave them (either may be empty). A version with neither is never
// cached: nothing could tell an old tile from a new one.
std::string thumbnail_version(std::string_view modified_time, std::string_view md5_checksum);

struct CachedThumbnail {
  std::string bytes;
  std::string mime_type;  // trimmed
};

// A valid entry for `version`: both files read whole, a non-empty ".dat",
// and a ".meta" of valid UTF-8 whose first line is a MIME type beginning
// with "image/" and whose second line is `version`. Anything else is a miss.
// A hit marks the tile as just used.
std::optional<CachedThumbnail> read_cached_thumbnail(const std::filesystem::path& thumbs_dir,
                                                     std::string_view file_id,
                                                     std::string_view version);

// Writes the ".dat" file, then the ".meta" file. Each goes to a temporary name
// in the folder first and is renamed over the entry, so a crash leaves either
// the old file or the whole new one. Then removes the least recently used
// tiles (and files of older cache layouts, which are never used) until the
// folder holds at most `max_bytes`. Failures are ignored: the cache is only
// a shortcut, and the caller answers the picture it has either way.
void write_cached_thumbnail(const std::filesystem::path& thumbs_dir, std::string_view file_id,
                            std::string_view version, std::string_view bytes,
                            std::string_view mime_type,
                            std::uint64_t max_bytes = kThumbnailCacheMaxBytes);

// Deletes the ".dat" file, then the ".meta" file; a missing file or any other
// failure is ignored.
void remove_cached_thumbnail(const std::filesystem::path& thumbs_dir, std::string_view file_id);

}  // namespace tessavon
