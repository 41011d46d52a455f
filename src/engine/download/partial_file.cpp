#include "engine/download/partial_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd_io.hpp"

namespace tessavon {

namespace {

// The most one pwrite() is given. The kernel sizes a new page-cache folio by
// the write that creates it, and on these machines (virtual, with free memory
// handed back to the host) large folios come from memory the host must fault
// in again: 1 GiB written in 1 MiB calls took 6-20 s of system time, in
// 64 KiB calls 0.35-0.6 s. Sixteen calls per block cost next to nothing.
constexpr std::size_t kWritePieceBytes = 64 * 1024;

AppError not_regular(const std::filesystem::path& path) {
  return AppError::io(
      LibraryError{"the partial file is not a regular file: " + path.string(), {}, EINVAL});
}

}  // namespace

Result<std::shared_ptr<PartialFile>> PartialFile::open(const std::filesystem::path& path,
                                                       bool truncate) {
  return open_in(AT_FDCWD, path.string(), path, truncate);
}

Result<std::shared_ptr<PartialFile>> PartialFile::open_in(int dir, const std::string& name,
                                                          std::filesystem::path path,
                                                          bool truncate) {
  // O_NONBLOCK: opening a FIFO or device that sits in the file's place must
  // not hang; such a file is refused right after.
  int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  UniqueFd fd(::openat(dir, name.c_str(), flags, 0644));
  if (!fd) return fail(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(AppError::io_errno(errno));
  if (!S_ISREG(st.st_mode)) return fail(not_regular(path));
  // Regular files ignore O_NONBLOCK; it is cleared all the same so that
  // nothing below depends on that.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  std::shared_ptr<PartialFile> file(new PartialFile(std::move(fd), std::move(path)));
  if (truncate) TV_CHECK(file->set_length(0));
  return file;
}

Status PartialFile::set_length(std::uint64_t length) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0)
    return fail(AppError::io_errno(errno));
  return {};
}

Status PartialFile::write_at(std::span<const char> bytes, std::uint64_t offset) {
  std::lock_guard lock(write_mutex_);
  while (!bytes.empty()) {
    const std::size_t want = std::min(bytes.size(), kWritePieceBytes);
    const ssize_t n = ::pwrite(fd_.get(), bytes.data(), want, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    if (n == 0) return fail(AppError::io(LibraryError{"pwrite wrote 0 bytes", {}, EIO}));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Status PartialFile::sync() {
  if (::fsync(fd_.get()) != 0) return fail(AppError::io_errno(errno));
  return {};
}

Status PartialFile::sync_data() {
  if (::fdatasync(fd_.get()) != 0) return fail(AppError::io_errno(errno));
  return {};
}

Status PartialFile::set_modified_time(std::int64_t unix_ms) {
  // Floor division: a time before 1970 keeps its millisecond right.
  std::int64_t seconds = unix_ms / 1000;
  std::int64_t millis = unix_ms % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  timespec stamp{};
  stamp.tv_sec = static_cast<time_t>(seconds);
  stamp.tv_nsec = static_cast<long>(millis * 1'000'000);
  const timespec times[2] = {stamp, stamp};
  if (::futimens(fd_.get(), times) != 0) return fail(AppError::io_errno(errno));
  return {};
}

void PartialFile::start_writeback(std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

Result<std::size_t> PartialFile::read_at(std::span<std::uint8_t> buffer,
                                         std::uint64_t offset) const {
  return read_fully_at(fd_.get(), std::as_writable_bytes(buffer), offset);
}

}  // namespace tessavon
