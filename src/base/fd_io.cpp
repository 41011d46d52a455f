/*
 * Loops the POSIX write and pread calls until the whole request is done, retrying EINTR and
 * resuming after a short transfer.
 */
#include "base/fd_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace tessavon {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write leaves the unsent rest in the view, which the next pass sends.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<std::size_t> read_fully_at(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::pread(fd, buffer.data() + filled, buffer.size() - filled,
                              static_cast<off_t>(offset + filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    // pread answering 0 means end of file, so fewer bytes than the buffer holds may be returned.
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace tessavon
