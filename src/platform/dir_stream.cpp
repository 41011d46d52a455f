/*
 * Wraps a DIR* from opendir, which the unique_ptr's deleter closes when the stream goes.
 * next_entry loops over readdir, skips "." and "..", and maps d_type to a kind; next returns just
 * the name from next_entry.
 */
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
  auto entry = TV_TRY(next_entry());
  if (!entry) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(entry->name));
}

Result<std::optional<DirEntry>> DirStream::next_entry() {
  for (;;) {
    // readdir signals the end and an error alike with null; only errno,
    // cleared beforehand, tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(AppError::io_errno(errno));
      return std::optional<DirEntry>{};
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    DirEntryKind kind = DirEntryKind::Other;
    // DT_LNK and all other known types give Other, so a link is never reported as Folder.
    if (entry->d_type == DT_DIR) kind = DirEntryKind::Folder;
    if (entry->d_type == DT_UNKNOWN) kind = DirEntryKind::Unknown;
    return std::optional<DirEntry>(DirEntry{entry->d_name, kind});
  }
}

}  // namespace tessavon
