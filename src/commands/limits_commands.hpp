// What Google is doing to each account, for the sidebar: the bytes uploaded
// in the last 24 hours against the daily limit, whether its uploads are
// parked (and until when), and whether its requests are being slowed down.
#pragma once

#include <string>

#include "base/error.hpp"
#include "commands/app_state.hpp"

namespace tessavon::commands {

// {"activeAccount", "uploadCapBytes", "accounts": [{"account",
// "uploadedBytes", "waitReason", "retryAtMs", "throttledUntilMs"}]}: the
// active account first, then the other signed-in ones and any other account
// the engine holds a state for. Absent states are null; an account without
// an e-mail (tokens saved before accounts were kept) is "".
Result<std::string> get_drive_limits(AppState& state);

}  // namespace tessavon::commands
