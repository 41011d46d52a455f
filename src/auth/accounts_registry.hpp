// The list of signed-in Google accounts and which one is active, stored as
// one JSON text under "google_accounts_v1". Never cached: every user reads it
// afresh, changes its copy and writes it back whole.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "store/db.hpp"

namespace tessavon {

inline constexpr std::string_view kAccountsRegistryKey = "google_accounts_v1";

struct AccountSummary {
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> photoUrl;

  bool operator==(const AccountSummary&) const = default;
};

struct AccountsRegistry {
  std::optional<std::string> active_email;
  std::vector<AccountSummary> accounts;

  bool operator==(const AccountsRegistry&) const = default;
};

// The stored form: compact, "active_email" then "accounts".
std::string accounts_registry_json(const AccountsRegistry& registry);
// Strict reading of the stored form; the error is the reader's message.
std::expected<AccountsRegistry, std::string> parse_accounts_registry(std::string_view text);

// The field tables, shared with the authentication status.
const json::Record<AccountSummary>& json_record(std::type_identity<AccountSummary>);
const json::Record<AccountsRegistry>& json_record(std::type_identity<AccountsRegistry>);

// Never fails: a database error, no row or an unreadable text all give the
// empty registry, silently.
AccountsRegistry load_accounts_registry(const Db& db);
// kv_put's error unchanged.
Status save_accounts_registry(const Db& db, const AccountsRegistry& registry);

// Reads the registry, lets `change` edit it and writes it back as one step
// under the database lock, so account operations running at once cannot
// overwrite each other's change. `change` runs while that lock is held: it
// must not touch the database, the credential store or the token cache. Its
// error leaves the registry unwritten and is answered.
//
// A stored text that cannot be read counts as the empty registry, as it does
// for load_accounts_registry, but it is first copied to a private file in
// `backup_dir` so the write does not destroy it; when that copy fails nothing
// is written and the Io error is answered. A database error is answered too.
using RegistryChange = std::function<Status(AccountsRegistry&)>;
Status update_accounts_registry(const Db& db, const std::filesystem::path& backup_dir,
                                const RegistryChange& change);

}  // namespace tessavon
