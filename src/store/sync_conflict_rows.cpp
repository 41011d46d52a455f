/*
 * Keeps each sync pair's conflict rows and finds, for any path, the Drive folder that holds it:
 * from the pair row for a file at the top, or from the pair's folder entries. Each public call
 * holds the connection lock for all of its work. The two writes each run in one transaction whose
 * commit is their last step, so a failure before it stores nothing.
 */
#include "store/sync_conflict_rows.hpp"

#include "store/statement.hpp"

namespace tessavon {

namespace {

Result<std::optional<std::string>> entry_folder_drive_id(const DbGuard& guard,
                                                         std::string_view pair_id,
                                                         std::string_view path) {
  // The folder is the text before the last slash: "a/b/c.txt" is looked up as the folder entry
  // "a/b", while "c.txt" goes to the pair row.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    // A file at the top lives in the pair's own folder, which has no entry.
    auto pair = TV_TRY(guard.prepare("SELECT drive_parent_id FROM sync_pairs WHERE pair_id = ?1"));
    TV_CHECK(pair.bind_all(pair_id));
    // A missing pair row or folder entry answers absent, and so does a NULL Drive id.
    if (!TV_TRY(pair.step())) return std::nullopt;
    return pair.column_optional_text(0);
  }
  auto folder =
      TV_TRY(guard.prepare("SELECT drive_id FROM sync_pair_entries\n"
                           "WHERE pair_id = ?1 AND path = ?2 AND is_folder = 1"));
  TV_CHECK(folder.bind_all(pair_id, path.substr(0, slash)));
  if (!TV_TRY(folder.step())) return std::nullopt;
  return folder.column_optional_text(0);
}

}  // namespace

Result<std::vector<SyncConflictRow>> load_sync_conflicts(const Db& db, std::string_view pair_id) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(
      guard.prepare("SELECT path, reason, conflict_copy, found_at_ms FROM sync_pair_conflicts\n"
                    "WHERE pair_id = ?1 ORDER BY path"));
  TV_CHECK(stmt.bind_all(pair_id));
  std::vector<SyncConflictRow> out;
  // All rows are read before any folder lookup, so the listing statement has stepped to its end
  // before the lookups run on the same connection.
  while (TV_TRY(stmt.step())) {
    SyncConflictRow row;
    row.path = TV_TRY(stmt.column_text(0));
    row.reason = TV_TRY(stmt.column_text(1));
    row.conflict_copy = TV_TRY(stmt.column_optional_text(2));
    row.found_at_ms = TV_TRY(stmt.column_int64(3));
    out.push_back(std::move(row));
  }
  for (SyncConflictRow& row : out)
    row.drive_folder_id = TV_TRY(entry_folder_drive_id(guard, pair_id, row.path));
  return out;
}

Result<std::optional<std::string>> load_sync_folder_id(const Db& db, std::string_view pair_id,
                                                       std::string_view path) {
  auto guard = TV_TRY(lock_db(db));
  return entry_folder_drive_id(guard, pair_id, path);
}

Status merge_sync_conflicts(const Db& db, std::string_view pair_id,
                            const std::vector<SyncConflictRow>& found,
                            const std::set<std::string, std::less<>>& open) {
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  // When a row arrives with no copy, the kept reason and found time stay as well. A row with a
  // copy replaces reason, time and copy together.
  for (const SyncConflictRow& row : found) {
    // A file a later run only points out again keeps the copy named when
    // the conflict was found.
    TV_TRY(execute_sql(guard,
                       "INSERT INTO sync_pair_conflicts (pair_id, path, reason, conflict_copy,\n"
                       "found_at_ms) VALUES (?1, ?2, ?3, ?4, ?5)\n"
                       "ON CONFLICT (pair_id, path) DO UPDATE SET\n"
                       "reason = CASE WHEN excluded.conflict_copy IS NULL THEN reason\n"
                       "ELSE excluded.reason END,\n"
                       "found_at_ms = CASE WHEN excluded.conflict_copy IS NULL THEN found_at_ms\n"
                       "ELSE excluded.found_at_ms END,\n"
                       "conflict_copy = COALESCE(excluded.conflict_copy, conflict_copy)",
                       pair_id, row.path, row.reason, row.conflict_copy, row.found_at_ms));
  }
  // Paths are collected first and deleted only after the select's scope ends, so no row is deleted
  // while that statement is still stepping over the table.
  std::vector<std::string> settled;
  {
    auto stmt = TV_TRY(guard.prepare("SELECT path FROM sync_pair_conflicts WHERE pair_id = ?1"));
    TV_CHECK(stmt.bind_all(pair_id));
    while (TV_TRY(stmt.step())) {
      std::string path = TV_TRY(stmt.column_text(0));
      // An empty `open` set settles every row the pair has.
      if (!open.contains(path)) settled.push_back(std::move(path));
    }
  }
  for (const std::string& path : settled)
    TV_TRY(execute_sql(guard, "DELETE FROM sync_pair_conflicts WHERE pair_id = ?1 AND path = ?2",
                       pair_id, path));
  return tx.commit();
}

Status settle_sync_entry(const Db& db, std::string_view pair_id, const SyncEntryRow& e) {
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  // An existing entry row that collides on a unique key is replaced whole. is_folder is stored as
  // 1 or 0, and state as its enum number.
  TV_TRY(execute_sql(
      guard,
      "INSERT OR REPLACE INTO sync_pair_entries (pair_id, path, is_folder, drive_id, drive_mime,\n"
      "drive_md5, drive_size, drive_modified_time, drive_version, local_size, local_mtime_ms,\n"
      "local_inode, state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      pair_id, e.path, std::optional<std::int64_t>(e.is_folder ? 1 : 0), e.drive_id, e.drive_mime,
      e.drive_md5, e.drive_size, e.drive_modified_time, e.drive_version, e.local_size,
      e.local_mtime_ms, e.local_inode, static_cast<std::int64_t>(e.state)));
  // The entry write and the removal of the path's conflict row commit together, so neither is
  // stored without the other.
  TV_TRY(execute_sql(guard, "DELETE FROM sync_pair_conflicts WHERE pair_id = ?1 AND path = ?2",
                     pair_id, e.path));
  return tx.commit();
}

}  // namespace tessavon
