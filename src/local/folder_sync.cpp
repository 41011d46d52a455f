#include "local/folder_sync.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "drive_api/content_kind.hpp"
#include "drive_api/drive_time.hpp"
#include "drive_api/folders.hpp"
#include "drive_api/listing.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "engine/upload/source_file.hpp"
#include "local/drive_target.hpp"
#include "platform/dir_stream.hpp"
#include "platform/file_stat.hpp"
#include "platform/local_names.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

using FolderId = std::pair<dev_t, ino_t>;

bool unchanged(const SyncDirEntry& entry, const DriveFile& remote) {
  return same_content_as_drive(entry, remote.size, remote.modifiedTime, remote.md5Checksum);
}

// The Drive files of one name split by what they hold: only files with
// bytes of their own can match a local file. `other_kind` says what the
// rest were when no such file is there.
struct Candidates {
  std::vector<const DriveFile*> binary;
  SyncRefusal other_kind = SyncRefusal::GoogleFile;
};

Candidates sort_candidates(const std::vector<const DriveFile*>& named) {
  Candidates out;
  for (const DriveFile* file : named) {
    switch (drive_content_kind(file->mimeType)) {
      case DriveContentKind::Binary:
        out.binary.push_back(file);
        break;
      case DriveContentKind::Shortcut:
        out.other_kind = SyncRefusal::Shortcut;
        break;
      case DriveContentKind::Folder:
      case DriveContentKind::GoogleFile:
        break;
    }
  }
  // A Google file beside a shortcut: the Google file is the nearer reason.
  for (const DriveFile* file : named)
    if (drive_content_kind(file->mimeType) == DriveContentKind::GoogleFile)
      out.other_kind = SyncRefusal::GoogleFile;
  return out;
}

struct SyncWalk {
  TransferEngine& engine;
  const DriveClient& drive;
  SyncResult counts;
  // The folders from the synced one down to the one being walked: a folder
  // met again below itself (a bind mount, a loop of mounts) is not entered.
  std::vector<FolderId> path;

  Status walk(const fs::path& local, const std::string& drive_id, int depth,
              const std::string& relative) {
    if (depth > kMaxSyncDepth) {
      counts.foldersNotEntered.push_back(utf8_lossy(local.string()));
      return {};
    }
    // Read whole: a file past a listing cap would be uploaded again on every run.
    const auto listing = TV_TRY(list_whole_folder(drive, drive_id));
    // The first folder of a name wins, as Drive lists them; files keep every
    // one of a name, since several make the choice of one a guess.
    std::map<std::string, std::string, std::less<>> folders;
    std::map<std::string, std::vector<const DriveFile*>, std::less<>> files;
    for (const DriveFile& item : listing) {
      if (item.isFolder)
        folders.emplace(item.name, item.id);
      else
        files[item.name].push_back(&item);
    }
    const auto entries = TV_TRY(read_sync_dir(local));
    for (const SyncDirEntry& entry : entries) {
      if (!entry.valid_name) {
        // Its readable name could never be matched on Drive: it would be
        // queued again on every run, and could not be read back either.
        counts.invalidNames.push_back(utf8_lossy(entry.path.string()));
        continue;
      }
      const std::string inner = relative.empty() ? entry.name : relative + "/" + entry.name;
      if (entry.is_dir) {
        const FolderId id{entry.device, entry.inode};
        if (std::find(path.begin(), path.end(), id) != path.end()) continue;
        std::string sub_id;
        if (auto it = folders.find(entry.name); it != folders.end()) {
          sub_id = it->second;
        } else {
          sub_id = TV_TRY(ensure_drive_folder(drive, entry.name, drive_id)).id;
        }
        path.push_back(id);
        const Status walked = walk(entry.path, sub_id, depth + 1, inner);
        path.pop_back();
        TV_CHECK(walked);
        continue;
      }
      auto it = files.find(entry.name);
      if (it == files.end()) {
        TV_TRY(enqueue_upload_file(engine, entry.path, drive_id));
        ++counts.queuedCount;
        continue;
      }
      const Candidates found = sort_candidates(it->second);
      if (found.binary.size() > 1) {
        counts.refusedFiles.push_back({inner, SyncRefusal::SeveralOnDrive});
      } else if (found.binary.empty()) {
        counts.refusedFiles.push_back({inner, found.other_kind});
      } else if (unchanged(entry, *found.binary.front())) {
        ++counts.skippedCount;
      } else {
        TV_TRY(enqueue_upload_file(engine, entry.path, drive_id, std::nullopt,
                                   found.binary.front()->id));
        ++counts.queuedCount;
      }
    }
    return {};
  }
};

}  // namespace

std::string sync_result_json(const SyncResult& result) {
  return json::write_json(result);
}

Result<bool> same_content_as_drive(const SyncDirEntry& entry, std::uint64_t size,
                                   const std::optional<std::string>& modified_time,
                                   const std::optional<std::string>& md5, std::stop_token stop) {
  if (entry.size != size) return false;
  if (entry.modified_ms && modified_time && parse_drive_time(*modified_time) == entry.modified_ms)
    return true;
  if (!md5) return false;
  auto file = upload::SourceFile::open(entry.path);
  if (!file) return false;
  upload::SentDigest digest;
  if (!digest.catch_up(**file, (*file)->stamp().size, stop)) {
    if (stop.stop_requested()) return fail(AppError::cancelled());
    return false;
  }
  if (!(*file)->check_unchanged()) return false;
  return ascii_iequals(digest.finish_hex(), *md5);
}

bool same_content_as_drive(const SyncDirEntry& entry, std::uint64_t size,
                           const std::optional<std::string>& modified_time,
                           const std::optional<std::string>& md5) {
  const auto same = same_content_as_drive(entry, size, modified_time, md5, {});
  return same && *same;
}

Result<std::vector<SyncDirEntry>> read_sync_dir(const fs::path& folder) {
  auto dir = TV_TRY(DirStream::open(folder));
  std::vector<SyncDirEntry> entries;
  for (;;) {
    auto next = TV_TRY(dir.next());
    if (!next) break;
    if (next->starts_with('.')) continue;
    const fs::path path = folder / *next;
    auto st = stat_path(path, LinkMode::NoFollow);
    if (!st || (!st->is_dir && !st->is_regular)) continue;
    std::optional<std::int64_t> modified;
    if (!st->is_dir) modified = modified_millis(*st);
    entries.push_back({path, utf8_lossy(*next), utf8::is_valid(*next), st->is_dir,
                       st->is_dir ? 0 : st->size, modified, st->device, st->inode});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SyncDirEntry& a, const SyncDirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<SyncResult> sync_local_folder_to_drive(TransferEngine& engine, const std::string& local_dir,
                                              const std::string& drive_parent_id) {
  TV_CHECK(validate_upload_target(drive_parent_id));
  TV_CHECK(refuse_non_utf8_stand_in(local_dir));
  const FileStat st = TV_TRY(stat_path(local_dir, LinkMode::NoFollow));
  if (st.is_link || !st.is_dir)
    return fail(AppError::invalid_input("Đường dẫn đồng bộ phải là một thư mục hợp lệ."));
  if (!engine.drive()) return fail(AppError::invalid_input("Thiếu Drive client."));

  SyncWalk walk{engine, *engine.drive(), {}, {{st.device, st.inode}}};
  TV_CHECK(walk.walk(local_dir, drive_parent_id, 0, ""));
  if (walk.counts.queuedCount > 0) engine.wake();
  return walk.counts;
}

}  // namespace tessavon
