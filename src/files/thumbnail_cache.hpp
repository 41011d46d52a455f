// The thumbnail cache on disk: per Drive file id one "{id}.dat" file with the
// picture's bytes and one "{id}.mime" file with its MIME type, in the thumbs
// folder of the data folder. No index, no expiry; entries of every account
// share the folder. The commands never create the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon {

struct ThumbnailCachePaths {
  std::filesystem::path dat;
  std::filesystem::path mime;
};

// `file_id` must already have passed validate_file_id (no dot, no slash).
ThumbnailCachePaths thumbnail_cache_paths(const std::filesystem::path& thumbs_dir,
                                          std::string_view file_id);

struct CachedThumbnail {
  std::string bytes;
  std::string mime_type;  // trimmed
};

// A valid entry: both files read whole, a non-empty ".dat", and a ".mime" of
// valid UTF-8 whose trimmed text begins with "image/". Anything else is a miss.
std::optional<CachedThumbnail> read_cached_thumbnail(const std::filesystem::path& thumbs_dir,
                                                     std::string_view file_id);

// Writes the ".dat" file, then the ".mime" file. Each goes to a temporary name
// in the folder first and is renamed over the entry, so a crash leaves either
// the old file or the whole new one. Failures are ignored: the cache is only a
// shortcut, and the caller answers the picture it has either way.
void write_cached_thumbnail(const std::filesystem::path& thumbs_dir, std::string_view file_id,
                            std::string_view bytes, std::string_view mime_type);

// Deletes the ".dat" file, then the ".mime" file; a missing file or any other
// failure is ignored.
void remove_cached_thumbnail(const std::filesystem::path& thumbs_dir, std::string_view file_id);

}  // namespace tessavon
