// A person's choice for a file a sync pair left alone (changed on both
// sides, or on Drive alone). Each choice leaves the file's record as the
// next run should find it, so the run neither sends it again nor points it
// out: kept both, the local file counts as agreed; Drive's version chosen,
// the record waits for the download; mine chosen, the revision is awaited
// as any upload of the pair, and the conflict copy the pair sent earlier,
// now a duplicate of those bytes, goes to the trash.
#include <cerrno>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "drive_api/metadata.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "local/folder_sync.hpp"
#include "local/pair_paths.hpp"
#include "local/sync_pairs.hpp"
#include "platform/beneath_folder.hpp"
#include "platform/file_stat.hpp"
#include "store/sync_conflict_rows.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

void take_local(SyncEntryRow& e, const FileStat& st) {
  e.local_size = static_cast<std::int64_t>(st.size);
  e.local_mtime_ms = modified_millis(st);
  e.local_inode = static_cast<std::int64_t>(st.inode);
}

// The recorded file's folder, reached from the pair's folder without
// following a link: a folder of the path replaced by a link since the run
// recorded it must not take the choice somewhere outside the pair. The file
// itself must not be a link either.
// `make`: missing folders of the path are made (a download goes there).
struct LocalPlace {
  std::optional<BeneathFolder> folder;  // absent when gone
  std::optional<FileStat> file;         // absent when gone
};

Result<LocalPlace> resolve_recorded(const std::string& local_dir, std::string_view path,
                                    bool make) {
  const BeneathFolder pair_folder = TV_TRY(BeneathFolder::open(local_dir));
  auto folder = make ? pair_folder.make_folder_below(parent_of(path))
                     : pair_folder.folder_below(parent_of(path));
  if (!folder) {
    const LibraryError* io = folder.error().library_error();
    if (!make && io && io->code == ENOENT) return LocalPlace{};
    return fail(std::move(folder.error()));
  }
  auto file = TV_TRY(folder->stat_child(name_of(path)));
  if (file && file->is_link) return fail(link_on_path_error(fs::path(local_dir) / path));
  return LocalPlace{std::move(*folder), file};
}

// The Drive id of the conflict copy `copy` when the pair itself made it
// (an upload of `local` under that name into the folder, finished by
// creating the file, not by finding one already there) and it still holds
// exactly the local bytes. Anything else, a colleague's file of that name
// above all, is never touched.
std::optional<std::string> own_duplicate_copy(TransferEngine& engine, const fs::path& local,
                                              std::uint64_t local_size,
                                              const std::string& folder_id,
                                              const std::string& copy) {
  std::optional<std::string> id;
  for (const TransferTask& t : engine.list_transfers())
    if (t.direction == TransferDirection::Upload && t.status == TransferStatus::Completed &&
        t.fileName == copy && t.driveParentId == folder_id && t.localPath == local.string() &&
        t.driveFileId)
      id = t.driveFileId;
  if (!id) return std::nullopt;
  auto file = get_drive_file(*engine.drive(), *id, std::nullopt);
  if (!file || file->name != copy ||
      std::ranges::find(file->parents, folder_id) == file->parents.end())
    return std::nullopt;
  SyncDirEntry entry;
  entry.path = local;
  entry.size = local_size;
  if (!same_content_as_drive(entry, file->size, std::nullopt, file->md5Checksum))
    return std::nullopt;
  return id;
}

}  // namespace

Result<SyncSettled> settle_sync_conflict(TransferEngine& engine, SyncPairLocks& locks,
                                         const std::string& pair_id, const std::string& path,
                                         SyncChoice choice, const SyncDownload& download,
                                         const SyncTrash& trash) {
  SyncSettled settled;
  settled.file = path;
  settled.choice = choice;
  {
    auto lock_slot = locks.of(pair_id);
    std::lock_guard one_run(*lock_slot);
    auto pair = TV_TRY(load_sync_pair(engine.db(), pair_id));
    if (!pair)
      return fail(AppError::invalid_input(fmt::format("Không tìm thấy cặp đồng bộ: {}", pair_id)));
    if (!engine.drive()) return fail(AppError::invalid_input("Thiếu Drive client."));
    if (engine.current_account() != pair->account)
      return fail(AppError::invalid_input(fmt::format(
          "Cặp đồng bộ này thuộc tài khoản {}; hãy chuyển sang tài khoản đó.", pair->account)));

    // The path must be one the pair itself recorded as left alone: a path
    // from the caller never reaches the disk otherwise.
    const auto entries = TV_TRY(load_sync_entries(engine.db(), pair_id));
    const auto found = std::ranges::find(entries, path, &SyncEntryRow::path);
    if (found == entries.end() || found->is_folder ||
        found->state != SyncEntryState::ChangedOnDrive)
      return fail(AppError::invalid_input(
          fmt::format("Tệp này không còn chờ quyết định: {}", utf8_lossy(path))));
    SyncEntryRow entry = *found;
    std::optional<std::string> copy;
    for (const SyncConflictRow& c : TV_TRY(load_sync_conflicts(engine.db(), pair_id)))
      if (c.path == path) copy = c.conflict_copy;

    auto folder = TV_TRY(load_sync_folder_id(engine.db(), pair_id, path));
    if (!folder) return fail(AppError::invalid_input("Thư mục của tệp không còn trên Drive."));
    const std::string folder_id = std::move(*folder);
    const std::string name(name_of(path));
    const LocalPlace place =
        TV_TRY(resolve_recorded(pair->local_dir, path, choice == SyncChoice::UseDrive));
    const fs::path local = fs::path(pair->local_dir) / path;
    const std::optional<FileStat>& st = place.file;
    const bool has_local = st && st->is_regular;

    switch (choice) {
      case SyncChoice::KeepBoth:
        if (!has_local)
          return fail(AppError::invalid_input("Tệp trên máy không còn nữa; không có gì để giữ."));
        if (!copy) {
          copy = conflict_copy_name(name, engine.clock()->unix_millis());
          TV_TRY(enqueue_upload_file(engine, local, folder_id, *copy, std::nullopt));
        }
        settled.conflictCopy = copy;
        take_local(entry, *st);
        entry.state = SyncEntryState::Synced;
        break;
      case SyncChoice::UseMine:
        if (!has_local)
          return fail(AppError::invalid_input("Tệp trên máy không còn nữa; không có gì để gửi."));
        TV_TRY(enqueue_upload_file(engine, local, folder_id, std::nullopt, entry.drive_id));
        if (copy) {
          settled.conflictCopy = copy;
          // The revision is queued: a copy that cannot go to the trash just
          // stays, and the answer says so by leaving trashedCopyId out.
          if (auto own = own_duplicate_copy(engine, local, st->size, folder_id, *copy);
              own && trash(*own))
            settled.trashedCopyId = std::move(own);
        }
        take_local(entry, *st);
        entry.state = SyncEntryState::Pending;
        break;
      case SyncChoice::UseDrive: {
        if (!entry.drive_id)
          return fail(AppError::invalid_input(
              "Tệp trên Drive không còn ở chỗ cũ; không có phiên bản nào để tải về."));
        const DriveFile file =
            TV_TRY(get_drive_file(*engine.drive(), *entry.drive_id, std::nullopt));
        if (has_local) {
          settled.conflictCopy =
              copy.value_or(conflict_copy_name(name, engine.clock()->unix_millis()));
          TV_CHECK(place.folder->rename_child(name, *settled.conflictCopy));
        }
        TV_CHECK(download(file, name, place.folder->path()));
        // The download is Drive's version: agreed once it is in place.
        entry.drive_md5 = file.md5Checksum;
        entry.drive_size = static_cast<std::int64_t>(file.size);
        entry.drive_modified_time = file.modifiedTime;
        entry.local_size.reset();
        entry.local_mtime_ms.reset();
        entry.local_inode.reset();
        entry.state = SyncEntryState::Synced;
        break;
      }
    }
    TV_CHECK(settle_sync_entry(engine.db(), pair_id, entry));
    engine.wake();
  }
  announce_sync_pair(engine, pair_id);
  settled.pair = TV_TRY(load_pair_record(engine.db(), pair_id));
  return settled;
}

}  // namespace tessavon
