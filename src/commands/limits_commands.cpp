/*
 * Assembles the sidebar's limits answer by joining four sources per account: the upload ledger's
 * bytes in the current window, the engine's upload parks, the drive client's rate-limit waits and
 * the accounts registry. get_drive_limits first gathers the account names from all of them, then
 * builds one line per name, filling each field only where its source has an entry.
 */
#include "commands/limits_commands.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "auth/accounts_registry.hpp"
#include "drive_api/drive_client.hpp"
#include "store/upload_ledger.hpp"

namespace tessavon::commands {

// waitReason and retryAtMs come from the same park, so get_drive_limits sets both or neither.
const json::Record<AccountLimits>& json_record(std::type_identity<AccountLimits>) {
  static const auto record = json::Record<AccountLimits>("AccountLimits")
                                 .required("account", &AccountLimits::account)
                                 .required("uploadedBytes", &AccountLimits::uploadedBytes)
                                 .optional("waitReason", &AccountLimits::waitReason)
                                 .optional("retryAtMs", &AccountLimits::retryAtMs)
                                 .optional("throttledUntilMs", &AccountLimits::throttledUntilMs);
  return record;
}

const json::Record<DriveLimits>& json_record(std::type_identity<DriveLimits>) {
  static const auto record = json::Record<DriveLimits>("DriveLimits")
                                 .required("activeAccount", &DriveLimits::activeAccount)
                                 .required("uploadCapBytes", &DriveLimits::uploadCapBytes)
                                 .required("accounts", &DriveLimits::accounts);
  return record;
}

Result<DriveLimits> get_drive_limits(AppState& state) {
  TransferEngine& engine = *state.engine;
  const auto now = engine.clock()->unix_millis();
  // The account of the token the requests carry, as the engine keys its parks.
  const std::string active = active_account(state.drive);
  const auto parks = engine.upload_parks().all();
  // With no rate-limit tracker the map is empty and every account's throttledUntilMs stays null.
  const auto throttled = state.drive.rate_limits ? state.drive.rate_limits->waiting(now)
                                                 : std::map<std::string, std::int64_t>();

  // Accounts keep first-seen order with duplicates dropped: active "a", registry a and b, a park
  // for c and a wait for b give a, b, c.
  std::vector<std::string> accounts{active};
  auto add = [&](const std::string& account) {
    if (std::find(accounts.begin(), accounts.end(), account) == accounts.end())
      accounts.push_back(account);
  };
  for (const auto& summary : load_accounts_registry(engine.db()).accounts) add(summary.email);
  for (const auto& [account, park] : parks) add(account);
  for (const auto& [account, until] : throttled) add(account);

  DriveLimits limits{active, kDailyUploadCapBytes, {}};
  for (const auto& account : accounts) {
    // Every listed account gets its bytes from the ledger, even one known only through a park or a
    // wait.
    AccountLimits line{account, uploaded_in_window(engine.db(), account, now).bytes, std::nullopt,
                       std::nullopt, std::nullopt};
    if (auto park = parks.find(account); park != parks.end()) {
      line.waitReason = park->second.reason;
      line.retryAtMs = park->second.retry_at_ms;
    }
    if (auto until = throttled.find(account); until != throttled.end())
      line.throttledUntilMs = until->second;
    limits.accounts.push_back(std::move(line));
  }
  return limits;
}

}  // namespace tessavon::commands
