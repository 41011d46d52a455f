/*
 * Keeps the per-account upload ledger in the upload_ledger table, one row per recorded upload.
 * Rows are pruned once they age past the 24-hour window, and the window total is a SUM over the
 * rows still inside it. Recording runs in one transaction, so pruning and inserting land together.
 * Reading swallows errors and answers an empty window.
 */
#include "store/upload_ledger.hpp"

#include <limits>

#include "base/logging.hpp"
#include "store/statement.hpp"

namespace tessavon {

Status record_uploaded_bytes(const Db& db, std::string_view account, std::int64_t at_ms,
                             std::uint64_t bytes) {
  if (bytes == 0) return {};
  // The stored column holds signed 64-bit values, so a count above the int64 maximum is stored as
  // that maximum rather than wrapping to a negative number.
  const auto stored = static_cast<std::int64_t>(
      std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max()));
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  // Pruning covers every account, not just this one. A row exactly one window old is dropped,
  // which matches the reader's strict at_ms > bound.
  TV_TRY(
      execute_sql(guard, "DELETE FROM upload_ledger WHERE at_ms <= ?1", at_ms - kLedgerWindowMs));
  TV_TRY(execute_sql(guard, "INSERT INTO upload_ledger (account, at_ms, bytes) VALUES (?1, ?2, ?3)",
                     account, at_ms, stored));
  TV_CHECK(tx.commit());
  return {};
}

Status pull_future_uploads_to(const Db& db, std::int64_t now_ms) {
  auto guard = TV_TRY(lock_db(db));
  TV_TRY(execute_sql(guard, "UPDATE upload_ledger SET at_ms = ?1 WHERE at_ms > ?1", now_ms));
  return {};
}

LedgerWindow uploaded_in_window(const Db& db, std::string_view account, std::int64_t now_ms) {
  auto read = [&]() -> Result<LedgerWindow> {
    auto guard = TV_TRY(lock_db(db));
    auto stmt =
        TV_TRY(guard.prepare("SELECT COALESCE(SUM(bytes), 0), MIN(at_ms)\n"
                             "FROM upload_ledger\n"
                             "WHERE account = ?1 AND at_ms > ?2"));
    TV_CHECK(stmt.bind_all(account, now_ms - kLedgerWindowMs));
    LedgerWindow window;
    // SUM and MIN over no matching rows still yield one row (0 and NULL). A step that returns no
    // row also answers the empty window.
    if (!TV_TRY(stmt.step())) return window;
    const std::int64_t sum = TV_TRY(stmt.column_int64(0));
    // A negative sum is read as 0.
    window.bytes = sum < 0 ? 0 : static_cast<std::uint64_t>(sum);
    if (!stmt.column_is_null(1)) window.oldest_at_ms = TV_TRY(stmt.column_int64(1));
    return window;
  };
  auto window = read();
  if (window) return *window;
  // The count only informs; a database that cannot answer shows nothing.
  log_warn("tessavon_lib::store", "the upload ledger could not be read: {}",
           window.error().message());
  return {};
}

}  // namespace tessavon
