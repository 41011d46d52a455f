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
// comes in between finds the file empty for a moment.
pid_t wait_for_holder_pid(int fd) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (const pid_t pid = read_pid(fd); pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

}  // namespace

std::expected<EngineLock, EngineLockError> acquire_engine_lock(
    const std::filesystem::path& data_dir) {
  const auto path = engine_lock_path(data_dir);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    return std::unexpected(
        EngineLockError{.text = fmt::format("{}: {}", path.string(), os_error_text(errno))});
  }
  int rc = 0;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno != EWOULDBLOCK) {
      return std::unexpected(
          EngineLockError{.text = fmt::format("{}: {}", path.string(), os_error_text(errno))});
    }
    const pid_t holder = wait_for_holder_pid(fd.get());
    return std::unexpected(EngineLockError{
        .held = true,
        .holder = holder,
        .text = holder > 0
                    ? fmt::format(fmt::runtime(kEngineRunningText), holder, data_dir.string())
                    : fmt::format(fmt::runtime(kEngineRunningNoPidText), data_dir.string())});
  }
  const std::string pid = fmt::format("{}\n", ::getpid());
  if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0) {
    return std::unexpected(
        EngineLockError{.text = fmt::format("{}: {}", path.string(), os_error_text(errno))});
  }
  return EngineLock(std::move(fd));
}

}  // namespace tessavon
