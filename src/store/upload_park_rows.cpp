/*
 * Stores at most one park per account in upload_parks. Saving upserts on the account column,
 * deleting removes that account's row, and loading reads every row back sorted by account. Each
 * call holds the database lock for its single statement.
 */
#include "store/upload_park_rows.hpp"

#include "store/statement.hpp"

namespace tessavon {

Status save_upload_park(const Db& db, std::string_view account, std::string_view reason,
                        std::int64_t retry_at_ms) {
  auto guard = TV_TRY(lock_db(db));
  // A second save for the same account replaces its reason and retry time instead of adding
  // another row.
  TV_TRY(execute_sql(guard,
                     "INSERT INTO upload_parks (account, reason, retry_at_ms) VALUES (?1, ?2, ?3)\n"
                     "ON CONFLICT (account) DO UPDATE SET reason = excluded.reason,\n"
                     "retry_at_ms = excluded.retry_at_ms",
                     account, reason, retry_at_ms));
  return {};
}

Status delete_upload_park(const Db& db, std::string_view account) {
  auto guard = TV_TRY(lock_db(db));
  TV_TRY(execute_sql(guard, "DELETE FROM upload_parks WHERE account = ?1", account));
  return {};
}

Result<std::vector<StoredUploadPark>> load_upload_parks(const Db& db) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(
      guard.prepare("SELECT account, reason, retry_at_ms FROM upload_parks ORDER BY account"));
  std::vector<StoredUploadPark> parks;
  // Rows are read until step reports none left. A failing step or column read returns that error,
  // and no partial list is returned.
  while (TV_TRY(stmt.step())) {
    parks.push_back(StoredUploadPark{.account = TV_TRY(stmt.column_text(0)),
                                     .reason = TV_TRY(stmt.column_text(1)),
                                     .retry_at_ms = TV_TRY(stmt.column_int64(2))});
  }
  return parks;
}

}  // namespace tessavon
