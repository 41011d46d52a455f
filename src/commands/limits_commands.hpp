// What Google is doing to each account, for the sidebar: the bytes uploaded
// in the last 24 hours against the daily limit, whether its uploads are
// parked (and until when), and whether its requests are being slowed down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "commands/app_state.hpp"

namespace tessavon::commands {

// One account's line: absent states are null.
struct AccountLimits {
  std::string account;
  std::uint64_t uploadedBytes = 0;
  std::optional<std::string> waitReason;
  std::optional<std::int64_t> retryAtMs;
  std::optional<std::int64_t> throttledUntilMs;
};

struct DriveLimits {
  std::string activeAccount;
  std::uint64_t uploadCapBytes = 0;
  std::vector<AccountLimits> accounts;
};

const json::Record<AccountLimits>& json_record(std::type_identity<AccountLimits>);
const json::Record<DriveLimits>& json_record(std::type_identity<DriveLimits>);

// {"activeAccount", "uploadCapBytes", "accounts": [{"account",
// "uploadedBytes", "waitReason", "retryAtMs", "throttledUntilMs"}]}: the
// active account first, then the other signed-in ones and any other account
// the engine holds a state for. Absent states are null; an account without
// an e-mail (tokens saved before accounts were kept) is "".
Result<DriveLimits> get_drive_limits(AppState& state);

}  // namespace tessavon::commands
