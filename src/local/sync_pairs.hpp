// Sync pairs: a local folder and a Drive folder of one account, remembered
// with what each file was on both sides at the last run. A run pushes what
// changed locally (new files, new revisions) and never writes over an edit
// made on Drive: a file changed only on Drive is left alone and flagged, and
// one changed on both sides goes up as a conflict copy beside it, as does a
// local file whose name Drive already held with other bytes. After the
// first run a pair's Drive side is read from Drive's change feed instead of
// a listing per folder; a token Drive refuses costs one full listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "drive_api/drive_file.hpp"
#include "engine/engine.hpp"
#include "local/folder_sync.hpp"
#include "store/sync_pair_rows.hpp"

namespace tessavon {

// Why a run points a file out instead of pushing it.
enum class SyncFlag : std::uint8_t {
  // Drive's file moved on since the sides last agreed (a new version,
  // trashed, moved out or renamed); the local file did not: left alone.
  ChangedOnDrive = 0,
  // Both sides changed: the local bytes went up as a conflict copy.
  Conflict = 1,
};
std::span<const std::string_view> json_words(std::type_identity<SyncFlag>);

struct SyncFlaggedFile {
  std::string path;
  SyncFlag reason = SyncFlag::ChangedOnDrive;
  std::optional<std::string> conflictCopy;  // the copy's name on Drive

  bool operator==(const SyncFlaggedFile&) const = default;
};
const json::Record<SyncFlaggedFile>& json_record(std::type_identity<SyncFlaggedFile>);

// A file renamed or moved on the computer whose Drive file was renamed or
// moved the same way, instead of its bytes being sent again.
struct SyncRenamedFile {
  std::string from;
  std::string to;

  bool operator==(const SyncRenamedFile&) const = default;
};
const json::Record<SyncRenamedFile>& json_record(std::type_identity<SyncRenamedFile>);

// What one run of a pair did.
struct SyncPairRun {
  std::string pairId;
  std::int64_t finishedAtMs = 0;
  // True when Drive's side came from the change feed, false for a full
  // listing (the first run, or a token Drive refused).
  bool fromChangeFeed = false;
  std::vector<std::string> queued;  // paths uploaded (new, revision or conflict copy)
  std::uint64_t skippedCount = 0;   // unchanged files
  std::vector<SyncRefusedFile> refused;
  std::vector<SyncFlaggedFile> flagged;
  // Uploads queued by an earlier run that Drive does not show yet.
  std::vector<std::string> waiting;
  std::vector<std::string> foldersNotEntered;
  std::vector<std::string> invalidNames;
  // Files Drive already held with the local bytes, though the pair had not
  // sent them: taken as the pair's own, nothing sent.
  std::vector<std::string> adopted;
  // Uploads sent into the pair's Drive folder before it went to the trash
  // or away: no longer waited for.
  std::vector<std::string> undelivered;
  std::vector<SyncRenamedFile> renamed;
  // Drive items left out of the pair because their name cannot be a file's
  // name here (it holds "/", or is "." or ".."), one line each saying which.
  std::vector<std::string> unusableDriveNames;
  // The name of the pair's Drive folder, as Drive gave it to this run (or,
  // when it is gone, as the last run knew it).
  std::optional<std::string> driveFolderName;
  // Why the run stopped the pair (which is then paused); absent otherwise.
  std::optional<std::string> stopReason;

  bool operator==(const SyncPairRun&) const = default;
};
const json::Record<SyncPairRun>& json_record(std::type_identity<SyncPairRun>);

// A file the pair leaves alone until a person settles it.
struct SyncConflict {
  std::string path;
  SyncFlag reason = SyncFlag::ChangedOnDrive;
  std::optional<std::string> conflictCopy;  // the copy's name on Drive, when one was sent
  std::int64_t foundAtMs = 0;
  // The Drive folder that holds the file and its copy, so a person can open
  // it on Drive; absent until a run has seen that folder.
  std::optional<std::string> driveFolderId;

  bool operator==(const SyncConflict&) const = default;
};
const json::Record<SyncConflict>& json_record(std::type_identity<SyncConflict>);

struct SyncPair {
  std::string pairId;
  std::string account;
  std::string localDir;
  std::string driveParentId;
  bool keepInSync = false;
  bool paused = false;
  std::int64_t createdAtMs = 0;
  std::optional<SyncPairRun> lastRun;
  // Where the Drive folder is ("Drive của tôi/Công việc/Sao lưu"); absent
  // for a pair stored before it was kept, until it runs.
  std::optional<std::string> driveFolderPath;
  // Kept from run to run until settled.
  std::vector<SyncConflict> conflicts;

  bool operator==(const SyncPair&) const = default;
};
const json::Record<SyncPair>& json_record(std::type_identity<SyncPair>);

// Sent whenever a pair changes (added, paused or resumed, run, removed), so
// a page showing the pairs follows the engine instead of asking again:
// {"pairId": ..., "pair": the SyncPair record, or null once removed}.
inline constexpr std::string_view kSyncPairEvent = "sync_pair:update";

// Reads the pair again and sends it as kSyncPairEvent; a pair no longer
// stored goes out as removed. A read that fails sends nothing.
void announce_sync_pair(TransferEngine& engine, const std::string& pair_id);

// One run at a time per pair: a second run of a pair waits for the first.
class SyncPairLocks {
 public:
  std::shared_ptr<std::mutex> of(const std::string& pair_id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> locks_;
};

// `local_dir` must be an absolute path of a folder (not a link) and
// `drive_parent_id` a folder one may upload into; the pair belongs to the
// account active now. The same folders twice for one account are refused.
Result<SyncPair> add_sync_pair(TransferEngine& engine, const std::string& local_dir,
                               const std::string& drive_parent_id,
                               std::optional<bool> keep_in_sync);
// The checks a new pair passes, with its folders as stored: the local one
// normalised, Drive's by its real id, and the account active now.
// `folder` receives the Drive folder as read, when given.
Result<SyncPairRow> checked_sync_pair(TransferEngine& engine, const std::string& local_dir,
                                      const std::string& drive_parent_id,
                                      DriveFile* folder = nullptr);
Result<std::vector<SyncPair>> list_sync_pairs(TransferEngine& engine);
// One pair as stored, with its files left to settle.
Result<SyncPair> load_pair_record(const Db& db, std::string_view pair_id);
// `paused` absent pauses; false lets the pair run again.
Result<SyncPair> pause_sync_pair(TransferEngine& engine, const std::string& pair_id,
                                 std::optional<bool> paused);
// Forgets the pair; nothing on either side is touched.
Status remove_sync_pair(TransferEngine& engine, const std::string& pair_id);

// Files still being written, relative to the pair's folder ("/" between
// names): a run neither uploads nor records them, so a later run still sees
// them as changed.
using HeldPaths = std::set<std::string, std::less<>>;

// Runs the pair once with the account active now, which must be the pair's.
// A stop requested on `stop` ends the run between requests and folders,
// with nothing of it saved. A pair whose Drive folder is in the trash or
// gone is paused with nothing queued: the run fails with a text naming the
// folder, and the answer stored on the pair says why. A Drive file the
// pair never sent is never written over: one with the local bytes is taken
// as the pair's, one with other bytes gets the local file beside it as a
// conflict copy.
Result<SyncPairRun> run_sync_pair(TransferEngine& engine, SyncPairLocks& locks,
                                  const std::string& pair_id, const HeldPaths& held = {},
                                  std::stop_token stop = {});

// How a person settles a file the pair left alone.
enum class SyncChoice : std::uint8_t {
  // Both stay: Drive's file as it is, the local bytes beside it on Drive as
  // the conflict copy (sent now when no run sent one).
  KeepBoth = 0,
  // Drive's version comes down over the local file; the local bytes stay
  // beside it on the computer as a conflict copy.
  UseDrive = 1,
  // The local file goes up as a new revision of Drive's file.
  UseMine = 2,
};
std::span<const std::string_view> json_words(std::type_identity<SyncChoice>);

// Queues the download of Drive's file under `name` into `folder` (handed in:
// the download side of the engine lies beside this one).
using SyncDownload = std::function<Status(const DriveFile& file, const std::string& name,
                                          const std::filesystem::path& folder)>;
// Moves one Drive item to the trash (handed in with the download).
using SyncTrash = std::function<Status(const std::string& file_id)>;

// What a person's choice did, said back so it can be told and, where it
// can, undone.
struct SyncSettled {
  std::string file;
  SyncChoice choice = SyncChoice::KeepBoth;
  // The conflict copy's name: beside the file on Drive (keepBoth, and
  // useMine when it stays), or beside it on this computer (useDrive, when
  // there was a local file to move aside).
  std::optional<std::string> conflictCopy;
  // useMine only: the Drive id of the copy the pair itself sent, moved to
  // the trash because it held the very bytes now sent as the new revision;
  // restore_drive_files brings it back. Absent when the copy stays.
  std::optional<std::string> trashedCopyId;
  SyncPair pair;

  bool operator==(const SyncSettled&) const = default;
};
const json::Record<SyncSettled>& json_record(std::type_identity<SyncSettled>);

// Settles one file of the pair and answers what was done with the pair as
// it stands then. Only a file the pair recorded as left alone can be
// settled. Choosing mine moves the pair's own conflict copy to the trash
// when it is a duplicate of the bytes sent (never a file the pair did not
// make).
Result<SyncSettled> settle_sync_conflict(TransferEngine& engine, SyncPairLocks& locks,
                                         const std::string& pair_id, const std::string& path,
                                         SyncChoice choice, const SyncDownload& download,
                                         const SyncTrash& trash);

// What the first run of a pair of these folders would do.
struct SyncPairPreview {
  // Where the Drive folder is ("Drive của tôi/Công việc/Sao lưu").
  std::string driveFolderPath;
  // The pair of these folders this account already has; the run is left
  // out then.
  std::optional<std::string> existingPairId;
  // `queued` the files it would send, `adopted` those Drive already holds
  // with the same bytes, `flagged` (as conflicts) those it would keep both
  // of. `conflictCopy` is left out: the copy is named when the run makes it.
  std::optional<SyncPairRun> run;

  bool operator==(const SyncPairPreview&) const = default;
};
const json::Record<SyncPairPreview>& json_record(std::type_identity<SyncPairPreview>);

// Nothing is sent, no folder made on Drive and nothing stored.
Result<SyncPairPreview> preview_sync_pair(TransferEngine& engine, const std::string& local_dir,
                                          const std::string& drive_parent_id,
                                          std::stop_token stop = {});

// "report.docx" changed on both sides at `at_ms` (local time) becomes
// "report (xung đột 2026-12-15 10.42).docx".
std::string conflict_copy_name(std::string_view name, std::int64_t at_ms);

}  // namespace tessavon
