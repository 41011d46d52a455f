// Before any byte is sent: is the same file (name, size, MD5) already in the
// target folder? Folder listings are cached for 90 s and shared by all jobs;
// the local file is hashed only when a candidate of equal name and size with
// a known digest exists.
#include <unordered_set>
#include <vector>

#include "drive_api/listing.hpp"
#include "engine/upload/upload_job.hpp"

namespace tessavon::upload {

namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<std::optional<DriveFile>> find_cached_drive_file(const DriveClient& drive,
                                                        const std::string& folder_id,
                                                        const std::string& file_name) {
  // Folders are left out, and of several files with one name the first
  // that Drive lists is kept.
  FolderLister list = [&]() -> Result<std::vector<DriveFile>> {
    auto items = TV_TRY(list_drive_items(drive, folder_id, std::nullopt));
    std::vector<DriveFile> files;
    std::unordered_set<std::string> seen;
    for (auto& item : items) {
      if (item.isFolder || !seen.insert(item.name).second) continue;
      files.push_back(std::move(item));
    }
    return files;
  };
  auto files = TV_TRY(cached_folder_files(drive, folder_id, list));
  auto it = files.find(file_name);
  if (it == files.end() || it->second.isFolder) return std::optional<DriveFile>();
  return std::optional<DriveFile>(std::move(it->second));
}

Result<std::string> compute_file_md5(const SourceFile& file, std::stop_token stop) {
  SentDigest digest;
  TV_CHECK(digest.catch_up(file, file.stamp().size, stop));
  TV_CHECK(file.check_unchanged());
  return digest.finish_hex();
}

Result<DuplicateOutcome> check_remote_duplicate(UploadJob& job) {
  auto candidate = TV_TRY(find_cached_drive_file(job.drive, job.parent_id, job.file_name));
  if (!candidate || candidate->isFolder || candidate->size != job.size || !candidate->md5Checksum) {
    return DuplicateOutcome::NotDuplicate;
  }

  {
    std::lock_guard lock(job.ctx.task->mutex);
    TransferTask& task = job.ctx.task->task;
    task.status = TransferStatus::Hashing;
    task.updatedAt = job.now_ms();
    if (!job.ctx.task->removed) notify_transfer_update(*job.ctx.events, task);
  }

  auto digest = compute_file_md5(*job.file, job.stop());
  if (!digest) {
    if (job.stopped()) return fail(job.stop_error());
    return fail(std::move(digest.error()));
  }

  if (equal_ignoring_ascii_case(*digest, *candidate->md5Checksum)) {
    {
      std::lock_guard lock(job.ctx.task->mutex);
      TransferTask& task = job.ctx.task->task;
      task.driveFileId = candidate->id;
      task.md5Checksum = *digest;
      task.transferredBytes = job.size;
      task.status = TransferStatus::Skipped;
      task.speedBps = 0;
      task.etaSeconds = 0;
      task.updatedAt = job.now_ms();
      TV_CHECK(store_and_announce(*job.ctx.task, job.ctx.db, *job.ctx.events));
    }
    cleanup_temp_archive(job.local_path, job.temp_archives_dir);
    return DuplicateOutcome::Skipped;
  }

  {
    std::lock_guard lock(job.ctx.task->mutex);
    job.ctx.task->task.md5Checksum = *digest;
  }
  job.computed_md5 = std::move(*digest);
  return DuplicateOutcome::NotDuplicate;
}

}  // namespace tessavon::upload
