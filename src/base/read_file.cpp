/*
 * Reads a whole file into a string in 64 KiB chunks until read returns 0.
 */
#include "base/read_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace tessavon {

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t size_hint) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return fail(AppError::io_errno(errno));
  std::string bytes;
  bytes.reserve(size_hint);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is retried; any other failure drops what was read and returns the
      // error.
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace tessavon
