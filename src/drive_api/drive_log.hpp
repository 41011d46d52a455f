// The logger of the Drive client's events (target "tessavon_lib::drive_api").
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace tessavon {

inline constexpr std::string_view kDriveApiLogTarget = "tessavon_lib::drive_api";

// The registered logger of that name; made on first use with the default
// logger's sinks and level when nobody registered one.
std::shared_ptr<spdlog::logger> drive_api_log();

}  // namespace tessavon
