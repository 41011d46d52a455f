// What a pair's run decides from its records and what Drive says now, with
// no request and no disk: how a recorded file's entry moves on when Drive's
// file changed, went, or first appeared under its path. An upload of ours
// is told from a colleague's edit by what every upload sets: Drive's size
// and modifiedTime are the local file's as queued.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "drive_api/changes.hpp"
#include "drive_api/drive_file.hpp"
#include "local/folder_sync.hpp"
#include "store/sync_pair_rows.hpp"

namespace tessavon {

// A pair's records by path.
using PairEntries = std::map<std::string, SyncEntryRow, std::less<>>;

// Whether the record holds a local side (a file seen on the computer).
bool has_local(const SyncEntryRow& e);
void clear_local(SyncEntryRow& e);
void set_local(SyncEntryRow& e, const SyncDirEntry& d);
// The local file is as recorded: size, time and inode.
bool local_same(const SyncEntryRow& e, const SyncDirEntry& d);
void clear_drive(SyncEntryRow& e);

// What Drive says of a file now, from a listing or a change.
struct DriveSide {
  std::string id;
  std::string mime;
  std::optional<std::string> md5;
  std::optional<std::int64_t> size;  // files with bytes of their own only
  std::optional<std::string> modified;
  std::optional<std::string> version;
};
DriveSide side_of(const DriveFile& f);
DriveSide side_of(const ChangedFile& f);
void set_drive(SyncEntryRow& e, const DriveSide& s);

// Drive shows the upload this pair queued: every upload gives Drive the
// local file's size and modification time.
bool is_our_upload(const SyncEntryRow& e, const DriveSide& s);

// Drive's file at a recorded path moved on: ours arrived, only its metadata
// changed, or (with a local side) it is left for a person.
void drive_moved_on(SyncEntryRow& e, const DriveSide& now);
// Drive's file at a recorded path is gone from it (trashed, moved out,
// renamed, deleted): a record with no local side goes too.
void drive_gone(PairEntries& entries, PairEntries::iterator it);
// A Drive file of a name first seen at `path`.
void drive_appeared(PairEntries& entries, const std::string& path, const DriveSide& now);

// The texts of a run that stops the pair for its Drive folder.
std::string drive_folder_trashed_text(std::string_view name);
std::string drive_folder_gone_text(std::string_view name);

}  // namespace tessavon
