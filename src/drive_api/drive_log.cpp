#include "drive_api/drive_log.hpp"

#include <mutex>
#include <string>

#include <spdlog/spdlog.h>

namespace tessavon {

std::shared_ptr<spdlog::logger> drive_api_log() {
  static std::mutex mutex;  // register_logger refuses a name twice
  const std::string name(kDriveApiLogTarget);
  std::lock_guard lock(mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto fallback = spdlog::default_logger();
  auto logger =
      std::make_shared<spdlog::logger>(name, fallback->sinks().begin(), fallback->sinks().end());
  logger->set_level(fallback->level());
  try {
    spdlog::register_logger(logger);
  } catch (const spdlog::spdlog_ex&) {
    // Registered by someone else meanwhile (outside this lock): use theirs.
    if (auto existing = spdlog::get(name)) return existing;
  }
  return logger;
}

}  // namespace tessavon
