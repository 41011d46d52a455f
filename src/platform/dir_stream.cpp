#include "platform/dir_stream.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace tessavon {

Result<DirStream> DirStream::open(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(AppError::io_errno(errno));
  return DirStream(dir);
}

Result<std::optional<std::string>> DirStream::next() {
  for (;;) {
    // readdir signals the end and an error alike with null; only errno,
    // cleared beforehand, tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(AppError::io_errno(errno));
      return std::optional<std::string>{};
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return std::optional<std::string>(entry->d_name);
  }
}

}  // namespace tessavon
