// The user's systemd unit of the engine (data/linux/tessavon.service): when
// it is enabled, the engine of the user's own data folder is the unit's, so
// the command line asks systemd to start it instead of starting a daemon of
// its own beside it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tessavon::cli {

inline constexpr std::string_view kUserUnitName = "tessavon.service";

// Whether `systemctl --user is-enabled` says the unit is enabled (false too
// when there is no systemd, or no user manager, to ask).
bool user_unit_enabled();

// `systemctl --user start` of the unit; the error says how it failed.
std::expected<void, std::string> start_user_unit();

}  // namespace tessavon::cli
