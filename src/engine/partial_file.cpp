/*
 * Implements a download's partial file on raw POSIX descriptors. open creates or reopens the file,
 * refuses anything that is not a regular file, and returns a shared PartialFile that owns the
 * descriptor and closes it on destruction. Callers fill the file with positioned writes, flush it
 * with sync and verify it with md5_hex, which rereads it from offset 0. replace_target then
 * renames the finished file over the target and syncs the folder.
 */
#include "engine/partial_file.hpp"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/digest.hpp"

namespace tessavon {

namespace {

// Bytes hashed per pread. md5_hex allocates this buffer once per call, so a 3 MiB file takes three
// full reads plus one that returns 0.
constexpr std::size_t kHashBlock = 1024 * 1024;

AppError not_regular(const std::filesystem::path& path) {
  return AppError::io(
      LibraryError{"the partial file is not a regular file: " + path.string(), {}, EINVAL});
}

}  // namespace

Result<std::shared_ptr<PartialFile>> PartialFile::open(const std::filesystem::path& path,
                                                       bool truncate) {
  // O_NONBLOCK: opening a FIFO or device that sits in the file's place must
  // not hang; such a file is refused right after.
  int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return fail(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(AppError::io_errno(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(not_regular(path));
  }
  // Regular files ignore O_NONBLOCK; it is cleared all the same so that
  // nothing below depends on that.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::shared_ptr<PartialFile> file(new PartialFile(fd, path));
  // The object is built before truncating so that a failed ftruncate still closes the descriptor
  // through the destructor. Truncation happens only after the regular-file check has passed.
  if (truncate) TV_CHECK(file->set_length(0));
  return file;
}

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status PartialFile::set_length(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return fail(AppError::io_errno(errno));
  return {};
}

Status PartialFile::write_at(std::span<const char> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    // Without this, a zero-byte write with bytes left would loop forever. For example, if pwrite
    // takes 6 of 10 bytes, the loop goes on with the last 4 bytes at offset plus 6.
    if (n == 0) return fail(AppError::io(LibraryError{"pwrite wrote 0 bytes", {}, EIO}));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status PartialFile::sync() {
  if (::fsync(fd_) != 0) return fail(AppError::io_errno(errno));
  return {};
}

Result<std::string> PartialFile::md5_hex() const {
  Md5 md5;
  std::vector<std::uint8_t> buffer(kHashBlock);
  std::uint64_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    if (n == 0) break;
    md5.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    offset += static_cast<std::uint64_t>(n);
  }
  return md5.finish_hex();
}

Status replace_target(const std::filesystem::path& partial, const std::filesystem::path& target) {
  if (::rename(partial.c_str(), target.c_str()) != 0) return fail(AppError::io_errno(errno));
  // A bare file name has no parent path, so its folder is the current directory.
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);  // the file is in place either way; this only hardens it
    ::close(dir);
  }
  return {};
}

}  // namespace tessavon
