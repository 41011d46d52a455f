/*
 * Brings the pair's records of Drive's side up to date in place, either from change-feed entries
 * or from one folder's whole listing, and moves each file record on through the shared rules
 * drive_moved_on, drive_gone and drive_appeared. apply_changes finds an item's path through the
 * drive_id each record holds, and through the pair folder's id for the top. reconcile compares one
 * folder's listing with the paths remember_folders noted for that folder, so remember_folders has
 * to run before a run's first reconcile. Items whose names cannot be one part of a path never
 * become records; their lines collect in unusable_.
 */
#include "local/pair_drive_side.hpp"

#include <utility>

#include "drive_api/content_kind.hpp"
#include "local/pair_paths.hpp"

namespace tessavon {

// The name is noted as a line saying which folder holds it; the set keeps each line once when both
// a listing and the feed meet the same item.
bool PairDriveSide::usable_name(const std::string& folder_path, const std::string& name) {
  if (usable_drive_name(name)) return true;
  unusable_.insert(unusable_drive_name_text(folder_path, name));
  return false;
}

// Takes a snapshot keyed by parent path: the records "a" and "a/b.txt" give children_[""] = {"a"}
// and children_["a"] = {"a/b.txt"}. Records that reconcile adds later are not in it.
void PairDriveSide::remember_folders() {
  children_.clear();
  for (const auto& [path, e] : entries_) children_[std::string(parent_of(path))].push_back(path);
}

bool PairDriveSide::apply_changes(const std::vector<DriveChangeEntry>& changes) {
  // Built from the records as they are; folders placed by the second loop are added to it, so
  // their children can find their parent.
  std::map<std::string, std::string, std::less<>> by_id;  // Drive id -> path
  for (const auto& [path, e] : entries_)
    if (e.drive_id) by_id.emplace(*e.drive_id, path);
  // Gives "" when a parent is the pair's folder and the path of a recorded folder otherwise,
  // taking the first such parent in the list; with none, the item is outside the pair.
  auto folder_path = [&](const ChangedFile& f) -> std::optional<std::string> {
    for (const auto& parent : f.parents) {
      if (parent == pair_folder_id_) return std::string();
      auto it = by_id.find(parent);
      if (it != by_id.end() && entries_[it->second].is_folder) return it->second;
    }
    return std::nullopt;
  };
  // True only when Drive's item is not trashed, still has the recorded name, and one of its
  // parents is the Drive folder of the recorded parent path (the pair's folder for a top-level
  // path).
  auto in_place = [&](const std::string& path, const ChangedFile& f) {
    const std::string_view parent = parent_of(path);
    const auto parent_entry = entries_.find(parent);
    const std::string parent_id = parent.empty() ? pair_folder_id_
                                  : parent_entry != entries_.end() && parent_entry->second.drive_id
                                      ? *parent_entry->second.drive_id
                                      : std::string();
    return !f.trashed && f.name == name_of(path) &&
           std::ranges::find(f.parents, parent_id) != f.parents.end();
  };

  // Folders first, those it knows and then new ones (a folder may come
  // after its own children in the feed).
  for (const DriveChangeEntry& c : changes) {
    // The root record has the empty path and is skipped. Any other known folder that was removed,
    // trashed, renamed or moved makes this return before any record is changed, so the full
    // listing that follows starts from the records as they were.
    auto it = by_id.find(c.fileId);
    if (it == by_id.end() || it->second.empty() || !entries_[it->second].is_folder) continue;
    if (c.removed || !c.file || !in_place(it->second, *c.file)) return false;
  }
  // Passes repeat until one adds no folder, so a folder whose parent comes later in the feed is
  // placed on a later pass. Example: "b" inside a new folder "a" comes first; pass 1 skips b and
  // adds a, pass 2 adds "a/b", and pass 3 adds nothing and ends the loop.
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
      // A file record already at that path keeps it, and the new folder is not recorded.
      if (!inserted && !it->second.is_folder) continue;
      if (!inserted && it->second.drive_id) continue;  // the first folder of a name wins
      it->second.path = path;
      it->second.is_folder = true;
      it->second.drive_id = c.fileId;
      by_id.emplace(c.fileId, path);
      progress = true;
    }
  }
  // File changes only: folder paths are settled by the two loops above.
  for (const DriveChangeEntry& c : changes) {
    if (c.file && drive_content_kind(c.file->mimeType) == DriveContentKind::Folder) continue;
    if (auto known = by_id.find(c.fileId); known != by_id.end()) {
      auto it = entries_.find(known->second);
      // The id may belong to a folder record; folders are never touched here.
      if (it == entries_.end() || it->second.is_folder) continue;
      if (c.removed || !c.file || !in_place(it->first, *c.file))
        drive_gone(entries_, it);
      else
        drive_moved_on(it->second, side_of(*c.file));
      // Renamed on Drive to a name the pair cannot hold: said, not followed.
      if (c.file && !c.file->trashed)
        if (auto parent = folder_path(*c.file)) (void)usable_name(*parent, c.file->name);
      continue;
    }
    // An unknown id that is removed or trashed was never the pair's, so there is nothing to
    // record.
    if (c.removed || !c.file || c.file->trashed) continue;
    // A file is recorded only when its parent is the pair's folder or a recorded folder; a file in
    // any other folder is ignored.
    if (auto parent = folder_path(*c.file); parent && usable_name(*parent, c.file->name))
      drive_appeared(entries_, join_path(*parent, c.file->name), side_of(*c.file));
  }
  // True means no folder of the pair moved, so every path found through by_id still holds.
  return true;
}

void PairDriveSide::reconcile(const std::string& folder_path,
                              const std::vector<DriveFile>& listing) {
  // Files are grouped by name because Drive lets one folder hold several files of the same name.
  std::map<std::string, std::vector<const DriveFile*>, std::less<>> files;
  std::set<std::string, std::less<>> listed;
  for (const DriveFile& item : listing) {
    if (!usable_name(folder_path, item.name)) continue;
    const std::string path = join_path(folder_path, item.name);
    if (item.isFolder) {
      auto [it, inserted] = entries_.try_emplace(path);
      // A folder item takes the path when it is new, or when the record there is a folder this
      // listing has not set yet; of several same-named folders the first listed wins, and a file
      // record at the path is kept.
      if (inserted || (it->second.is_folder && !listed.contains(path))) {
        it->second.path = path;
        it->second.is_folder = true;
        it->second.drive_id = item.id;
      }
      listed.insert(path);
      continue;
    }
    // These pointers point into `listing` and are used only within this call.
    files[item.name].push_back(&item);
  }
  for (const auto& [name, named] : files) {
    const std::string path = join_path(folder_path, name);
    listed.insert(path);
    std::vector<const DriveFile*> binary;
    for (const DriveFile* f : named)
      if (drive_content_kind(f->mimeType) == DriveContentKind::Binary) binary.push_back(f);
    auto it = entries_.find(path);
    // Two or more binary files with one name: the code cannot tell which is the pair's, so the
    // record keeps no Drive side. Google files and shortcuts are not counted here.
    if (binary.size() > 1) {
      auto& e = entries_[path];
      e.path = path;
      clear_drive(e);
      e.state = SyncEntryState::SeveralOnDrive;
      continue;
    }
    // With no binary file of that name, the first one listed (a Google file or a shortcut) stands
    // for it; a binary one is always chosen over the others.
    const DriveSide now = side_of(binary.empty() ? *named.front() : *binary.front());
    if (it == entries_.end() || it->second.is_folder) {
      drive_appeared(entries_, path, now);
    } else if (it->second.state == SyncEntryState::SeveralOnDrive) {
      // One is left, maybe not the pair's: compared afresh with the local
      // file before anything goes up.
      clear_local(it->second);
      // With no local side and DriveOnly, the next decide compares the local file's bytes with
      // Drive's file before anything is sent.
      it->second.state = SyncEntryState::DriveOnly;
      set_drive(it->second, now);
    } else if (it->second.drive_id && *it->second.drive_id == now.id) {
      // Same id at the same path: the recorded file is still there, perhaps with new content.
      drive_moved_on(it->second, now);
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
    // These are the paths noted by remember_folders for this folder that the listing above did not
    // give.
    for (const std::string& path : kids->second) {
      if (listed.contains(path)) continue;
      auto it = entries_.find(path);
      if (it == entries_.end()) continue;
      if (it->second.is_folder) {
        it->second.drive_id.reset();  // made again if the local folder still exists
      } else if (it->second.drive_id) {
        drive_gone(entries_, it);
      } else if (it->second.state == SyncEntryState::SeveralOnDrive) {
        // No file of that name is listed any more. With neither side recorded, the next decision
        // sees the local file as changed and sends it up as a new file, unless it is held back as
        // a possibly renamed one.
        clear_local(it->second);
        it->second.state = SyncEntryState::Synced;
      }
    }
  }
}

}  // namespace tessavon
