/*
 * Stores transfer tasks as rows of the transfers table and download segments as rows of
 * download_chunks, with every statement run under the database lock. Writes go through
 * upsert_transfer_on and replace_chunks_on. Callers combine these inside one transaction wherever
 * a row and its segments or side columns must land together. Each unsigned size passes to_sql_int
 * first, so an out-of-range value stops the write before any SQL runs. Segment progress is written
 * in two steps: update_chunk_progress records bytes stamped with a boot id, and
 * update_chunks_synced later records how much of each segment is known to be on disk.
 * restore_transfer_rows runs at start-up: it pauses interrupted rows, reads every row back with
 * lenient parsing, and trusts a download segment's bytes beyond its synced count only when the
 * segment carries this boot's stamp.
 */
#include "store/transfer_rows.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/boot_id.hpp"
#include "base/logging.hpp"
#include "store/statement.hpp"
#include "store/transfer_target.hpp"

namespace tessavon {

namespace {

// SQLite integers are signed 64-bit; a larger unsigned value would come back
// negative (and then as 0), so it is refused where it would enter.
Result<std::int64_t> to_sql_int(std::uint64_t value, std::string_view field) {
  // kMax is 2^63 - 1 = 9223372036854775807, so a size of 2^63 fails here with InvalidInput naming
  // the field; every caller converts before preparing or locking, so nothing is written.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (value > kMax)
    return fail(AppError::invalid_input(
        fmt::format("Giá trị {} quá lớn: {} (tối đa {}).", field, value, kMax)));
  return static_cast<std::int64_t>(value);
}

// The reading side of the same rule: a negative stored value such as -5 becomes 0 instead of
// wrapping to a huge unsigned size.
std::uint64_t non_negative(std::int64_t v) {
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

// Parameters ?1 to ?23 follow the column list in order. For an existing id the update leaves
// direction, file_name, local_path, created_at and account untouched, and it never names the side
// columns or the upload id columns.
constexpr const char* kUpsertSql =
    "INSERT INTO transfers (\n"
    "id, direction, status, file_name, local_path,\n"
    "drive_file_id, drive_parent_id, mime_type, md5_checksum,\n"
    "total_bytes, transferred_bytes, protocol, active_streams,\n"
    "chunk_size_bytes, resumable_uri, error_message, created_at, updated_at,\n"
    "wait_reason, retry_at_ms, note, account, paused_by\n"
    ") VALUES (\n"
    "?1, ?2, ?3, ?4, ?5,\n"
    "?6, ?7, ?8, ?9,\n"
    "?10, ?11, ?12, ?13,\n"
    "?14, ?15, ?16, ?17, ?18,\n"
    "?19, ?20, ?21, ?22, ?23\n"
    ")\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "status = excluded.status,\n"
    "drive_file_id = excluded.drive_file_id,\n"
    "drive_parent_id = excluded.drive_parent_id,\n"
    "mime_type = excluded.mime_type,\n"
    "md5_checksum = excluded.md5_checksum,\n"
    "total_bytes = excluded.total_bytes,\n"
    "transferred_bytes = excluded.transferred_bytes,\n"
    "protocol = excluded.protocol,\n"
    "active_streams = excluded.active_streams,\n"
    "chunk_size_bytes = excluded.chunk_size_bytes,\n"
    "resumable_uri = excluded.resumable_uri,\n"
    "error_message = excluded.error_message,\n"
    "updated_at = excluded.updated_at,\n"
    "wait_reason = excluded.wait_reason,\n"
    "retry_at_ms = excluded.retry_at_ms,\n"
    "note = excluded.note,\n"
    "paused_by = excluded.paused_by";

// The same 23 columns in the same order as the upsert, because read_transfer_row reads them by
// position; the newest row comes first.
constexpr const char* kSelectTransfersSql =
    "SELECT id, direction, status, file_name, local_path,\n"
    "drive_file_id, drive_parent_id, mime_type, md5_checksum,\n"
    "total_bytes, transferred_bytes, protocol, active_streams,\n"
    "chunk_size_bytes, resumable_uri, error_message, created_at, updated_at,\n"
    "wait_reason, retry_at_ms, note, account, paused_by\n"
    "FROM transfers\n"
    "ORDER BY created_at DESC";

// Positions 0 to 4 here and in the resumable query are the ones read_segment_columns reads.
constexpr const char* kSelectChunksSql =
    "SELECT chunk_index, start_byte, end_byte, downloaded_bytes, completed\n"
    "FROM download_chunks\n"
    "WHERE task_id = ?1\n"
    "ORDER BY chunk_index ASC";

constexpr const char* kInsertChunkSql =
    "INSERT INTO download_chunks (\n"
    "task_id, chunk_index, start_byte, end_byte, downloaded_bytes, completed\n"
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The parameters are numbered out of order; update_chunk_progress passes downloaded, completed,
// task id, index and boot id to match ?1 to ?5. Each progress write stamps the row with the boot
// that wrote it.
constexpr const char* kUpdateChunkSql =
    "UPDATE download_chunks\n"
    "SET downloaded_bytes = ?1, completed = ?2, boot_id = ?5\n"
    "WHERE task_id = ?3 AND chunk_index = ?4";

// synced_bytes and boot_id come at positions 5 and 6, after the five shared segment columns.
constexpr const char* kSelectResumableChunksSql =
    "SELECT chunk_index, start_byte, end_byte, downloaded_bytes, completed, synced_bytes, boot_id\n"
    "FROM download_chunks\n"
    "WHERE task_id = ?1\n"
    "ORDER BY chunk_index ASC";

// The synced_bytes < ?1 guard lets the column only grow: with 800 stored, a later write of 600
// changes nothing, so a stale report cannot lower what is known to be on disk.
constexpr const char* kUpdateChunkSyncedSql =
    "UPDATE download_chunks SET synced_bytes = ?1\n"
    "WHERE task_id = ?2 AND chunk_index = ?3 AND synced_bytes < ?1";

constexpr std::string_view kRowsLog = "tessavon_lib::store";

// The row's id for a log line, or a mark when even the id cannot be read.
std::string row_label(const Statement& row) {
  // Column 0 is the id in the transfer select; this names the row when read_transfer_row failed on
  // some other column.
  auto id = row.column_text(0);
  return id ? *id : std::string("(id unreadable)");
}

// Reads one row of kSelectTransfersSql by position. A column of the wrong type fails the whole row
// through TV_TRY, while known oddities are mapped to defaults so the row still loads.
Result<TransferTask> read_transfer_row(const Statement& row) {
  TransferTask t;
  t.id = TV_TRY(row.column_text(0));
  const std::string direction = TV_TRY(row.column_text(1));
  const std::string status = TV_TRY(row.column_text(2));
  // Only the exact word "download" makes a download; any other word reads as upload.
  t.direction = direction == "download" ? TransferDirection::Download : TransferDirection::Upload;
  // An unknown status word becomes Paused, so the task waits instead of being run or dropped.
  t.status = parse_transfer_status(status).value_or(TransferStatus::Paused);
  t.fileName = TV_TRY(row.column_text(3));
  t.localPath = TV_TRY(row.column_text(4));
  t.driveFileId = TV_TRY(row.column_optional_text(5));
  t.driveParentId = TV_TRY(row.column_optional_text(6));
  t.mimeType = TV_TRY(row.column_optional_text(7));
  t.md5Checksum = TV_TRY(row.column_optional_text(8));
  t.totalBytes = non_negative(TV_TRY(row.column_int64(9)));
  t.transferredBytes = non_negative(TV_TRY(row.column_int64(10)));
  t.protocol = TV_TRY(row.column_text(11));
  // The value is clamped before the narrowing cast: a stored 0 becomes 1 and 64 becomes 32, so the
  // cast to uint8_t never wraps.
  t.activeStreams =
      static_cast<std::uint8_t>(std::clamp<std::int64_t>(TV_TRY(row.column_int64(12)), 1, 32));
  t.chunkSizeBytes = non_negative(TV_TRY(row.column_int64(13)));
  t.resumableUri = TV_TRY(row.column_optional_text(14));
  t.errorMessage = TV_TRY(row.column_optional_text(15));
  t.createdAt = TV_TRY(row.column_int64(16));
  t.updatedAt = TV_TRY(row.column_int64(17));
  t.waitReason = TV_TRY(row.column_optional_text(18));
  // retry_at_ms and account are nullable; checking for NULL first keeps the task's defaults
  // instead of reading NULL as an integer or as text.
  if (!row.column_is_null(19)) t.retryAtMs = TV_TRY(row.column_int64(19));
  t.note = TV_TRY(row.column_optional_text(20));
  if (!row.column_is_null(21)) t.account = TV_TRY(row.column_text(21));
  // Only a paused task was paused by someone; a paused row that does not say
  // by whom counts as a person's.
  if (t.status == TransferStatus::Paused)
    t.pausedBy = TV_TRY(row.column_optional_text(22)).value_or(std::string(kPausedByUser));
  // Speed and time left are not stored, so a loaded task starts with neither.
  t.speedBps = 0.0;
  t.etaSeconds.reset();
  return t;
}

// The first five columns of both chunk queries, in their order.
Result<TransferSegment> read_segment_columns(const Statement& row) {
  TransferSegment s;
  s.index = non_negative(TV_TRY(row.column_int64(0)));
  s.start = non_negative(TV_TRY(row.column_int64(1)));
  s.end = non_negative(TV_TRY(row.column_int64(2)));
  s.downloaded = non_negative(TV_TRY(row.column_int64(3)));
  // Any nonzero value counts as completed.
  s.completed = TV_TRY(row.column_int64(4)) != 0;
  return s;
}

// The paused_by column of the task's row: who paused it, on a paused task
// only.
std::optional<std::string> paused_by_column(const TransferTask& t) {
  // NULL is bound for every other status, so an upsert that moves a task out of paused also clears
  // who paused it.
  if (t.status != TransferStatus::Paused) return std::nullopt;
  return t.pausedBy.value_or(std::string(kPausedByUser));
}

Status upsert_transfer_on(const DbGuard& guard, const TransferTask& t) {
  // All three conversions run before the statement is prepared, so an oversize value fails the
  // call with nothing written.
  const auto total = TV_TRY(to_sql_int(t.totalBytes, "totalBytes"));
  const auto transferred = TV_TRY(to_sql_int(t.transferredBytes, "transferredBytes"));
  const auto chunk_size = TV_TRY(to_sql_int(t.chunkSizeBytes, "chunkSizeBytes"));
  auto stmt = TV_TRY(guard.prepare(kUpsertSql));
  // The argument order matches ?1 to ?23 of kUpsertSql; activeStreams is widened to int64 for
  // binding.
  TV_CHECK(stmt.bind_all(t.id, transfer_direction_word(t.direction), transfer_status_word(t.status),
                         t.fileName, t.localPath, t.driveFileId, t.driveParentId, t.mimeType,
                         t.md5Checksum, total, transferred, t.protocol,
                         static_cast<std::int64_t>(t.activeStreams), chunk_size, t.resumableUri,
                         t.errorMessage, t.createdAt, t.updatedAt, t.waitReason, t.retryAtMs,
                         t.note, t.account, paused_by_column(t)));
  TV_TRY(stmt.execute());
  return {};
}

// Replaces the task's segment rows inside the caller's transaction.
Status replace_chunks_on(const DbGuard& guard, std::string_view task_id,
                         const std::vector<TransferSegment>& segments) {
  // Every segment is converted before the DELETE, so one out-of-range value fails the call while
  // the old segment rows are still in place.
  struct Row {
    std::int64_t index, start, end, downloaded;
    bool completed;
  };
  std::vector<Row> rows;
  rows.reserve(segments.size());
  for (const auto& s : segments)
    rows.push_back({TV_TRY(to_sql_int(s.index, "index")), TV_TRY(to_sql_int(s.start, "start")),
                    TV_TRY(to_sql_int(s.end, "end")),
                    TV_TRY(to_sql_int(s.downloaded, "downloaded")), s.completed});

  // The old rows go first, so a shorter plan leaves no stale segments past its last index.
  TV_TRY(execute_sql(guard, "DELETE FROM download_chunks WHERE task_id = ?1", task_id));
  auto stmt = TV_TRY(guard.prepare(kInsertChunkSql));
  for (const auto& r : rows) {
    // One prepared insert serves every segment and is reset before each new binding.
    TV_CHECK(stmt.reset());
    TV_CHECK(stmt.bind_all(task_id, r.index, r.start, r.end, r.downloaded,
                           static_cast<std::int64_t>(r.completed ? 1 : 0)));
    TV_TRY(stmt.execute());
  }
  return {};
}

}  // namespace

// A single statement, so it opens no transaction of its own.
Status upsert_transfer(const Db& db, const TransferTask& t) {
  auto guard = TV_TRY(lock_db(db));
  return upsert_transfer_on(guard, t);
}

Status insert_download_row(const Db& db, const TransferTask& task,
                           const DownloadSideColumns& side) {
  auto guard = TV_TRY(lock_db(db));
  // The upsert and the side-column update share this transaction; any early return through
  // TV_CHECK or TV_TRY skips the commit.
  auto tx = TV_TRY(guard.begin_transaction());
  TV_CHECK(upsert_transfer_on(guard, task));
  // This runs after the upsert, so the row exists; the side columns are set only here, never by
  // the upsert.
  TV_TRY(execute_sql(guard,
                     "UPDATE transfers SET resource_key = ?2, sha256_checksum = ?3, "
                     "download_root = ?4, drive_modified_time = ?5, export_mime = ?6 WHERE id = ?1",
                     task.id, side.resource_key, side.sha256, side.download_root,
                     side.modified_time, side.export_mime));
  return tx.commit();
}

Result<DownloadSideColumns> load_download_side_columns(const Db& db, std::string_view id) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(guard.prepare(
      "SELECT resource_key, sha256_checksum, download_root, drive_modified_time, export_mime "
      "FROM transfers WHERE id = ?1"));
  TV_CHECK(stmt.bind_all(id));
  DownloadSideColumns side;
  // When no row has the id, the result is all empty rather than an error.
  if (!TV_TRY(stmt.step())) return side;
  side.resource_key = TV_TRY(stmt.column_optional_text(0));
  side.sha256 = TV_TRY(stmt.column_optional_text(1));
  side.download_root = TV_TRY(stmt.column_optional_text(2));
  side.modified_time = TV_TRY(stmt.column_optional_text(3));
  side.export_mime = TV_TRY(stmt.column_optional_text(4));
  return side;
}

Status set_transfer_sha256(const Db& db, std::string_view id, std::string_view sha256) {
  auto guard = TV_TRY(lock_db(db));
  // The changed-row count is dropped, so an id with no row is not reported.
  TV_TRY(execute_sql(guard, "UPDATE transfers SET sha256_checksum = ?2 WHERE id = ?1", id, sha256));
  return {};
}

Result<std::size_t> set_transfers_status(const Db& db, const std::vector<std::string>& ids,
                                         TransferStatus status, bool clear_error,
                                         std::int64_t now_ms,
                                         std::optional<TransferStatus> only_from,
                                         std::string_view paused_by) {
  // Returns before lock_db, so an empty list never waits for the database.
  if (ids.empty()) return 0;
  auto guard = TV_TRY(lock_db(db));
  // Declared before the statement so that the statement is reset first
  // and the transaction then rolled back on every error path.
  auto tx = TV_TRY(guard.begin_transaction());
  std::size_t total = 0;
  {
    // Who paused it is kept on a paused row only.
    std::optional<std::string> by;
    if (status == TransferStatus::Paused) by = std::string(paused_by);
    // The SQL text is chosen by clear_error and only_from. ?5 exists only in the only_from form,
    // which is why the binds below pass five values or four.
    std::string sql =
        clear_error
            ? "UPDATE transfers SET status = ?1, error_message = NULL, wait_reason = NULL, "
              "retry_at_ms = NULL, updated_at = ?2, paused_by = ?4 WHERE id = ?3"
            : "UPDATE transfers SET status = ?1, updated_at = ?2, paused_by = ?4 WHERE id = ?3";
    if (only_from) sql += " AND status = ?5";
    auto stmt = TV_TRY(guard.prepare(sql));
    // Each id is one execution of the same prepared statement, and execute answers the rows it
    // changed, 1 or 0. For example, three ids with only_from Queued, where one has meanwhile
    // become running, total 2.
    for (const auto& id : ids) {
      TV_CHECK(stmt.reset());
      if (only_from)
        TV_CHECK(stmt.bind_all(transfer_status_word(status), now_ms, id, by,
                               transfer_status_word(*only_from)));
      else
        TV_CHECK(stmt.bind_all(transfer_status_word(status), now_ms, id, by));
      total += static_cast<std::size_t>(TV_TRY(stmt.execute()));
    }
  }
  // The commit comes only after every id succeeded; any failure above returns first, so no row is
  // changed.
  TV_CHECK(tx.commit());
  return total;
}

Result<std::size_t> delete_finished_rows(const Db& db) {
  auto guard = TV_TRY(lock_db(db));
  // Only these three status words are deleted; paused, failed, queued and running rows stay.
  auto n = TV_TRY(execute_sql(
      guard, "DELETE FROM transfers WHERE status IN ('completed', 'cancelled', 'skipped')"));
  return static_cast<std::size_t>(n);
}

Result<std::size_t> mark_cancelled_rows(const Db& db,
                                        const std::vector<std::filesystem::path>& partial_files,
                                        const std::vector<std::string>& ids, std::int64_t now_ms) {
  // The files go before the database write and remove's report is dropped, so a missing file does
  // not stop the cancel; if the write then fails, the files are already gone.
  for (const auto& path : partial_files) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  // clear_error is false, so the error message and any wait columns are kept.
  return set_transfers_status(db, ids, TransferStatus::Cancelled, false, now_ms);
}

Result<std::size_t> mark_requeued_rows(const Db& db, const std::vector<std::string>& ids,
                                       TransferStatus from, std::int64_t now_ms) {
  // from is passed as only_from, so a row whose status changed since the caller read it counts 0
  // and is left alone.
  return set_transfers_status(db, ids, TransferStatus::Queued, true, now_ms, from);
}

Result<std::size_t> mark_paused_rows(const Db& db, const std::vector<std::string>& ids,
                                     std::int64_t now_ms) {
  // There is no only_from, so every listed row becomes paused, whatever its status, with
  // kPausedByUser recorded.
  return set_transfers_status(db, ids, TransferStatus::Paused, false, now_ms, std::nullopt,
                              kPausedByUser);
}

Status set_transfer_account(const Db& db, std::string_view id, std::string_view account) {
  auto guard = TV_TRY(lock_db(db));
  TV_TRY(execute_sql(guard, "UPDATE transfers SET account = ?2 WHERE id = ?1", id, account));
  return {};
}

Result<std::size_t> delete_transfer_row(const Db& db, std::string_view id) {
  auto guard = TV_TRY(lock_db(db));
  auto n = TV_TRY(execute_sql(guard, "DELETE FROM transfers WHERE id = ?1", id));
  return static_cast<std::size_t>(n);
}

// Uses the caller's guard and takes no lock itself.
Result<std::vector<TransferSegment>> load_download_chunks(const DbGuard& guard,
                                                          std::string_view task_id) {
  auto stmt = TV_TRY(guard.prepare(kSelectChunksSql));
  TV_CHECK(stmt.bind_all(task_id));
  std::vector<TransferSegment> segments;
  while (TV_TRY(stmt.step())) {
    segments.push_back(TV_TRY(read_segment_columns(stmt)));
  }
  return segments;
}

Status save_download_chunks(const Db& db, std::string_view task_id,
                            const std::vector<TransferSegment>& segments) {
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  // replace_chunks_on deletes and then reinserts; the transaction keeps a failure half way from
  // leaving the task with only some of its segments or none.
  TV_CHECK(replace_chunks_on(guard, task_id, segments));
  return tx.commit();
}

Status save_download_start(const Db& db, const TransferTask& task,
                           const std::vector<TransferSegment>& plan) {
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  // The task row is written before its segments, in the same transaction.
  TV_CHECK(upsert_transfer_on(guard, task));
  TV_CHECK(replace_chunks_on(guard, task.id, plan));
  return tx.commit();
}

Status update_chunk_progress(const Db& db, std::string_view task_id, const TransferSegment& seg,
                             const std::optional<std::string>& boot_id) {
  // Both values are converted before the lock is taken, so an oversize value fails without
  // touching the database.
  const auto downloaded = TV_TRY(to_sql_int(seg.downloaded, "downloaded"));
  const auto index = TV_TRY(to_sql_int(seg.index, "index"));
  auto guard = TV_TRY(lock_db(db));
  TV_TRY(execute_sql(guard, kUpdateChunkSql, downloaded,
                     static_cast<std::int64_t>(seg.completed ? 1 : 0), task_id, index, boot_id));
  return {};
}

Status update_chunks_synced(const Db& db, std::string_view task_id,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& synced) {
  // With nothing to mark, the call returns before converting, locking or opening a transaction.
  if (synced.empty()) return {};
  std::vector<std::pair<std::int64_t, std::int64_t>> rows;
  rows.reserve(synced.size());
  // All pairs are converted first, so one oversize index or byte count fails the whole call before
  // anything is written.
  for (const auto& [index, bytes] : synced)
    rows.emplace_back(TV_TRY(to_sql_int(index, "index")), TV_TRY(to_sql_int(bytes, "synced")));
  auto guard = TV_TRY(lock_db(db));
  auto tx = TV_TRY(guard.begin_transaction());
  {
    auto stmt = TV_TRY(guard.prepare(kUpdateChunkSyncedSql));
    for (const auto& [index, bytes] : rows) {
      TV_CHECK(stmt.reset());
      // Binds the synced bytes as ?1, the task as ?2 and the index as ?3, matching
      // kUpdateChunkSyncedSql.
      TV_CHECK(stmt.bind_all(bytes, task_id, index));
      TV_TRY(stmt.execute());
    }
  }
  TV_CHECK(tx.commit());
  return {};
}

Result<std::vector<TransferSegment>> load_resumable_chunks(
    const DbGuard& guard, std::string_view task_id, const std::optional<std::string>& boot_id) {
  auto stmt = TV_TRY(guard.prepare(kSelectResumableChunksSql));
  TV_CHECK(stmt.bind_all(task_id));
  std::vector<TransferSegment> segments;
  while (TV_TRY(stmt.step())) {
    TransferSegment s = TV_TRY(read_segment_columns(stmt));
    const std::uint64_t synced = non_negative(TV_TRY(stmt.column_int64(5)));
    const auto stamped = TV_TRY(stmt.column_optional_text(6));
    // A row keeps its recorded progress only when this boot is known and the row carries the same
    // stamp; otherwise bytes written since the last sync may not have survived.
    if (!boot_id || stamped != boot_id) {
      // Example: start 0, end 999, downloaded 1000, completed, synced 600, from another boot:
      // downloaded becomes 600 and completed false. With synced 1000, downloaded stays 1000 and
      // completed holds.
      s.downloaded = std::min(s.downloaded, synced);
      // The end >= start check keeps end - start + 1 from wrapping in unsigned arithmetic; a
      // segment ending before its start never counts as completed here.
      s.completed = s.completed && s.end >= s.start && s.downloaded == s.end - s.start + 1;
    }
    segments.push_back(s);
  }
  return segments;
}

Result<std::vector<TransferTask>> restore_transfer_rows(const Db& db,
                                                        const std::optional<std::string>& boot_id) {
  // In the update below, ?1 to ?3 are the three Google waits, ?4 the sign-in wait and ?5
  // kPausedByRestart. A queued row keeps its state when it waits for sign-in, or for a Google wait
  // that has a retry time. A queued row with no wait, another wait, or a Google wait without its
  // time is paused. For example, queued with the storage-full wait and NULL retry_at_ms becomes
  // paused by the restart.
  auto guard = TV_TRY(lock_db(db));
  // A task that waited for Google (queued with one of the waits and its
  // time) still waits: it was to go on by itself at that time; so does one
  // that waited for its account's sign-in. Every other unfinished task was
  // interrupted by the stop: it comes back paused, marked so, and the start
  // decides whether it goes on. A task a person paused stays theirs.
  TV_TRY(execute_sql(guard,
                     "UPDATE transfers SET status = 'paused', paused_by = ?5, wait_reason = NULL, "
                     "retry_at_ms = NULL WHERE status IN ('running', 'hashing') OR "
                     "(status = 'queued' AND (wait_reason IS NULL OR (wait_reason <> ?4 AND "
                     "(retry_at_ms IS NULL OR wait_reason NOT IN (?1, ?2, ?3)))))",
                     kWaitUploadCap, kWaitStorageFull, kWaitDownloadQuota, kWaitSignIn,
                     kPausedByRestart));
  // A row that cannot be read (a value of the wrong type, written by hand or
  // by another version) must not keep the program from starting: it is
  // logged and skipped, and left in the table as it is.
  std::vector<TransferTask> tasks;
  {
    // The listing statement lives only in this block and is gone before the per-task segment
    // queries run on the same guard.
    auto stmt = TV_TRY(guard.prepare(kSelectTransfersSql));
    while (TV_TRY(stmt.step())) {
      auto task = read_transfer_row(stmt);
      if (!task) {
        // The row is only logged and skipped; row_label still names it when its id column can be
        // read.
        log_warn(kRowsLog, "skipped the transfer row {}: {}", row_label(stmt),
                 task.error().message());
        continue;
      }
      tasks.push_back(std::move(*task));
    }
  }
  std::vector<TransferTask> readable;
  readable.reserve(tasks.size());
  for (auto& t : tasks) {
    if (t.direction == TransferDirection::Download) {
      // Each download's segments are read under the same lock, and boot_id decides how far their
      // progress is believed.
      auto segments = load_resumable_chunks(guard, t.id, boot_id);
      // A download whose segments cannot be read is left out entirely, like an unreadable row.
      if (!segments) {
        log_warn(kRowsLog, "skipped the transfer row {}: its segment rows cannot be read: {}", t.id,
                 segments.error().message());
        continue;
      }
      t.segments = std::move(*segments);
      // The row's count is written when a run stops cleanly; the segment
      // rows every second. A finished download keeps its own count.
      if (!t.segments.empty() && !is_finished(t.status)) {
        std::uint64_t kept = 0;
        for (const auto& s : t.segments) kept += s.downloaded;
        t.transferredBytes = std::min(kept, t.totalBytes);
      }
    }
    readable.push_back(std::move(t));
  }
  return readable;
}

Result<std::vector<TransferTask>> restore_transfer_rows(const Db& db) {
  // When no boot id is known, load_resumable_chunks believes every segment only up to its synced
  // bytes.
  return restore_transfer_rows(db, current_boot_id());
}

Status set_transfer_target(const Db& db, std::string_view id, std::string_view file_name,
                           std::string_view local_path) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt =
      TV_TRY(guard.prepare("UPDATE transfers SET file_name = ?2, local_path = ?3 WHERE id = ?1"));
  TV_CHECK(stmt.bind_all(id, file_name, local_path));
  // step runs the update; an id with no row changes nothing and the call still succeeds.
  TV_TRY(stmt.step());
  return {};
}

Status set_transfer_generated_file_id(const Db& db, std::string_view id,
                                      std::optional<std::string_view> file_id) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(guard.prepare("UPDATE transfers SET generated_file_id = ?2 WHERE id = ?1"));
  std::optional<std::string> value;
  // The view is copied into an owned optional string for binding; nullopt stays empty, which is
  // how the column is cleared.
  if (file_id) value = std::string(*file_id);
  TV_CHECK(stmt.bind_all(id, value));
  TV_TRY(stmt.step());
  return {};
}

Status set_transfer_update_file_id(const Db& db, std::string_view id,
                                   std::optional<std::string_view> file_id) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(guard.prepare("UPDATE transfers SET update_file_id = ?2 WHERE id = ?1"));
  std::optional<std::string> value;
  // The same conversion as for generated_file_id.
  if (file_id) value = std::string(*file_id);
  TV_CHECK(stmt.bind_all(id, value));
  TV_TRY(stmt.step());
  return {};
}

Result<UploadIds> load_upload_ids(const Db& db, std::string_view id) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(
      guard.prepare("SELECT generated_file_id, update_file_id FROM transfers WHERE id = ?1"));
  TV_CHECK(stmt.bind_all(id));
  UploadIds ids;
  // When no row has the id, both ids are empty rather than an error; a NULL column likewise leaves
  // its id empty.
  if (!TV_TRY(stmt.step())) return ids;
  if (!stmt.column_is_null(0)) ids.generated_file_id = TV_TRY(stmt.column_text(0));
  if (!stmt.column_is_null(1)) ids.update_file_id = TV_TRY(stmt.column_text(1));
  return ids;
}

}  // namespace tessavon
