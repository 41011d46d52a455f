// One engine per data folder. The process that owns the database, the
// queue, the tokens and the workers of a data folder holds an exclusive
// flock on the data folder itself for as long as it lives; the kernel drops
// it when the process ends, however it ends, so a crash never leaves a stale
// lock. The holder writes its pid into "<data folder>/engine.lock", for the
// message that another process gets; removing that file does not free the
// lock.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

#include "base/unique_fd.hpp"

namespace tessavon {

// "{pid}", "{folder}": what a second engine for the folder is told.
inline constexpr const char* kEngineRunningText =
    "Tessavon đang chạy rồi, pid {} (thư mục dữ liệu {}).";
// The same when the holder has not written its pid yet.
inline constexpr const char* kEngineRunningNoPidText =
    "Tessavon đang chạy rồi (thư mục dữ liệu {}).";

struct EngineLockError {
  // True: another process holds the lock; false: the file could not be
  // opened or locked (`text` says why).
  bool held = false;
  pid_t holder = 0;  // 0 when unknown
  std::string text;  // for a person: one of the texts above, or the system's error
};

class EngineLock {
 public:
  EngineLock() = default;
  EngineLock(EngineLock&&) noexcept = default;
  EngineLock& operator=(EngineLock&&) noexcept = default;

  bool held() const { return static_cast<bool>(fd_); }

 private:
  friend std::expected<EngineLock, EngineLockError> acquire_engine_lock(
      const std::filesystem::path& data_dir);
  explicit EngineLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Takes the lock of `data_dir` (which exists) without waiting. The pid file
// is opened without following a link, mode 0600; neither descriptor is
// inherited by programs the process starts.
std::expected<EngineLock, EngineLockError> acquire_engine_lock(
    const std::filesystem::path& data_dir);

}  // namespace tessavon
