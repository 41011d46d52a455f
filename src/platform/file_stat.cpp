/*
 * Wraps stat or lstat, chosen by LinkMode, into a FileStat, and turns its modification time into
 * milliseconds.
 */
#include "platform/file_stat.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace tessavon {

Result<FileStat> stat_path(const std::filesystem::path& path, LinkMode mode) {
  struct stat st {};
  // With Follow a link is described by its target, so is_link can be true only with NoFollow.
  const int rc = mode == LinkMode::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return fail(AppError::io_errno(errno));
  FileStat out;
  out.is_dir = S_ISDIR(st.st_mode);
  out.is_link = S_ISLNK(st.st_mode);
  out.is_regular = S_ISREG(st.st_mode);
  // st_size is signed; a negative value is stored as 0 rather than wrapping to a huge unsigned
  // size.
  out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  out.mtime_sec = st.st_mtim.tv_sec;
  out.mtime_nsec = st.st_mtim.tv_nsec;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  return out;
}

std::optional<std::int64_t> modified_millis(const FileStat& st) {
  if (st.mtime_sec < 0) return std::nullopt;
  // Truncates: 5 s plus 999,999,999 ns gives 5999 ms.
  return st.mtime_sec * 1000 + st.mtime_nsec / 1'000'000;
}

}  // namespace tessavon
