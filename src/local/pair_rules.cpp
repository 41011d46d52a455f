/*
 * Gathers pure helpers on SyncEntryRow, touching neither disk nor network. They set and clear the
 * local and Drive halves of a record, turn a listing item or a change into a DriveSide, and move a
 * record on when Drive's file changed, went or first appeared at its path. A local side counts as
 * present by local_size alone; set_local and clear_local set or clear all three local fields
 * together. The last two functions build the texts shown when a pair is stopped for its Drive
 * folder.
 */
#include "local/pair_rules.hpp"

#include <fmt/format.h>

#include "drive_api/content_kind.hpp"
#include "drive_api/drive_time.hpp"

namespace tessavon {

bool has_local(const SyncEntryRow& e) {
  return e.local_size.has_value();
}

void clear_local(SyncEntryRow& e) {
  e.local_size.reset();
  e.local_mtime_ms.reset();
  e.local_inode.reset();
}

void set_local(SyncEntryRow& e, const SyncDirEntry& d) {
  e.local_size = static_cast<std::int64_t>(d.size);
  e.local_mtime_ms = d.modified_ms;
  e.local_inode = static_cast<std::int64_t>(d.inode);
}

bool local_same(const SyncEntryRow& e, const SyncDirEntry& d) {
  return e.local_size == static_cast<std::int64_t>(d.size) && e.local_mtime_ms == d.modified_ms &&
         e.local_inode == static_cast<std::int64_t>(d.inode);
}

void clear_drive(SyncEntryRow& e) {
  e.drive_id.reset();
  e.drive_mime.reset();
  e.drive_md5.reset();
  e.drive_size.reset();
  e.drive_modified_time.reset();
  e.drive_version.reset();
}

DriveSide side_of(const DriveFile& f) {
  std::optional<std::int64_t> size;
  // A listing's size is kept only for binary content, so Google files and shortcuts get none; a
  // change's size is taken as given.
  if (drive_content_kind(f.mimeType) == DriveContentKind::Binary)
    size = static_cast<std::int64_t>(f.size);
  // A listing carries no version.
  return {f.id, f.mimeType, f.md5Checksum, size, f.modifiedTime, std::nullopt};
}

DriveSide side_of(const ChangedFile& f) {
  std::optional<std::int64_t> size;
  if (f.size) size = static_cast<std::int64_t>(*f.size);
  return {f.id, f.mimeType, f.md5Checksum, size, f.modifiedTime, f.version};
}

void set_drive(SyncEntryRow& e, const DriveSide& s) {
  e.drive_id = s.id;
  e.drive_mime = s.mime;
  e.drive_md5 = s.md5;
  e.drive_size = s.size;
  e.drive_modified_time = s.modified;
  // A side with no version leaves the recorded one, so a listing never wipes a version the feed
  // gave.
  if (s.version) e.drive_version = s.version;
}

namespace {

// Mime type and version are not compared, so a new version with the same id, MD5, size and time
// counts as a metadata-only change.
bool same_drive_content(const SyncEntryRow& e, const DriveSide& s) {
  return e.drive_id == s.id && e.drive_md5 == s.md5 && e.drive_size == s.size &&
         e.drive_modified_time == s.modified;
}

}  // namespace

bool is_our_upload(const SyncEntryRow& e, const DriveSide& s) {
  // Only a Pending record can match. Size must be equal, and Drive's modifiedTime parsed to
  // milliseconds must equal the recorded local time exactly.
  if (e.state != SyncEntryState::Pending || !s.modified || !e.local_mtime_ms) return false;
  return e.local_size == s.size && parse_drive_time(*s.modified) == e.local_mtime_ms;
}

void drive_moved_on(SyncEntryRow& e, const DriveSide& now) {
  // Our own upload is checked first, so an arrival of ours becomes Synced rather than being taken
  // for someone's edit.
  if (is_our_upload(e, now)) {
    e.state = SyncEntryState::Synced;
  } else if (same_drive_content(e, now)) {
    // metadata only (sharing, a star): the content is as agreed
  } else if (has_local(e)) {
    // With no local side the state stays as it was; only the Drive side below is refreshed.
    e.state = SyncEntryState::ChangedOnDrive;
  }
  set_drive(e, now);
}

void drive_gone(PairEntries& entries, PairEntries::iterator it) {
  SyncEntryRow& e = it->second;
  if (!has_local(e)) {
    // Nothing is left to sync, so the record goes; `it` is invalid after this.
    entries.erase(it);
    return;
  }
  clear_drive(e);
  // The record stays, so the local file is left for a person and not sent again.
  e.state = SyncEntryState::ChangedOnDrive;
}

void drive_appeared(PairEntries& entries, const std::string& path, const DriveSide& now) {
  auto [it, inserted] = entries.try_emplace(path);
  SyncEntryRow& e = it->second;
  if (inserted) {
    e.path = path;
    set_drive(e, now);
    e.state = SyncEntryState::DriveOnly;
    return;
  }
  // A folder record at the path is never turned into a file.
  if (e.is_folder) return;
  // A different id is already recorded at this name, so there are now two files; neither is kept
  // as the pair's.
  if (e.drive_id && *e.drive_id != now.id) {
    e.state = SyncEntryState::SeveralOnDrive;
    clear_drive(e);
  } else if (is_our_upload(e, now)) {
    set_drive(e, now);
    e.state = SyncEntryState::Synced;
  } else if (e.state == SyncEntryState::Pending) {
    // Someone else's bytes where ours were to arrive (ours edited before a
    // run saw them, or another file under that name): never written over,
    // and no longer waited for.
    set_drive(e, now);
    e.state = SyncEntryState::ChangedOnDrive;
  } else if (!e.drive_id && e.state == SyncEntryState::Synced) {
    // A name the pair has not sent to Drive.
    set_drive(e, now);
    e.state = SyncEntryState::DriveOnly;
  } else {
    // Any other case keeps its state, and only the Drive side is refreshed.
    set_drive(e, now);
  }
}

std::string drive_folder_trashed_text(std::string_view name) {
  return fmt::format("Thư mục \"{}\" trên Drive của cặp đồng bộ đã bị chuyển vào thùng rác.", name);
}

std::string drive_folder_gone_text(std::string_view name) {
  return fmt::format(
      "Thư mục \"{}\" trên Drive của cặp đồng bộ đã bị xoá hoặc không còn truy cập được.", name);
}

}  // namespace tessavon
