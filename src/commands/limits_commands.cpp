#include "commands/limits_commands.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "auth/accounts_registry.hpp"
#include "base/json_write.hpp"
#include "drive_api/drive_client.hpp"
#include "store/upload_ledger.hpp"

namespace tessavon::commands {

Result<std::string> get_drive_limits(AppState& state) {
  TransferEngine& engine = *state.engine;
  const auto now = engine.clock()->unix_millis();
  // The account of the token the requests carry, as the engine keys its parks.
  const std::string active = active_account(state.drive);
  const auto parks = engine.upload_parks().all();
  const auto throttled = state.drive.rate_limits ? state.drive.rate_limits->waiting(now)
                                                 : std::map<std::string, std::int64_t>();

  std::vector<std::string> accounts{active};
  auto add = [&](const std::string& account) {
    if (std::find(accounts.begin(), accounts.end(), account) == accounts.end())
      accounts.push_back(account);
  };
  for (const auto& summary : load_accounts_registry(engine.db()).accounts) add(summary.email);
  for (const auto& [account, park] : parks) add(account);
  for (const auto& [account, until] : throttled) add(account);

  JsonWriter out;
  out.begin_object();
  out.field("activeAccount", active);
  out.field("uploadCapBytes", kDailyUploadCapBytes);
  out.key("accounts");
  out.begin_array();
  for (const auto& account : accounts) {
    out.begin_object();
    out.field("account", account);
    out.field("uploadedBytes", uploaded_in_window(engine.db(), account, now).bytes);
    auto park = parks.find(account);
    if (park != parks.end()) {
      out.field("waitReason", park->second.reason);
      out.field("retryAtMs", park->second.retry_at_ms);
    } else {
      out.key("waitReason");
      out.null();
      out.key("retryAtMs");
      out.null();
    }
    auto until = throttled.find(account);
    out.key("throttledUntilMs");
    if (until != throttled.end()) {
      out.value(until->second);
    } else {
      out.null();
    }
    out.end_object();
  }
  out.end_array();
  out.end_object();
  return out.take();
}

}  // namespace tessavon::commands
