#include "auth/accounts_registry.hpp"

#include <chrono>

#include <fmt/format.h>

#include "auth/private_file.hpp"
#include "store/statement.hpp"

namespace tessavon {

AccountsRegistry load_accounts_registry(const Db& db) {
  auto text = kv_get(db, kAccountsRegistryKey);
  if (!text || !*text) return {};
  auto registry = parse_accounts_registry(**text);
  if (!registry) return {};
  return std::move(*registry);
}

Status save_accounts_registry(const Db& db, const AccountsRegistry& registry) {
  return kv_put(db, kAccountsRegistryKey, accounts_registry_json(registry));
}

}  // namespace tessavon

namespace tessavon {

namespace {

// A name that a later backup does not overwrite.
std::filesystem::path registry_backup_path(const std::filesystem::path& dir) {
  using namespace std::chrono;
  auto millis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return dir / fmt::format("{}.unreadable-{}.json", kAccountsRegistryKey, millis);
}

}  // namespace

Status update_accounts_registry(const Db& db, const std::filesystem::path& backup_dir,
                                const RegistryChange& change) {
  auto guard = TV_TRY(lock_db(db));
  std::optional<std::string> stored;
  {
    auto stmt = TV_TRY(guard.prepare("SELECT value FROM kv_store WHERE key = ?1"));
    TV_CHECK(stmt.bind_all(kAccountsRegistryKey));
    if (TV_TRY(stmt.step())) stored = TV_TRY(stmt.column_text(0));
  }
  AccountsRegistry registry;
  if (stored) {
    if (auto parsed = parse_accounts_registry(*stored)) {
      registry = std::move(*parsed);
    } else {
      // The list of accounts is the user's; a text we cannot read is kept
      // aside rather than silently replaced. A short file write under the
      // database lock, on a path taken only after corruption.
      TV_CHECK(write_private_file(registry_backup_path(backup_dir), *stored));
    }
  }
  TV_CHECK(change(registry));
  TV_TRY(execute_sql(guard,
                     "INSERT INTO kv_store (key, value) VALUES (?1, ?2)\n"
                     "             ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     kAccountsRegistryKey, accounts_registry_json(registry)));
  return {};
}

}  // namespace tessavon
