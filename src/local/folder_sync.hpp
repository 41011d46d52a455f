// One-way sync of a local folder into a Drive folder: the local tree is
// walked and its folders found or created on Drive. A local file is left
// alone when the one Drive file of its name in the matching folder holds the
// same content: the same size and modification time, or (hashed only when
// the size matches and the time does not) the same MD5. A file Drive lacks
// is uploaded as a new file; a changed one as a new revision of that Drive
// file (same id, name, parents and sharing). Google Docs/Sheets/... files and
// shortcuts never match a local file. Where Drive holds several files of one
// name, or only such files, none is touched and the result names the local
// file with the reason. Nothing
// is deleted or downloaded. The contents of the local folder go straight
// into the Drive folder, each Drive folder read whole (every page).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "engine/engine.hpp"

namespace tessavon {

// Why a local file was left alone.
enum class SyncRefusal : std::uint8_t {
  // Drive holds two or more files of its name: choosing one would be a guess.
  SeveralOnDrive = 0,
  // Drive holds only a Google Docs/Sheets/Slides/... file of its name: such
  // a file has no bytes a local file could replace.
  GoogleFile = 1,
  // Drive holds only a shortcut of its name: a shortcut has no content.
  Shortcut = 2,
};
std::span<const std::string_view> json_words(std::type_identity<SyncRefusal>);

struct SyncRefusedFile {
  std::string path;  // relative to the synced folder, "/" between names
  SyncRefusal reason = SyncRefusal::SeveralOnDrive;

  bool operator==(const SyncRefusedFile&) const = default;
};
const json::Record<SyncRefusedFile>& json_record(std::type_identity<SyncRefusedFile>);

struct SyncResult {
  std::uint64_t queuedCount = 0;   // new files and new revisions
  std::uint64_t skippedCount = 0;  // unchanged files
  // Local files left alone, with why: never uploaded over what Drive holds.
  std::vector<SyncRefusedFile> refusedFiles;
  // Local folders below the depth limit: made on Drive, never entered, so
  // nothing inside them was synced (their paths, readable form).
  std::vector<std::string> foldersNotEntered;
  // Items whose names are not valid UTF-8 (their paths, readable form):
  // never uploaded or made on Drive, on this run or any other.
  std::vector<std::string> invalidNames;

  bool operator==(const SyncResult&) const = default;
};

// The counts, then the three lists, keys in declaration order.
const json::Record<SyncResult>& json_record(std::type_identity<SyncResult>);
std::string sync_result_json(const SyncResult& result);

// One item of a local folder as the sync sees it.
struct SyncDirEntry {
  std::filesystem::path path;
  std::string name;        // UTF-8, ill-formed bytes as U+FFFD
  bool valid_name = true;  // false when the name on disk is not valid UTF-8
  bool is_dir = false;
  std::uint64_t size = 0;                   // 0 for a folder
  std::optional<std::int64_t> modified_ms;  // files: the last change, ms since 1970
  dev_t device = 0;
  ino_t inode = 0;
};

// Folders are walked to this depth (the synced folder is depth 0); deeper
// folders are created on Drive by their parent but not entered, and named in
// the result's foldersNotEntered.
inline constexpr int kMaxSyncDepth = 64;

// The folder's folders and regular files, sorted by name as UTF-8 bytes.
// Names beginning with "." are left out, and so are links, items that
// cannot be read and anything that is neither a folder nor a regular file.
// Io when the folder cannot be opened or read.
Result<std::vector<SyncDirEntry>> read_sync_dir(const std::filesystem::path& folder);

// Whether the local file holds what a Drive file of `size`, `modified_time`
// and `md5` holds: the same size and time, else (same size) the same MD5. A
// file that cannot be hashed counts as changed.
bool same_content_as_drive(const SyncDirEntry& entry, std::uint64_t size,
                           const std::optional<std::string>& modified_time,
                           const std::optional<std::string>& md5);
// As above, for a caller that may stop: the hash of a large file ends when
// `stop` is asked, with Cancelled, instead of reading it to its end.
Result<bool> same_content_as_drive(const SyncDirEntry& entry, std::uint64_t size,
                                   const std::optional<std::string>& modified_time,
                                   const std::optional<std::string>& md5, std::stop_token stop);

// `drive_parent_id` must pass validate_upload_target. A `local_dir` that is
// the readable form of a name that is not valid UTF-8 is refused with
// non_utf8_names_error; such names inside are left alone and listed in the
// result's invalidNames. Wakes the scheduler
// once when something was queued. A failure stops the sync where it is:
// Drive folders made and uploads queued so far stay.
Result<SyncResult> sync_local_folder_to_drive(TransferEngine& engine, const std::string& local_dir,
                                              const std::string& drive_parent_id);

}  // namespace tessavon
