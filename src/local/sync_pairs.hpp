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
#include "engine/engine.hpp"
#include "local/folder_sync.hpp"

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
  // The name of the pair's Drive folder, as Drive gave it to this run (or,
  // when it is gone, as the last run knew it).
  std::optional<std::string> driveFolderName;
  // Why the run stopped the pair (which is then paused); absent otherwise.
  std::optional<std::string> stopReason;

  bool operator==(const SyncPairRun&) const = default;
};
const json::Record<SyncPairRun>& json_record(std::type_identity<SyncPairRun>);

struct SyncPair {
  std::string pairId;
  std::string account;
  std::string localDir;
  std::string driveParentId;
  bool keepInSync = false;
  bool paused = false;
  std::int64_t createdAtMs = 0;
  std::optional<SyncPairRun> lastRun;

  bool operator==(const SyncPair&) const = default;
};
const json::Record<SyncPair>& json_record(std::type_identity<SyncPair>);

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
Result<std::vector<SyncPair>> list_sync_pairs(TransferEngine& engine);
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

// "report.docx" changed on both sides at `at_ms` (local time) becomes
// "report (xung đột 2026-12-15 10.42).docx".
std::string conflict_copy_name(std::string_view name, std::int64_t at_ms);

}  // namespace tessavon
