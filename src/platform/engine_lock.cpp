#include "platform/engine_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/error.hpp"
#include "platform/engine_socket_path.hpp"

namespace tessavon {

namespace {

pid_t read_pid(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
  if (n <= 0) return 0;
  long value = 0;
  const auto [end, ec] = std::from_chars(text, text + n, value);
  if (ec != std::errc() || value <= 0) return 0;
  return static_cast<pid_t>(value);
}

// The holder writes its pid right after it took the lock; a process that
// comes in between finds the file missing or empty for a moment. The file is
// opened anew each time: a holder that started after it was removed makes
// another one.
pid_t wait_for_holder_pid(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd)
      if (const pid_t pid = read_pid(fd.get()); pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

EngineLockError system_error(const std::filesystem::path& path) {
  return EngineLockError{.text = fmt::format("{}: {}", path.string(), os_error_text(errno))};
}

}  // namespace

std::expected<EngineLock, EngineLockError> acquire_engine_lock(
    const std::filesystem::path& data_dir) {
  // The lock is on the folder itself, not on a file in it: a file removed
  // under a running engine and made again is another inode, which a second
  // engine could lock while the first still writes the database. A folder
  // cannot be swapped that way while it holds the engine's files.
  UniqueFd folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected(system_error(data_dir));
  int rc = 0;
  do {
    rc = ::flock(folder.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  const auto path = engine_lock_path(data_dir);
  if (rc != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(system_error(data_dir));
    const pid_t holder = wait_for_holder_pid(path);
    return std::unexpected(EngineLockError{
        .held = true,
        .holder = holder,
        .text = holder > 0
                    ? fmt::format(fmt::runtime(kEngineRunningText), holder, data_dir.string())
                    : fmt::format(fmt::runtime(kEngineRunningNoPidText), data_dir.string())});
  }
  // The pid file only tells others who holds the lock.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(system_error(path));
  const std::string pid = fmt::format("{}\n", ::getpid());
  if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0)
    return std::unexpected(system_error(path));
  return EngineLock(std::move(folder));
}

}  // namespace tessavon
