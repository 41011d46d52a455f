/*
 * Tells a file renamed or moved on the computer from a new one. A new local file is matched with a
 * Synced record whose path the walk did not meet inside a folder it read, by size, modification
 * time and the MD5 of its bytes. The recorded Drive file is then moved or renamed instead of the
 * bytes being sent again. may_be_renamed is a cheap first filter on the (size, time) pairs of
 * agreed records, built once. follow matches in two passes, and move_on_drive checks with Drive
 * that the file is still where the record says before moving it and re-keying the shared record.
 */
#include "local/pair_renames.hpp"

#include <algorithm>

#include "drive_api/item_changes.hpp"
#include "drive_api/metadata.hpp"
#include "local/pair_paths.hpp"

namespace tessavon {

bool PairRenames::may_be_renamed(const SyncDirEntry& d) const {
  // A file with no modification time can never match, since the match needs one.
  if (!d.modified_ms) return false;
  // Built on the first call and never rebuilt, so records changed later in the run do not change
  // the set.
  if (!agreed_stamps_) {
    agreed_stamps_.emplace();
    for (const auto& [p, e] : entries_)
      if (!e.is_folder && e.drive_id && e.state == SyncEntryState::Synced && e.local_size &&
          e.local_mtime_ms)
        agreed_stamps_->emplace(*e.local_size, *e.local_mtime_ms);
  }
  return agreed_stamps_->contains({static_cast<std::int64_t>(d.size), *d.modified_ms});
}

Result<std::vector<bool>> PairRenames::follow(const std::vector<NewLocalFile>& files,
                                              const PathSet& seen, const PathSet& walked,
                                              std::vector<SyncRenamedFile>& renamed) {
  // `taken` stops two new files from claiming the same record. The first pass only accepts records
  // whose inode matches, so a copy made beside a renamed file, with the same size and time, is
  // matched only in the second pass, after the real one.
  PathSet taken;
  std::vector<bool> moved(files.size(), false);
  // A rename keeps the file's inode: those are matched first, so a copy
  // made beside a renamed file is not taken for it.
  for (const bool same_inode : {true, false}) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (moved[i]) continue;
      if (stop_.stop_requested()) return fail(AppError::cancelled());
      const NewLocalFile& f = files[i];
      std::optional<std::string> from;
      for (const auto& [p, e] : entries_) {
        // A record qualifies only when its path went unseen in a folder the walk read (missing,
        // not merely unread), it is agreed on both sides, and it carries Drive's size and MD5 for
        // the hash check.
        if (p == f.path || e.is_folder || !e.drive_id || e.state != SyncEntryState::Synced ||
            !has_local(e) || seen.contains(p) || taken.contains(p) ||
            !walked.contains(parent_of(p)) || e.local_size != static_cast<std::int64_t>(f.d.size) ||
            e.local_mtime_ms != f.d.modified_ms || !e.drive_size || !e.drive_md5 ||
            (same_inode && e.local_inode != static_cast<std::int64_t>(f.d.inode)))
          continue;
        // Hashing comes last, since it reads the whole file; a mismatch moves on to the next
        // record.
        if (!TV_TRY(same_content_as_drive(f.d, static_cast<std::uint64_t>(*e.drive_size),
                                          std::nullopt, e.drive_md5, stop_)))
          continue;
        from = p;
        break;
      }
      // A refused move leaves the file unmarked, for the second pass to try again and otherwise to
      // go up as a new file.
      if (from && TV_TRY(move_on_drive(*from, f, renamed))) {
        taken.insert(*from);
        moved[i] = true;
      }
    }
  }
  // moved[i] answers for files[i].
  return moved;
}

std::optional<std::string> PairRenames::drive_folder_id(std::string_view path) const {
  if (path.empty()) return pair_folder_id_;
  const auto it = entries_.find(path);
  if (it == entries_.end() || !it->second.is_folder) return std::nullopt;
  return it->second.drive_id;
}

// A record that stood for another folder's file (as runs before names were
// checked could leave) never has that file moved: Drive is asked where the
// file is first.
Result<bool> PairRenames::move_on_drive(const std::string& from, const NewLocalFile& f,
                                        std::vector<SyncRenamedFile>& renamed) {
  // Copied, since the entry is erased below.
  const SyncEntryRow old = entries_.at(from);
  auto there = get_drive_file(drive_, *old.drive_id, std::nullopt, stop_);
  if (!there) {
    // Drive refusing the request means the file is treated as new; any other error, such as a
    // cancel, ends follow.
    if (there.error().is(AppError::Kind::DriveApi)) return false;
    return fail(std::move(there.error()));
  }
  const auto home = drive_folder_id(parent_of(from));
  // Both the name and the parent folder must still be as recorded; otherwise the record may stand
  // for another file.
  if (!home || there->name != name_of(from) ||
      std::ranges::find(there->parents, *home) == there->parents.end())
    return false;
  DriveFile now;
  bool changed = false;
  // Since `from` and the new path differ, at least one of the move or the rename runs, so `now`
  // always holds Drive's answer.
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
    auto named = rename_drive_item(drive_, *old.drive_id, name_of(f.path), stop_);
    if (!named) {
      // Once the move has gone through, a refused rename fails the run instead of returning false
      // and letting the same bytes go up as a new file.
      if (named.error().is(AppError::Kind::DriveApi) && !changed) return false;
      return fail(std::move(named.error()));
    }
    now = std::move(*named);
  }
  SyncEntryRow moved = old;
  moved.path = f.path;
  set_drive(moved, side_of(now));
  set_local(moved, f.d);
  moved.state = SyncEntryState::Synced;
  // Erased before inserting because the map is keyed by path; the record moves to its new key with
  // both sides refreshed.
  entries_.erase(from);
  entries_.insert_or_assign(f.path, std::move(moved));
  renamed.push_back({from, f.path});
  return true;
}

}  // namespace tessavon
