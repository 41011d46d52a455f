/*
 * Reads and writes sync_pairs rows and each pair's entry rows. One column list serves both the
 * insert and the selects of pairs, so the column positions in read_pair and the parameter numbers
 * in insert_sync_pair follow its order. Each call holds the connection lock for all of its work.
 * Deleting a pair, saving a run and saving a stop each run as one transaction. A save for an
 * unknown pair fails before its commit, so nothing of it is stored.
 */
#include "store/sync_pair_rows.hpp"

#include <fmt/format.h>

#include "store/statement.hpp"

namespace tessavon {

namespace {

// Order matters: pair_id is column 0 and ?1, and drive_path is column 10 and ?11. A column moved
// here must also move in read_pair and in the insert's value list.
constexpr std::string_view kPairColumns =
    "pair_id, account, local_dir, drive_parent_id, keep_in_sync, paused, created_at_ms, "
    "change_token, last_run_at_ms, last_run, drive_path";

// NULL reads as absent, while any class other than INTEGER is still an error through column_int64.
Result<std::optional<std::int64_t>> optional_int(const Statement& stmt, int col) {
  if (stmt.column_is_null(col)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(TV_TRY(stmt.column_int64(col)));
}

Result<SyncPairRow> read_pair(const Statement& stmt) {
  SyncPairRow row;
  row.pair_id = TV_TRY(stmt.column_text(0));
  row.account = TV_TRY(stmt.column_text(1));
  row.local_dir = TV_TRY(stmt.column_text(2));
  row.drive_parent_id = TV_TRY(stmt.column_text(3));
  // Flags are stored as integers, and any nonzero value reads as true.
  row.keep_in_sync = TV_TRY(stmt.column_int64(4)) != 0;
  row.paused = TV_TRY(stmt.column_int64(5)) != 0;
  row.created_at_ms = TV_TRY(stmt.column_int64(6));
  row.change_token = TV_TRY(stmt.column_optional_text(7));
  row.last_run_at_ms = TV_TRY(optional_int(stmt, 8));
  row.last_run = TV_TRY(stmt.column_optional_text(9));
  row.drive_path = TV_TRY(stmt.column_optional_text(10));
  return row;
}

// Answers an optional so that it binds through the optional-integer overload as 1 or 0.
std::optional<std::int64_t> as_flag(bool value) {
  return value ? 1 : 0;
}

}  // namespace

Status insert_sync_pair(const Db& db, const SyncPairRow& p) {
  auto guard = TV_TRY(lock_db(db));
  // The eleven values are bound in the order of kPairColumns, which the formatted text fixes.
  TV_TRY(execute_sql(guard,
                     fmt::format("INSERT INTO sync_pairs ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                 "?8, ?9, ?10, ?11)",
                                 kPairColumns),
                     p.pair_id, p.account, p.local_dir, p.drive_parent_id, as_flag(p.keep_in_sync),
                     as_flag(p.paused), p.created_at_ms, p.change_token, p.last_run_at_ms,
                     p.last_run, p.drive_path));
  return {};
}

Status set_sync_pair_drive_path(const Db& db, std::string_view pair_id, const std::string& path) {
  auto guard = TV_TRY(lock_db(db));
  // A pair id that matches no row changes nothing and still answers success.
  TV_TRY(execute_sql(guard, "UPDATE sync_pairs SET drive_path = ?2 WHERE pair_id = ?1", pair_id,
                     path));
  return {};
}

Result<std::vector<SyncPairRow>> load_sync_pairs(const Db& db) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(guard.prepare(
      fmt::format("SELECT {} FROM sync_pairs ORDER BY created_at_ms, pair_id", kPairColumns)));
  std::vector<SyncPairRow> out;
  while (TV_TRY(stmt.step())) out.push_back(TV_TRY(read_pair(stmt)));
  return out;
}

Result<std::optional<SyncPairRow>> load_sync_pair(const Db& db, std::string_view pair_id) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(
      guard.prepare(fmt::format("SELECT {} FROM sync_pairs WHERE pair_id = ?1", kPairColumns)));
  TV_CHECK(stmt.bind_all(pair_id));
  // No matching row answers an empty optional rather than an error.
  if (!TV_TRY(stmt.step())) return std::optional<SyncPairRow>();
  return std::optional<SyncPairRow>(TV_TRY(read_pair(stmt)));
}

Result<bool> set_sync_pair_paused(const Db& db, std::string_view pair_id, bool paused) {
  auto guard = TV_TRY(lock_db(db));
  const auto changed = TV_TRY(execute_sql(
      guard, "UPDATE sync_pairs SET paused = ?2 WHERE pair_id = ?1", pair_id, as_flag(paused)));
  // False means no pair has this id. SQLite counts a row matched by UPDATE even when its value
  // does not change, so pausing an already paused pair still answers true.
  return changed > 0;
}

Result<bool> delete_sync_pair(const Db& db, std::string_view pair_id) {
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  // Entries and conflict rows go before the pair row, in the same transaction. The answer depends
  // only on whether the pair row itself existed.
  TV_TRY(execute_sql(guard, "DELETE FROM sync_pair_entries WHERE pair_id = ?1", pair_id));
  TV_TRY(execute_sql(guard, "DELETE FROM sync_pair_conflicts WHERE pair_id = ?1", pair_id));
  const auto changed =
      TV_TRY(execute_sql(guard, "DELETE FROM sync_pairs WHERE pair_id = ?1", pair_id));
  TV_CHECK(tx.commit());
  return changed > 0;
}

Result<std::vector<SyncEntryRow>> load_sync_entries(const Db& db, std::string_view pair_id) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(guard.prepare(
      "SELECT path, is_folder, drive_id, drive_mime, drive_md5, drive_size, drive_modified_time,\n"
      "drive_version, local_size, local_mtime_ms, local_inode, state\n"
      "FROM sync_pair_entries WHERE pair_id = ?1 ORDER BY path"));
  TV_CHECK(stmt.bind_all(pair_id));
  std::vector<SyncEntryRow> out;
  while (TV_TRY(stmt.step())) {
    SyncEntryRow e;
    e.path = TV_TRY(stmt.column_text(0));
    e.is_folder = TV_TRY(stmt.column_int64(1)) != 0;
    e.drive_id = TV_TRY(stmt.column_optional_text(2));
    e.drive_mime = TV_TRY(stmt.column_optional_text(3));
    e.drive_md5 = TV_TRY(stmt.column_optional_text(4));
    e.drive_size = TV_TRY(optional_int(stmt, 5));
    e.drive_modified_time = TV_TRY(stmt.column_optional_text(6));
    e.drive_version = TV_TRY(stmt.column_optional_text(7));
    e.local_size = TV_TRY(optional_int(stmt, 8));
    e.local_mtime_ms = TV_TRY(optional_int(stmt, 9));
    e.local_inode = TV_TRY(optional_int(stmt, 10));
    const auto state = TV_TRY(stmt.column_int64(11));
    // Stored states outside 0..FolderGone are refused with an invalid-input error instead of being
    // cast to an enum value the code does not name.
    if (state < 0 || state > static_cast<std::int64_t>(SyncEntryState::FolderGone))
      return fail(AppError::invalid_input("Trạng thái đồng bộ không hợp lệ trong cơ sở dữ liệu."));
    e.state = static_cast<SyncEntryState>(state);
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

// Replaces the pair's entries, inside the caller's transaction.
Status replace_entries(DbGuard& guard, std::string_view pair_id,
                       const std::vector<SyncEntryRow>& entries) {
  // Deleting first makes the stored list match the given one exactly: an empty list leaves the
  // pair with no entries.
  TV_TRY(execute_sql(guard, "DELETE FROM sync_pair_entries WHERE pair_id = ?1", pair_id));
  // One statement serves the whole batch: each row is bound, run, then reset with its bindings
  // cleared before the next.
  auto insert = TV_TRY(guard.prepare(
      "INSERT INTO sync_pair_entries (pair_id, path, is_folder, drive_id, drive_mime, drive_md5,\n"
      "drive_size, drive_modified_time, drive_version, local_size, local_mtime_ms, local_inode,\n"
      "state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"));
  for (const SyncEntryRow& e : entries) {
    TV_CHECK(insert.bind_all(pair_id, e.path, as_flag(e.is_folder), e.drive_id, e.drive_mime,
                             e.drive_md5, e.drive_size, e.drive_modified_time, e.drive_version,
                             e.local_size, e.local_mtime_ms, e.local_inode,
                             static_cast<std::int64_t>(e.state)));
    TV_TRY(insert.execute());
    TV_CHECK(insert.reset());
  }
  return {};
}

}  // namespace

Status save_sync_run(const Db& db, std::string_view pair_id, const std::string& change_token,
                     std::int64_t at_ms, const std::string& run_json,
                     const std::vector<SyncEntryRow>* entries) {
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  const auto changed = TV_TRY(execute_sql(guard,
                                          "UPDATE sync_pairs SET change_token = ?2, "
                                          "last_run_at_ms = ?3, last_run = ?4 WHERE pair_id = ?1",
                                          pair_id, change_token, at_ms, run_json));
  // Zero changed rows means no pair has this id. Returning here skips the commit, so nothing of
  // the run is stored.
  if (changed == 0) return fail(AppError::invalid_input("Không tìm thấy cặp đồng bộ."));
  // Without a list, the entries kept from earlier runs stay as they are.
  if (entries) TV_CHECK(replace_entries(guard, pair_id, *entries));
  return tx.commit();
}

Status save_sync_stop(const Db& db, std::string_view pair_id, std::int64_t at_ms,
                      const std::string& run_json, const std::vector<SyncEntryRow>& entries) {
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  // The same update that records the run also pauses the pair and clears its change token.
  const auto changed = TV_TRY(execute_sql(guard,
                                          "UPDATE sync_pairs SET paused = 1, change_token = NULL, "
                                          "last_run_at_ms = ?2, last_run = ?3 WHERE pair_id = ?1",
                                          pair_id, at_ms, run_json));
  if (changed == 0) return fail(AppError::invalid_input("Không tìm thấy cặp đồng bộ."));
  // Unlike save_sync_run, a stop always replaces the entries.
  TV_CHECK(replace_entries(guard, pair_id, entries));
  return tx.commit();
}

}  // namespace tessavon
