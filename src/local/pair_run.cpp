// One run of a sync pair. Drive's side is brought up to date first, from
// the change feed (only what changed, mapped to the pair's paths through the
// ids it recorded) or, on the first run and when Drive refuses the token,
// from a full listing of each folder the local walk enters. Then each local
// file is decided against what was recorded for its path:
//   - a file Drive moved on for is never written over: flagged, and when the
//     local side changed too, its bytes go up beside it as a conflict copy;
//   - an upload queued earlier that Drive does not show yet is waited for;
//   - otherwise a changed or new local file goes up (a new revision of the
//     recorded Drive file, or a new file).
// An upload of ours is told from a colleague's edit by what every upload
// sets: Drive's size and modifiedTime are the local file's as queued. A
// Drive file of a name the pair never sent is a colleague's: the local file
// of that name is taken as the pair's when it holds the same bytes (MD5 and
// size), and goes up beside it as a conflict copy when not.
// Before anything, the pair's own Drive folder is read: in the trash or gone,
// the pair stops (paused, nothing queued), since whatever it sent would land
// where no one looks.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/utf8.hpp"
#include "drive_api/changes.hpp"
#include "drive_api/content_kind.hpp"
#include "drive_api/drive_time.hpp"
#include "drive_api/folder_state.hpp"
#include "drive_api/folders.hpp"
#include "drive_api/item_changes.hpp"
#include "drive_api/listing.hpp"
#include "drive_api/metadata.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "local/drive_folder_path.hpp"
#include "local/pair_paths.hpp"
#include "local/sync_pairs.hpp"
#include "platform/file_stat.hpp"
#include "store/sync_conflict_rows.hpp"
#include "store/sync_pair_rows.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tessavon_lib::sync_pairs";

using Entries = std::map<std::string, SyncEntryRow, std::less<>>;
using FolderId = std::pair<dev_t, ino_t>;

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

// What Drive says of a file now, from a listing or a change.
struct DriveSide {
  std::string id;
  std::string mime;
  std::optional<std::string> md5;
  std::optional<std::int64_t> size;
  std::optional<std::string> modified;
  std::optional<std::string> version;
};

DriveSide side_of(const DriveFile& f) {
  std::optional<std::int64_t> size;
  if (drive_content_kind(f.mimeType) == DriveContentKind::Binary)
    size = static_cast<std::int64_t>(f.size);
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
  if (s.version) e.drive_version = s.version;
}

bool same_drive_content(const SyncEntryRow& e, const DriveSide& s) {
  return e.drive_id == s.id && e.drive_md5 == s.md5 && e.drive_size == s.size &&
         e.drive_modified_time == s.modified;
}

// Drive shows the upload this pair queued: every upload gives Drive the
// local file's size and modification time.
bool is_our_upload(const SyncEntryRow& e, const DriveSide& s) {
  if (e.state != SyncEntryState::Pending || !s.modified || !e.local_mtime_ms) return false;
  return e.local_size == s.size && parse_drive_time(*s.modified) == e.local_mtime_ms;
}

// Drive's file at a recorded path moved on: what follows for the entry.
void drive_moved_on(Entries& entries, Entries::iterator it, const DriveSide& now) {
  SyncEntryRow& e = it->second;
  if (is_our_upload(e, now)) {
    set_drive(e, now);
    e.state = SyncEntryState::Synced;
  } else if (same_drive_content(e, now)) {
    set_drive(e, now);  // metadata only (sharing, a star): the content is as agreed
  } else if (has_local(e)) {
    set_drive(e, now);
    e.state = SyncEntryState::ChangedOnDrive;
  } else {
    set_drive(e, now);
  }
  (void)entries;
}

// Drive's file at a recorded path is gone from it (trashed, moved out,
// renamed, deleted).
void drive_gone(Entries& entries, Entries::iterator it) {
  SyncEntryRow& e = it->second;
  if (!has_local(e)) {
    entries.erase(it);
    return;
  }
  clear_drive(e);
  e.state = SyncEntryState::ChangedOnDrive;
}

// A Drive file of a name first seen at `path`.
void drive_appeared(Entries& entries, const std::string& path, const DriveSide& now) {
  auto [it, inserted] = entries.try_emplace(path);
  SyncEntryRow& e = it->second;
  if (inserted) {
    e.path = path;
    set_drive(e, now);
    e.state = SyncEntryState::DriveOnly;
    return;
  }
  if (e.is_folder) return;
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

class PairRun {
 public:
  // The run holds `held` by reference: a temporary would end before it.
  PairRun(TransferEngine&, const SyncPairRow&, Entries, HeldPaths&&, std::stop_token,
          std::optional<std::string>, bool = false) = delete;
  // `folder_name`: the Drive folder's name as the last run knew it, for a
  // text about a folder Drive no longer shows.
  // `dry`: what the run would do, with nothing sent and no Drive folder made.
  PairRun(TransferEngine& engine, const SyncPairRow& pair, Entries entries, const HeldPaths& held,
          std::stop_token stop, std::optional<std::string> folder_name, bool dry = false)
      : engine_(engine),
        drive_(*engine.drive()),
        pair_(pair),
        held_(held),
        stop_(std::move(stop)),
        entries_(std::move(entries)),
        dry_(dry) {
    result_.pairId = pair.pair_id;
    result_.driveFolderName = std::move(folder_name);
  }

  Result<SyncPairRun> run() {
    TV_CHECK(check_drive_folder());
    TV_CHECK(check_local_folder());
    // The folder is back (restored from the trash): what was sent into it
    // before is waited for again.
    for (auto& [path, e] : entries_)
      if (e.state == SyncEntryState::FolderGone) e.state = SyncEntryState::Pending;

    bool full = !pair_.change_token || entries_.empty();
    if (!full) {
      auto feed = list_changes_since(drive_, *pair_.change_token, std::nullopt, stop_);
      if (feed) TV_CHECK(check_feed_for_folder(feed->changes));
      if (!feed) {
        if (!is_expired_change_token(feed.error())) return fail(std::move(feed.error()));
        log_warn(kLog, "sync pair {}: Drive refused the change token ({}); listing it whole",
                 pair_.pair_id, feed.error().status());
        full = true;
      } else if (!apply_changes(feed->changes)) {
        log_info(kLog, "sync pair {}: a folder of the pair changed on Drive; listing it whole",
                 pair_.pair_id);
        full = true;
      } else {
        token_ = std::move(feed->nextToken);
        result_.fromChangeFeed = true;
      }
    }
    if (full) {
      // Taken before the listing: a change made while it runs is read next time.
      token_ = TV_TRY(get_start_page_token(drive_, std::nullopt, stop_));
      for (const auto& [path, e] : entries_)
        children_[std::string(parent_of(path))].push_back(path);
    }
    full_ = full;

    auto& root = entries_[""];
    root.path = "";
    root.is_folder = true;
    root.drive_id = pair_.drive_parent_id;
    const FileStat st = TV_TRY(stat_path(pair_.local_dir, LinkMode::NoFollow));
    if (st.is_link || !st.is_dir)
      return fail(AppError::invalid_input("Đường dẫn đồng bộ phải là một thư mục hợp lệ."));
    loop_guard_.push_back({st.device, st.inode});
    TV_CHECK(walk(pair_.local_dir, "", pair_.drive_parent_id, 0));
    TV_CHECK(follow_renames());
    forget_vanished_local_files();
    result_.unusableDriveNames.assign(unusable_said_.begin(), unusable_said_.end());
    if (!result_.queued.empty() && !dry_) engine_.wake();
    result_.finishedAtMs = engine_.clock()->unix_millis();
    return result_;
  }

  const std::string& token() const { return token_; }
  // The answer of a run that stopped the pair; absent when the run did not.
  const std::optional<SyncPairRun>& stopped() const { return stopped_; }
  bool entries_equal(const Entries& other) const { return entries_ == other; }
  // The files the pair leaves alone for a person now.
  std::set<std::string, std::less<>> left_alone() const {
    std::set<std::string, std::less<>> out;
    for (const auto& [path, e] : entries_)
      if (e.state == SyncEntryState::ChangedOnDrive) out.insert(path);
    return out;
  }
  std::vector<SyncEntryRow> entries() const {
    std::vector<SyncEntryRow> out;
    out.reserve(entries_.size());
    for (const auto& [path, e] : entries_) out.push_back(e);
    return out;
  }

 private:
  // A new local file held back until the walk ends.
  struct NewFile {
    std::string path;
    SyncDirEntry d;
    std::string folder_id;
  };

  // Whether a Drive item's name can be a part of the pair's paths; one that
  // cannot is left out of the pair and said once in the answer (a full
  // listing and the feed may both meet it).
  bool usable_name(const std::string& folder_path, const std::string& name) {
    if (usable_drive_name(name)) return true;
    unusable_said_.insert(unusable_drive_name_text(folder_path, name));
    return false;
  }

  // The pair's Drive folder must still be there for anything to go into it.
  Status check_drive_folder() {
    auto folder = read_folder_state(drive_, pair_.drive_parent_id, stop_);
    if (!folder) {
      if (folder.error().is(AppError::Kind::DriveApi) && folder.error().status() == 404)
        return stop_pair(drive_folder_gone_text(known_folder_name()));
      return fail(std::move(folder.error()));
    }
    result_.driveFolderName = folder->name;
    if (folder->trashed.value_or(false)) return stop_pair(drive_folder_trashed_text(folder->name));
    return {};
  }

  // The feed may tell of the folder going after it was read.
  Status check_feed_for_folder(const std::vector<DriveChangeEntry>& changes) {
    for (const DriveChangeEntry& c : changes) {
      if (c.fileId != pair_.drive_parent_id) continue;
      if (c.removed || !c.file) return stop_pair(drive_folder_gone_text(known_folder_name()));
      if (c.file->trashed) return stop_pair(drive_folder_trashed_text(c.file->name));
    }
    return {};
  }

  // A local folder that is gone (a removed disk, a renamed folder) is said
  // so, not as the walk's bare read error.
  Status check_local_folder() const {
    std::error_code ec;
    const auto status = fs::symlink_status(pair_.local_dir, ec);
    if (status.type() == fs::file_type::not_found)
      return fail(AppError::invalid_input(fmt::format(
          "Thư mục \"{}\" trên máy của cặp đồng bộ không còn nữa.", utf8_lossy(pair_.local_dir))));
    return {};
  }

  std::string known_folder_name() const {
    return result_.driveFolderName.value_or(pair_.drive_parent_id);
  }

  // Stops the pair: nothing is queued, and what was sent into the folder
  // and not yet seen is no longer waited for.
  Status stop_pair(std::string why) {
    SyncPairRun answer;
    answer.pairId = pair_.pair_id;
    answer.finishedAtMs = engine_.clock()->unix_millis();
    answer.driveFolderName = result_.driveFolderName;
    answer.stopReason = why;
    for (auto& [path, e] : entries_) {
      if (e.state != SyncEntryState::Pending && e.state != SyncEntryState::FolderGone) continue;
      e.state = SyncEntryState::FolderGone;
      answer.undelivered.push_back(path);
    }
    stopped_ = std::move(answer);
    return fail(AppError::invalid_input(std::move(why)));
  }

  // Brings the recorded Drive side up to date from the feed. False when a
  // folder of the pair changed place or name: only a listing can say what
  // its files are then.
  bool apply_changes(const std::vector<DriveChangeEntry>& changes) {
    std::map<std::string, std::string, std::less<>> by_id;  // Drive id -> path
    for (const auto& [path, e] : entries_)
      if (e.drive_id) by_id.emplace(*e.drive_id, path);
    auto folder_path = [&](const ChangedFile& f) -> std::optional<std::string> {
      for (const auto& parent : f.parents) {
        if (parent == pair_.drive_parent_id) return std::string();
        auto it = by_id.find(parent);
        if (it != by_id.end() && entries_[it->second].is_folder) return it->second;
      }
      return std::nullopt;
    };
    auto in_place = [&](const std::string& path, const ChangedFile& f) {
      const std::string_view parent = parent_of(path);
      const auto parent_entry = entries_.find(parent);
      const std::string parent_id =
          parent.empty() ? pair_.drive_parent_id
          : parent_entry != entries_.end() && parent_entry->second.drive_id
              ? *parent_entry->second.drive_id
              : std::string();
      return !f.trashed && f.name == name_of(path) &&
             std::ranges::find(f.parents, parent_id) != f.parents.end();
    };

    // Folders first, those it knows and then new ones (a folder may come
    // after its own children in the feed).
    for (const DriveChangeEntry& c : changes) {
      auto it = by_id.find(c.fileId);
      if (it == by_id.end() || it->second.empty() || !entries_[it->second].is_folder) continue;
      if (c.removed || !c.file || !in_place(it->second, *c.file)) return false;
    }
    for (bool progress = true; progress;) {
      progress = false;
      for (const DriveChangeEntry& c : changes) {
        if (c.removed || !c.file || c.file->trashed || by_id.contains(c.fileId) ||
            drive_content_kind(c.file->mimeType) != DriveContentKind::Folder)
          continue;
        auto parent = folder_path(*c.file);
        if (!parent) continue;
        if (!usable_name(*parent, c.file->name)) continue;
        const std::string path = join_path(*parent, c.file->name);
        auto [it, inserted] = entries_.try_emplace(path);
        if (!inserted && !it->second.is_folder) continue;
        if (!inserted && it->second.drive_id) continue;  // the first folder of a name wins
        it->second.path = path;
        it->second.is_folder = true;
        it->second.drive_id = c.fileId;
        by_id.emplace(c.fileId, path);
        progress = true;
      }
    }
    for (const DriveChangeEntry& c : changes) {
      if (c.file && drive_content_kind(c.file->mimeType) == DriveContentKind::Folder) continue;
      if (auto known = by_id.find(c.fileId); known != by_id.end()) {
        auto it = entries_.find(known->second);
        if (it == entries_.end() || it->second.is_folder) continue;
        if (c.removed || !c.file || !in_place(it->first, *c.file))
          drive_gone(entries_, it);
        else
          drive_moved_on(entries_, it, side_of(*c.file));
        // Renamed on Drive to a name the pair cannot hold: said, not followed.
        if (c.file && !c.file->trashed)
          if (auto parent = folder_path(*c.file)) (void)usable_name(*parent, c.file->name);
        continue;
      }
      if (c.removed || !c.file || c.file->trashed) continue;
      if (auto parent = folder_path(*c.file); parent && usable_name(*parent, c.file->name))
        drive_appeared(entries_, join_path(*parent, c.file->name), side_of(*c.file));
    }
    return true;
  }

  // Reads a Drive folder whole and brings the records of its items up to date.
  Status reconcile(const std::string& folder_path, const std::string& folder_id) {
    const auto listing = TV_TRY(list_whole_folder(drive_, folder_id, stop_));
    std::map<std::string, std::vector<const DriveFile*>, std::less<>> files;
    std::set<std::string, std::less<>> listed;
    for (const DriveFile& item : listing) {
      if (!usable_name(folder_path, item.name)) continue;
      const std::string path = join_path(folder_path, item.name);
      if (item.isFolder) {
        auto [it, inserted] = entries_.try_emplace(path);
        if (inserted || (it->second.is_folder && !listed.contains(path))) {
          it->second.path = path;
          it->second.is_folder = true;
          it->second.drive_id = item.id;
        }
        listed.insert(path);
        continue;
      }
      files[item.name].push_back(&item);
    }
    for (const auto& [name, named] : files) {
      const std::string path = join_path(folder_path, name);
      listed.insert(path);
      std::vector<const DriveFile*> binary;
      for (const DriveFile* f : named)
        if (drive_content_kind(f->mimeType) == DriveContentKind::Binary) binary.push_back(f);
      auto it = entries_.find(path);
      if (binary.size() > 1) {
        auto& e = entries_[path];
        e.path = path;
        clear_drive(e);
        e.state = SyncEntryState::SeveralOnDrive;
        continue;
      }
      const DriveSide now = side_of(binary.empty() ? *named.front() : *binary.front());
      if (it == entries_.end() || it->second.is_folder) {
        drive_appeared(entries_, path, now);
      } else if (it->second.state == SyncEntryState::SeveralOnDrive) {
        // One is left, maybe not the pair's: compared afresh with the local
        // file before anything goes up.
        clear_local(it->second);
        it->second.state = SyncEntryState::DriveOnly;
        set_drive(it->second, now);
      } else if (it->second.drive_id && *it->second.drive_id == now.id) {
        drive_moved_on(entries_, it, now);
      } else if (it->second.drive_id) {
        // Another file holds the name now: the recorded one is gone from it.
        drive_gone(entries_, it);
        drive_appeared(entries_, path, now);
      } else {
        drive_appeared(entries_, path, now);
      }
    }
    // Recorded items of this folder that Drive no longer lists there.
    if (auto kids = children_.find(folder_path); kids != children_.end()) {
      for (const std::string& path : kids->second) {
        if (listed.contains(path)) continue;
        auto it = entries_.find(path);
        if (it == entries_.end()) continue;
        if (it->second.is_folder) {
          it->second.drive_id.reset();  // made again if the local folder still exists
        } else if (it->second.drive_id) {
          drive_gone(entries_, it);
        } else if (it->second.state == SyncEntryState::SeveralOnDrive) {
          clear_local(it->second);
          it->second.state = SyncEntryState::Synced;
        }
      }
    }
    return {};
  }

  Status walk(const fs::path& local, const std::string& folder_path, const std::string& folder_id,
              int depth) {
    if (stop_.stop_requested()) return fail(AppError::cancelled());
    if (depth > kMaxSyncDepth) {
      result_.foldersNotEntered.push_back(utf8_lossy(local.string()));
      return {};
    }
    walked_.insert(folder_path);
    // A folder a dry run would have made holds nothing on Drive yet.
    if (full_ && !folder_id.empty()) TV_CHECK(reconcile(folder_path, folder_id));
    for (const SyncDirEntry& d : TV_TRY(read_sync_dir(local))) {
      if (!d.valid_name) {
        result_.invalidNames.push_back(utf8_lossy(d.path.string()));
        continue;
      }
      const std::string path = join_path(folder_path, d.name);
      seen_.insert(path);
      if (!d.is_dir) {
        if (held_.contains(path)) continue;  // still being written: a later run takes it
        TV_CHECK(decide(path, d, folder_id));
        continue;
      }
      const FolderId id{d.device, d.inode};
      if (std::ranges::find(loop_guard_, id) != loop_guard_.end()) continue;
      auto it = entries_.find(path);
      if (dry_ && (it == entries_.end() || !it->second.is_folder || !it->second.drive_id)) {
        loop_guard_.push_back(id);
        const Status walked = walk(d.path, path, std::string(), depth + 1);
        loop_guard_.pop_back();
        TV_CHECK(walked);
        continue;
      }
      if (it == entries_.end() || !it->second.is_folder || !it->second.drive_id) {
        const DriveFile made = TV_TRY(ensure_drive_folder(drive_, d.name, folder_id));
        SyncEntryRow folder;
        folder.path = path;
        folder.is_folder = true;
        folder.drive_id = made.id;
        entries_.insert_or_assign(path, std::move(folder));
      }
      const std::string sub_id = *entries_[path].drive_id;
      loop_guard_.push_back(id);
      const Status walked = walk(d.path, path, sub_id, depth + 1);
      loop_guard_.pop_back();
      TV_CHECK(walked);
    }
    return {};
  }

  Status upload(const std::string& path, const SyncDirEntry& d, const std::string& folder_id,
                std::optional<std::string> name, std::optional<std::string> revision_of) {
    if (dry_) {
      result_.queued.push_back(path);
      return {};
    }
    TV_TRY(
        enqueue_upload_file(engine_, d.path, folder_id, std::move(name), std::move(revision_of)));
    result_.queued.push_back(path);
    return {};
  }

  Status decide(const std::string& path, const SyncDirEntry& d, const std::string& folder_id) {
    auto [it, inserted] = entries_.try_emplace(path);
    SyncEntryRow& e = it->second;
    if (inserted) e.path = path;
    if (e.is_folder) {
      // A Drive folder holds the name: the file cannot go there.
      result_.refused.push_back({path, SyncRefusal::GoogleFile});
      return {};
    }
    bool local_changed = !has_local(e) || !local_same(e, d);
    switch (e.state) {
      case SyncEntryState::SeveralOnDrive:
        set_local(e, d);
        result_.refused.push_back({path, SyncRefusal::SeveralOnDrive});
        return {};
      case SyncEntryState::DriveOnly:
        // A Google file or shortcut is refused below, as for any entry.
        if (e.drive_mime && drive_content_kind(*e.drive_mime) != DriveContentKind::Binary) break;
        return meet_drive_file(path, d, folder_id, e);
      case SyncEntryState::Pending:
      case SyncEntryState::FolderGone:
        if (upload_still_owed(d.path.string())) {
          // Its local stamp stays as queued: that is how Drive's copy is
          // recognised as ours, and a later edit goes up after it.
          result_.waiting.push_back(path);
          return {};
        }
        // Its upload failed, was cancelled or was removed from the queue:
        // nothing will arrive, so the file goes up again.
        e.state = SyncEntryState::Synced;
        local_changed = true;
        break;
      case SyncEntryState::ChangedOnDrive:
        // Settled once the local file holds what Drive holds, however it
        // came to.
        if (e.drive_size && same_content_as_drive(d, static_cast<std::uint64_t>(*e.drive_size),
                                                  std::nullopt, e.drive_md5)) {
          set_local(e, d);
          e.state = SyncEntryState::Synced;
          ++result_.skippedCount;
        } else if (!local_changed) {
          result_.flagged.push_back({path, SyncFlag::ChangedOnDrive, std::nullopt});
        } else {
          const std::string copy = conflict_copy_name(d.name, engine_.clock()->unix_millis());
          TV_CHECK(upload(join_path(parent_of(path), copy), d, folder_id, copy, std::nullopt));
          set_local(e, d);
          result_.flagged.push_back({path, SyncFlag::Conflict, copy});
        }
        return {};
      case SyncEntryState::Synced:
        break;
    }
    if (e.drive_id && e.drive_mime) {
      switch (drive_content_kind(*e.drive_mime)) {
        case DriveContentKind::GoogleFile:
        case DriveContentKind::Folder:
          result_.refused.push_back({path, SyncRefusal::GoogleFile});
          return {};
        case DriveContentKind::Shortcut:
          result_.refused.push_back({path, SyncRefusal::Shortcut});
          return {};
        case DriveContentKind::Binary:
          break;
      }
    }
    if (!local_changed) {
      ++result_.skippedCount;
      return {};
    }
    if (e.drive_id && e.drive_size &&
        same_content_as_drive(d, static_cast<std::uint64_t>(*e.drive_size), e.drive_modified_time,
                              e.drive_md5)) {
      set_local(e, d);
      ++result_.skippedCount;
      return {};
    }
    if (!e.drive_id && !dry_ && may_be_renamed(d)) {
      // Known once the walk has seen every file: whether one went missing.
      new_files_.push_back({path, d, folder_id});
      return {};
    }
    TV_CHECK(upload(path, d, folder_id, std::nullopt, e.drive_id));
    set_local(e, d);
    e.state = SyncEntryState::Pending;
    return {};
  }

  // A recorded file, agreed on both sides, of this size and time.
  bool may_be_renamed(const SyncDirEntry& d) const {
    if (!d.modified_ms) return false;
    if (!agreed_stamps_) {
      agreed_stamps_.emplace();
      for (const auto& [p, e] : entries_)
        if (!e.is_folder && e.drive_id && e.state == SyncEntryState::Synced && e.local_size &&
            e.local_mtime_ms)
          agreed_stamps_->emplace(*e.local_size, *e.local_mtime_ms);
    }
    return agreed_stamps_->contains({static_cast<std::int64_t>(d.size), *d.modified_ms});
  }

  // A new local file whose bytes, size and time are those of a recorded file
  // gone from its place in this run was renamed or moved on the computer:
  // its Drive file is renamed or moved the same way, not sent again. Every
  // other new file goes up.
  Status follow_renames() {
    std::set<std::string, std::less<>> taken;
    std::vector<bool> moved(new_files_.size(), false);
    // A rename keeps the file's inode: those are matched first, so a copy
    // made beside a renamed file is not taken for it.
    for (const bool same_inode : {true, false}) {
      for (std::size_t i = 0; i < new_files_.size(); ++i) {
        if (moved[i]) continue;
        if (stop_.stop_requested()) return fail(AppError::cancelled());
        const NewFile& f = new_files_[i];
        std::optional<std::string> from;
        for (const auto& [p, e] : entries_) {
          if (p == f.path || e.is_folder || !e.drive_id || e.state != SyncEntryState::Synced ||
              !has_local(e) || seen_.contains(p) || taken.contains(p) ||
              !walked_.contains(parent_of(p)) ||
              e.local_size != static_cast<std::int64_t>(f.d.size) ||
              e.local_mtime_ms != f.d.modified_ms || !e.drive_size || !e.drive_md5 ||
              (same_inode && e.local_inode != static_cast<std::int64_t>(f.d.inode)))
            continue;
          if (!same_content_as_drive(f.d, static_cast<std::uint64_t>(*e.drive_size), std::nullopt,
                                     e.drive_md5))
            continue;
          from = p;
          break;
        }
        if (from && TV_TRY(move_on_drive(*from, f))) {
          taken.insert(*from);
          moved[i] = true;
        }
      }
    }
    for (std::size_t i = 0; i < new_files_.size(); ++i) {
      if (moved[i]) continue;
      const NewFile& f = new_files_[i];
      SyncEntryRow& e = entries_[f.path];
      TV_CHECK(upload(f.path, f.d, f.folder_id, std::nullopt, std::nullopt));
      set_local(e, f.d);
      e.state = SyncEntryState::Pending;
    }
    return {};
  }

  // The Drive id of the pair's folder at `path` ("" for the pair's own).
  std::optional<std::string> drive_folder_id(std::string_view path) const {
    if (path.empty()) return pair_.drive_parent_id;
    const auto it = entries_.find(path);
    if (it == entries_.end() || !it->second.is_folder) return std::nullopt;
    return it->second.drive_id;
  }

  // False when Drive refused (the file is gone there) or the file is not
  // where its path says: the file goes up. Only a Drive file in the folder
  // of its own path, under its own name, is moved or renamed, so a record
  // that stood for another folder's file never moves that file.
  Result<bool> move_on_drive(const std::string& from, const NewFile& f) {
    const SyncEntryRow old = entries_.at(from);
    auto there = get_drive_file(drive_, *old.drive_id, std::nullopt, stop_);
    if (!there) {
      if (there.error().is(AppError::Kind::DriveApi)) return false;
      return fail(std::move(there.error()));
    }
    const auto home = drive_folder_id(parent_of(from));
    if (!home || there->name != name_of(from) ||
        std::ranges::find(there->parents, *home) == there->parents.end())
      return false;
    DriveFile now;
    bool changed = false;
    if (parent_of(from) != parent_of(f.path)) {
      auto moved = move_drive_item(drive_, *old.drive_id, f.folder_id, stop_);
      if (!moved) {
        if (moved.error().is(AppError::Kind::DriveApi)) return false;
        return fail(std::move(moved.error()));
      }
      now = std::move(*moved);
      changed = true;
    }
    if (name_of(from) != name_of(f.path)) {
      auto renamed = rename_drive_item(drive_, *old.drive_id, name_of(f.path), stop_);
      if (!renamed) {
        if (renamed.error().is(AppError::Kind::DriveApi) && !changed) return false;
        return fail(std::move(renamed.error()));
      }
      now = std::move(*renamed);
    }
    SyncEntryRow moved = old;
    moved.path = f.path;
    set_drive(moved, side_of(now));
    set_local(moved, f.d);
    moved.state = SyncEntryState::Synced;
    entries_.erase(from);
    entries_.insert_or_assign(f.path, std::move(moved));
    result_.renamed.push_back({from, f.path});
    return true;
  }

  // A local file meets a Drive file of its name that the pair never sent.
  Status meet_drive_file(const std::string& path, const SyncDirEntry& d,
                         const std::string& folder_id, SyncEntryRow& e) {
    if (e.drive_size && e.drive_md5 &&
        same_content_as_drive(d, static_cast<std::uint64_t>(*e.drive_size), std::nullopt,
                              e.drive_md5)) {
      set_local(e, d);
      e.state = SyncEntryState::Synced;
      result_.adopted.push_back(path);
      return {};
    }
    if (dry_) {
      result_.flagged.push_back({path, SyncFlag::Conflict, std::nullopt});
      return {};
    }
    const std::string copy = conflict_copy_name(d.name, engine_.clock()->unix_millis());
    TV_CHECK(upload(join_path(parent_of(path), copy), d, folder_id, copy, std::nullopt));
    set_local(e, d);
    e.state = SyncEntryState::ChangedOnDrive;
    result_.flagged.push_back({path, SyncFlag::Conflict, copy});
    return {};
  }

  // A local file gone from a folder the walk read: nothing on Drive is
  // deleted, only the record of the local side.
  void forget_vanished_local_files() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      SyncEntryRow& e = it->second;
      if (e.is_folder || !has_local(e) || seen_.contains(it->first) ||
          !walked_.contains(parent_of(it->first))) {
        ++it;
        continue;
      }
      clear_local(e);
      if (!e.drive_id) {
        it = entries_.erase(it);
        continue;
      }
      if (e.state == SyncEntryState::Pending || e.state == SyncEntryState::ChangedOnDrive)
        e.state = SyncEntryState::Synced;
      ++it;
    }
  }

  // Whether the queue holds an upload of this file that has not failed or
  // been cancelled: a completed one shows on Drive by the next run.
  bool upload_still_owed(const std::string& local_path) {
    if (!owed_uploads_) {
      owed_uploads_.emplace();
      for (const auto& t : engine_.list_transfers())
        if (t.direction == TransferDirection::Upload && t.status != TransferStatus::Failed &&
            t.status != TransferStatus::Cancelled)
          owed_uploads_->insert(t.localPath);
    }
    return owed_uploads_->contains(local_path);
  }

  TransferEngine& engine_;
  const DriveClient& drive_;
  const SyncPairRow& pair_;
  const HeldPaths& held_;
  std::stop_token stop_;
  Entries entries_;
  SyncPairRun result_;
  std::string token_;
  bool full_ = false;
  std::map<std::string, std::vector<std::string>, std::less<>> children_;
  std::set<std::string, std::less<>> seen_;
  std::set<std::string, std::less<>> walked_;
  std::vector<FolderId> loop_guard_;
  std::optional<std::set<std::string, std::less<>>> owed_uploads_;
  std::optional<SyncPairRun> stopped_;
  std::set<std::string, std::less<>> unusable_said_;
  bool dry_ = false;
  std::vector<NewFile> new_files_;
  // Size and time of the recorded files agreed on both sides, read once.
  mutable std::optional<std::set<std::pair<std::int64_t, std::int64_t>>> agreed_stamps_;
};

// The journal's line for a run: what it sent and what it left for a person.
void log_run(const SyncPairRun& run) {
  log_info(kLog,
           "sync pair {}: {} sent, {} unchanged, {} adopted, {} flagged, {} refused, {} waiting "
           "for Drive{}",
           run.pairId, run.queued.size(), run.skippedCount, run.adopted.size(), run.flagged.size(),
           run.refused.size(), run.waiting.size(), run.fromChangeFeed ? "" : " (full listing)");
}

// The folder's path is read again when it was never kept or the folder took
// another name; a path that cannot be read leaves the kept one.
void refresh_drive_path(TransferEngine& engine, const SyncPairRow& pair,
                        const std::optional<std::string>& name) {
  if (pair.drive_path && name &&
      (*pair.drive_path == *name || pair.drive_path->ends_with("/" + *name)))
    return;
  auto path = [&]() -> Result<std::string> {
    const DriveFile folder =
        TV_TRY(get_drive_file(*engine.drive(), pair.drive_parent_id, std::nullopt));
    std::string read = TV_TRY(drive_folder_path(*engine.drive(), folder));
    TV_CHECK(set_sync_pair_drive_path(engine.db(), pair.pair_id, read));
    return read;
  }();
  if (!path)
    log_warn(kLog, "sync pair {}: cannot read where its Drive folder is: {}", pair.pair_id,
             path.error().message());
}

}  // namespace

Result<SyncPairRun> preview_sync_pair(TransferEngine& engine, const std::string& local_dir,
                                      const std::string& drive_parent_id, std::stop_token stop) {
  const SyncPairRow pair = TV_TRY(checked_sync_pair(engine, local_dir, drive_parent_id));
  // The run keeps a reference to what is being written: an empty set that
  // lives as long as it does, not a temporary.
  const HeldPaths nothing_held;
  PairRun run(engine, pair, {}, nothing_held, std::move(stop), std::nullopt, true);
  // A folder in the trash refuses here as the first run would; nothing is stored.
  return run.run();
}

Result<SyncPairRun> run_sync_pair(TransferEngine& engine, SyncPairLocks& locks,
                                  const std::string& pair_id, const HeldPaths& held,
                                  std::stop_token stop) {
  auto lock_slot = locks.of(pair_id);
  std::lock_guard one_run(*lock_slot);
  auto pair = TV_TRY(load_sync_pair(engine.db(), pair_id));
  if (!pair)
    return fail(AppError::invalid_input(fmt::format("Không tìm thấy cặp đồng bộ: {}", pair_id)));
  if (pair->paused)
    return fail(AppError::invalid_input("Cặp đồng bộ đang tạm dừng; hãy tiếp tục nó trước."));
  if (!engine.drive()) return fail(AppError::invalid_input("Thiếu Drive client."));
  if (engine.current_account() != pair->account)
    return fail(AppError::invalid_input(
        fmt::format("Cặp đồng bộ này thuộc tài khoản {}; hãy chuyển sang tài khoản đó để chạy.",
                    pair->account)));
  Entries entries;
  for (SyncEntryRow& e : TV_TRY(load_sync_entries(engine.db(), pair_id))) {
    std::string path = e.path;
    entries.emplace(std::move(path), std::move(e));
  }
  const Entries before = entries;
  std::optional<std::string> folder_name;
  if (pair->last_run) {
    if (auto last = json::read_json<SyncPairRun>(*pair->last_run))
      folder_name = last->driveFolderName;
  }
  PairRun run(engine, *pair, std::move(entries), held, std::move(stop), std::move(folder_name));
  auto ran = run.run();
  if (!ran) {
    if (const auto& stopped = run.stopped()) {
      log_warn(kLog, "sync pair {}: paused: {}", pair_id, *stopped->stopReason);
      TV_CHECK(save_sync_stop(engine.db(), pair_id, stopped->finishedAtMs,
                              json::write_json(*stopped), run.entries()));
      announce_sync_pair(engine, pair_id);
    }
    log_info(kLog, "sync pair {} ({}): the run failed: {}", pair_id, pair->local_dir,
             ran.error().message());
    return fail(std::move(ran.error()));
  }
  SyncPairRun result = std::move(*ran);
  // Most runs of a watched pair change no file's record: only the token and
  // the answer are written then.
  const bool unchanged = run.entries_equal(before);
  const std::vector<SyncEntryRow> rows = unchanged ? std::vector<SyncEntryRow>{} : run.entries();
  TV_CHECK(save_sync_run(engine.db(), pair_id, run.token(), result.finishedAtMs,
                         json::write_json(result), unchanged ? nullptr : &rows));
  std::vector<SyncConflictRow> found;
  for (const SyncFlaggedFile& f : result.flagged)
    found.push_back({f.path, f.reason == SyncFlag::Conflict ? "conflict" : "changedOnDrive",
                     f.conflictCopy, result.finishedAtMs});
  TV_CHECK(merge_sync_conflicts(engine.db(), pair_id, found, run.left_alone()));
  refresh_drive_path(engine, *pair, result.driveFolderName);
  log_run(result);
  announce_sync_pair(engine, pair_id);
  return result;
}

}  // namespace tessavon
