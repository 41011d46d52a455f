// One run of a sync pair, stage by stage. Before anything, the pair's own
// Drive folder is read: in the trash or gone, the pair stops (paused,
// nothing queued), since whatever it sent would land where no one looks.
// Drive's side is then brought up to date (pair_drive_side.hpp), from the
// change feed or, on the first run and when Drive refuses the token, from a
// full listing of each folder the local walk enters. Then each local file is
// decided against what was recorded for its path:
//   - a file Drive moved on for is never written over: flagged, and when the
//     local side changed too, its bytes go up beside it as a conflict copy;
//   - an upload queued earlier that Drive does not show yet is waited for;
//   - otherwise a changed or new local file goes up (a new revision of the
//     recorded Drive file, or a new file), unless it is a recorded file
//     renamed or moved on the computer (pair_renames.hpp).
// A Drive file of a name the pair never sent is a colleague's: the local
// file of that name is taken as the pair's when it holds the same bytes (MD5
// and size), and goes up beside it as a conflict copy when not.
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
#include "local/pair_drive_side.hpp"
#include "local/pair_paths.hpp"
#include "local/pair_renames.hpp"
#include "local/pair_rules.hpp"
#include "local/sync_pairs.hpp"
#include "platform/file_stat.hpp"
#include "store/sync_conflict_rows.hpp"
#include "store/sync_pair_rows.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tessavon_lib::sync_pairs";

using Entries = PairEntries;
using FolderId = std::pair<dev_t, ino_t>;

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
      } else if (!drive_side_.apply_changes(feed->changes)) {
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
      drive_side_.remember_folders();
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
    result_.unusableDriveNames.assign(drive_side_.unusable_names().begin(),
                                      drive_side_.unusable_names().end());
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

  // Reads a Drive folder whole and brings the records of its items up to date.
  Status reconcile(const std::string& folder_path, const std::string& folder_id) {
    drive_side_.reconcile(folder_path, TV_TRY(list_whole_folder(drive_, folder_id, stop_)));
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
        if (e.drive_size &&
            TV_TRY(same_content_as_drive(d, static_cast<std::uint64_t>(*e.drive_size), std::nullopt,
                                         e.drive_md5, stop_))) {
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
        TV_TRY(same_content_as_drive(d, static_cast<std::uint64_t>(*e.drive_size),
                                     e.drive_modified_time, e.drive_md5, stop_))) {
      set_local(e, d);
      ++result_.skippedCount;
      return {};
    }
    if (!e.drive_id && !dry_ && renames_.may_be_renamed(d)) {
      // Known once the walk has seen every file: whether one went missing.
      new_files_.push_back({path, d, folder_id});
      return {};
    }
    TV_CHECK(upload(path, d, folder_id, std::nullopt, e.drive_id));
    set_local(e, d);
    e.state = SyncEntryState::Pending;
    return {};
  }

  // Each new file held back by the walk is a renamed one or goes up.
  Status follow_renames() {
    const std::vector<bool> moved =
        TV_TRY(renames_.follow(new_files_, seen_, walked_, result_.renamed));
    for (std::size_t i = 0; i < new_files_.size(); ++i) {
      if (moved[i]) continue;
      const NewLocalFile& f = new_files_[i];
      SyncEntryRow& e = entries_[f.path];
      TV_CHECK(upload(f.path, f.d, f.folder_id, std::nullopt, std::nullopt));
      set_local(e, f.d);
      e.state = SyncEntryState::Pending;
    }
    return {};
  }

  // A local file meets a Drive file of its name that the pair never sent.
  Status meet_drive_file(const std::string& path, const SyncDirEntry& d,
                         const std::string& folder_id, SyncEntryRow& e) {
    if (e.drive_size && e.drive_md5 &&
        TV_TRY(same_content_as_drive(d, static_cast<std::uint64_t>(*e.drive_size), std::nullopt,
                                     e.drive_md5, stop_))) {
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
  std::set<std::string, std::less<>> seen_;
  std::set<std::string, std::less<>> walked_;
  std::vector<FolderId> loop_guard_;
  std::optional<std::set<std::string, std::less<>>> owed_uploads_;
  std::optional<SyncPairRun> stopped_;
  bool dry_ = false;
  // New local files held back until the walk ends.
  std::vector<NewLocalFile> new_files_;
  PairDriveSide drive_side_{entries_, pair_.drive_parent_id};
  PairRenames renames_{drive_, pair_.drive_parent_id, entries_, stop_};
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

Result<SyncPairPreview> preview_sync_pair(TransferEngine& engine, const std::string& local_dir,
                                          const std::string& drive_parent_id,
                                          std::stop_token stop) {
  DriveFile folder;
  const SyncPairRow pair = TV_TRY(checked_sync_pair(engine, local_dir, drive_parent_id, &folder));
  SyncPairPreview preview;
  // Compared as stored, so "root" and the folder's real id are one pair.
  for (const SyncPairRow& other : TV_TRY(load_sync_pairs(engine.db())))
    if (other.account == pair.account && other.local_dir == pair.local_dir &&
        other.drive_parent_id == pair.drive_parent_id)
      preview.existingPairId = other.pair_id;
  if (!preview.existingPairId) {
    // The run keeps a reference to what is being written: an empty set that
    // lives as long as it does, not a temporary.
    const HeldPaths nothing_held;
    PairRun run(engine, pair, {}, nothing_held, std::move(stop), std::nullopt, true);
    // A folder in the trash refuses here as the first run would; nothing is stored.
    preview.run = TV_TRY(run.run());
  }
  preview.driveFolderPath = TV_TRY(drive_folder_path(*engine.drive(), folder));
  return preview;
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
