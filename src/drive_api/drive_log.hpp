// The target of the Drive client's log events.
#pragma once

#include <string_view>

namespace tessavon {

inline constexpr std::string_view kDriveApiLogTarget = "tessavon_lib::drive_api";

}  // namespace tessavon
