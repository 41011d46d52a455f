// Transfer tasks as rows of "transfers" and download segments as rows of
// "download_chunks". Every operation takes the database lock itself, except
// load_download_chunks, which runs under a guard its caller already holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "store/db.hpp"
#include "store/transfer_task.hpp"

namespace tessavon {

// Writes the task's row: a new id inserts it; an existing id keeps its
// direction, file_name, local_path and created_at and takes the other
// columns from the task. Sizes above the signed 64-bit range are refused
// with InvalidInput before any SQL runs.
Status upsert_transfer(const Db& db, const TransferTask& task);

// Sets status and updated_at (and with `clear_error` clears error_message
// and the wait for Google)
// of the rows of `ids`, all or none, in one transaction; answers the number
// of rows changed. An empty list answers 0 without taking the lock.
// With `only_from`, a row whose status is no longer that one is left as it is.
// A paused row records `paused_by` as who paused it; any other status clears
// it.
Result<std::size_t> set_transfers_status(const Db& db, const std::vector<std::string>& ids,
                                         TransferStatus status, bool clear_error,
                                         std::int64_t now_ms,
                                         std::optional<TransferStatus> only_from = std::nullopt,
                                         std::string_view paused_by = kPausedByUser);

// Deletes the completed, cancelled and skipped rows (their segment rows go
// with them); answers the count.
Result<std::size_t> delete_finished_rows(const Db& db);

// Removes each partial file (ignoring every failure), then marks the rows
// cancelled keeping their error message.
Result<std::size_t> mark_cancelled_rows(const Db& db,
                                        const std::vector<std::filesystem::path>& partial_files,
                                        const std::vector<std::string>& ids, std::int64_t now_ms);
// Queued, error message cleared: only the rows still `from`. The tasks are
// queued in memory first, so a job may have started on one and written its
// own row (running, failed) before this write; that row stays as the job left
// it instead of saying queued for ever.
Result<std::size_t> mark_requeued_rows(const Db& db, const std::vector<std::string>& ids,
                                       TransferStatus from, std::int64_t now_ms);
// Paused by a person (or a command), error message kept.
Result<std::size_t> mark_paused_rows(const Db& db, const std::vector<std::string>& ids,
                                     std::int64_t now_ms);

// The account a task queued with none takes once one signs in
// (upsert_transfer keeps a row's account as it was made).
Status set_transfer_account(const Db& db, std::string_view id, std::string_view account);

// Deletes one task's row and, by the cascade, its segment rows.
Result<std::size_t> delete_transfer_row(const Db& db, std::string_view id);

// A download's segments in index order, on a connection the caller holds.
// Negative stored values read as 0; completed is true for any value but 0.
Result<std::vector<TransferSegment>> load_download_chunks(const DbGuard& guard,
                                                          std::string_view task_id);

// Replaces all stored segments of the task by `segments`, all or nothing.
Status save_download_chunks(const Db& db, std::string_view task_id,
                            const std::vector<TransferSegment>& segments);

// A download's start with a new plan: `plan` in place of the stored
// segments and the task's row, in one transaction.
Status save_download_start(const Db& db, const TransferTask& task,
                           const std::vector<TransferSegment>& plan);

// Writes one segment's downloaded bytes and completed flag, stamped with
// `boot_id` (the boot whose page cache holds the bytes; nullopt: unknown).
Status update_chunk_progress(const Db& db, std::string_view task_id, const TransferSegment& seg,
                             const std::optional<std::string>& boot_id);

// Marks bytes as on the disk: for each (chunk index, bytes) the row's
// synced_bytes, in one transaction. Call only after the partial file was
// synced with those bytes written.
Status update_chunks_synced(const Db& db, std::string_view task_id,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>& synced);

// The segments to resume from, on a connection the caller holds: a row
// stamped with another boot than `boot_id` (or with none, or when the boot
// is unknown) is believed only up to its synced bytes, since a power cut may
// have lost what the page cache held; a completed flag then stands only for
// a segment synced whole.
Result<std::vector<TransferSegment>> load_resumable_chunks(
    const DbGuard& guard, std::string_view task_id, const std::optional<std::string>& boot_id);

// The start-up reading, under one hold of the lock: every running, hashing
// or queued row becomes paused by the restart (kPausedByRestart), but a
// queued one that waits for Google (one of the kWait* reasons with its retry
// time) or for a sign-in, which keeps its wait; then all rows are read
// newest first. Unknown status words read as paused (by a person, as does a
// paused row that does not say), directions other than "download" as
// upload, negative sizes as 0, active_streams clamped to 1..32; speed 0, no
// time left. Downloads carry the segments a resume goes on from
// (load_resumable_chunks with `boot_id`), and their transferred bytes are
// what those segments hold: the row's own count lags behind its segments'.
Result<std::vector<TransferTask>> restore_transfer_rows(const Db& db,
                                                        const std::optional<std::string>& boot_id);
// The same with this boot's id (current_boot_id).
Result<std::vector<TransferTask>> restore_transfer_rows(const Db& db);

// What a download's row keeps beside the record's stored fields, written
// once, when the task is made; upsert_transfer leaves them alone:
// - resource_key: the resource key of a download made from a pasted link;
// - sha256: Drive's SHA-256 of the content (column sha256_checksum);
// - download_root: the folder the download was queued into, the user's
//   choice, where links are theirs to have. Every folder between it and the
//   target was made by the download from Drive names and is opened without
//   following links. Older rows have none.
// - modified_time: Drive's modifiedTime of the file (column
//   drive_modified_time), given to the local file once it is in place;
// - export_mime: the type a Google-apps document is exported as.
struct DownloadSideColumns {
  std::optional<std::string> resource_key;
  std::optional<std::string> sha256;
  std::optional<std::string> download_root;
  std::optional<std::string> modified_time;
  std::optional<std::string> export_mime;
};

// A new download's row (upsert_transfer) and its side columns, in one
// transaction: a crash never leaves the row without them.
Status insert_download_row(const Db& db, const TransferTask& task, const DownloadSideColumns& side);
// The side columns in one read; no row: all nullopt.
Result<DownloadSideColumns> load_download_side_columns(const Db& db, std::string_view id);
// Drive's SHA-256 learned after the task was made (from the file's metadata).
Status set_transfer_sha256(const Db& db, std::string_view id, std::string_view sha256);

// The Drive ids an upload's row keeps beside the record, as the resource
// key is kept: the id generated for its new file (columns generated_file_id,
// written before the first create is sent and cleared when that file is
// known to be unusable) and the file it gives a new revision instead
// (update_file_id, written when the task is made, cleared when that file
// no longer takes the revision). upsert_transfer leaves both alone.
struct UploadIds {
  std::optional<std::string> generated_file_id;
  std::optional<std::string> update_file_id;
};
Status set_transfer_generated_file_id(const Db& db, std::string_view id,
                                      std::optional<std::string_view> file_id);
Status set_transfer_update_file_id(const Db& db, std::string_view id,
                                   std::optional<std::string_view> file_id);
Result<UploadIds> load_upload_ids(const Db& db, std::string_view id);

}  // namespace tessavon
