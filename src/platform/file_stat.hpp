// What the file system says about one path: its kind, size, last change and
// identity. Local listings, folder sync and archive walks read it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.hpp"

namespace tessavon {

enum class LinkMode { Follow, NoFollow };

struct FileStat {
  bool is_dir = false;
  bool is_link = false;
  bool is_regular = false;
  std::uint64_t size = 0;
  // Last modification, seconds and nanoseconds since 1970-01-01 UTC.
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  // Identity of the file: the same pair names the same folder, whatever
  // path reached it (bind mounts, links).
  dev_t device = 0;
  ino_t inode = 0;
};

// stat(2) or lstat(2); Io with the system's error.
Result<FileStat> stat_path(const std::filesystem::path& path, LinkMode mode);

// The last modification in milliseconds since 1970-01-01 UTC, truncated;
// nullopt for a time before 1970.
std::optional<std::int64_t> modified_millis(const FileStat& st);

}  // namespace tessavon
