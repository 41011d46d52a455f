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

class DirStream {
 public:
  // Io with the system's error when the folder cannot be opened.
  static Result<DirStream> open(const std::filesystem::path& folder);

  // The next name; nullopt at the end; Io when reading fails.
  Result<std::optional<std::string>> next();

 private:
  struct Close {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  explicit DirStream(DIR* dir) : dir_(dir) {}
  std::unique_ptr<DIR, Close> dir_;
};

}  // namespace tessavon
