// Reading the names in one folder, in the order the file system hands them
// out. "." and ".." are never returned.
#pragma once

#include <dirent.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace tessavon {

// What the folder itself says an item is, without a look at the item: a
// link is never a folder; Unknown where the file system does not say.
enum class DirEntryKind { Folder, Other, Unknown };

struct DirEntry {
  std::string name;
  DirEntryKind kind = DirEntryKind::Unknown;
};

class DirStream {
 public:
  // Io with the system's error when the folder cannot be opened.
  static Result<DirStream> open(const std::filesystem::path& folder);

  // The next name; nullopt at the end; Io when reading fails.
  Result<std::optional<std::string>> next();
  // The same with the item's kind as the folder records it.
  Result<std::optional<DirEntry>> next_entry();

 private:
  struct Close {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  explicit DirStream(DIR* dir) : dir_(dir) {}
  std::unique_ptr<DIR, Close> dir_;
};

}  // namespace tessavon
