// The remembered sync pairs and, per pair, what each file was on both sides
// when the pair last ran: its Drive id, MD5, size, modifiedTime and version,
// and the local size, modification time and inode. A later run compares
// against these to tell what changed where.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/db.hpp"

namespace tessavon {

struct SyncPairRow {
  std::string pair_id;
  std::string account;  // the account the pair's Drive folder belongs to
  std::string local_dir;
  std::string drive_parent_id;
  bool keep_in_sync = false;
  bool paused = false;
  std::int64_t created_at_ms = 0;
  // Drive's change-feed token for the account, taken before the pair's
  // first full listing and moved on by every run.
  std::optional<std::string> change_token;
  std::optional<std::int64_t> last_run_at_ms;
  std::optional<std::string> last_run;  // the last run's answer, as JSON
  // The Drive folder's names from the top of its drive ("Drive của tôi/A/B"),
  // as read when the pair was added or last ran; absent for older pairs.
  std::optional<std::string> drive_path;

  bool operator==(const SyncPairRow&) const = default;
};

// Where a file of a pair stands.
enum class SyncEntryState : std::uint8_t {
  Synced = 0,          // both sides as recorded
  Pending = 1,         // an upload was queued and Drive has not shown it yet
  ChangedOnDrive = 2,  // Drive moved on since the sides last agreed: left alone
  SeveralOnDrive = 3,  // Drive holds several files of the name: left alone
  // Drive holds a file of the name that the pair never sent nor matched
  // with a local file (a colleague's): a local file of that name is
  // compared with it before anything goes up.
  DriveOnly = 4,
  // Its upload went into the pair's Drive folder, which is in the trash or
  // gone: not waited for while the pair is stopped.
  FolderGone = 5,
};

struct SyncEntryRow {
  std::string path;  // relative to the pair's folder, "/" between names; "" is the folder
  bool is_folder = false;
  std::optional<std::string> drive_id;
  std::optional<std::string> drive_mime;
  std::optional<std::string> drive_md5;
  std::optional<std::int64_t> drive_size;
  std::optional<std::string> drive_modified_time;
  std::optional<std::string> drive_version;
  // Absent when no local file of the path was seen.
  std::optional<std::int64_t> local_size;
  std::optional<std::int64_t> local_mtime_ms;
  std::optional<std::int64_t> local_inode;
  SyncEntryState state = SyncEntryState::Synced;

  bool operator==(const SyncEntryRow&) const = default;
};

Status insert_sync_pair(const Db& db, const SyncPairRow& pair);
Result<std::vector<SyncPairRow>> load_sync_pairs(const Db& db);
Result<std::optional<SyncPairRow>> load_sync_pair(const Db& db, std::string_view pair_id);
Status set_sync_pair_drive_path(const Db& db, std::string_view pair_id, const std::string& path);
// False when no pair has that id.
Result<bool> set_sync_pair_paused(const Db& db, std::string_view pair_id, bool paused);
// The pair, its entries and its files left to settle; false when no pair
// has that id.
Result<bool> delete_sync_pair(const Db& db, std::string_view pair_id);

Result<std::vector<SyncEntryRow>> load_sync_entries(const Db& db, std::string_view pair_id);
// One transaction: the entries replace the pair's old ones, and the token,
// the time and the answer of the run are stored, so a run is kept whole or
// not at all. Null `entries`: the run changed none, and the stored ones stay
// (a watched pair runs every minute; most runs change nothing).
Status save_sync_run(const Db& db, std::string_view pair_id, const std::string& change_token,
                     std::int64_t at_ms, const std::string& run_json,
                     const std::vector<SyncEntryRow>* entries);
// One transaction: a run that found the pair cannot go on pauses it, stores
// its answer and the entries, and forgets the change token, so the pair is
// listed whole when it runs again.
Status save_sync_stop(const Db& db, std::string_view pair_id, std::int64_t at_ms,
                      const std::string& run_json, const std::vector<SyncEntryRow>& entries);

}  // namespace tessavon
