// Before any byte is sent: is the same file (name, size, MD5) already in the
// target folder? Drive is asked for the files of that exact name in the
// folder (never a listing that may be cut), and its answers are cached for
// 90 s per folder and name, shared by all jobs; a file uploaded meanwhile
// joins its entry with its digest. The local file is hashed only when a file
// of equal name and size with a known digest exists.
#include <algorithm>
#include <vector>

#include "base/ascii.hpp"
#include "drive_api/listing.hpp"
#include "engine/upload/upload_job.hpp"

namespace tessavon::upload {

Result<std::vector<DriveFile>> find_cached_drive_files(const DriveClient& drive,
                                                       const std::string& folder_id,
                                                       const std::string& file_name) {
  NamedLister list = [&]() -> Result<std::vector<DriveFile>> {
    return find_named_files(drive, folder_id, file_name);
  };
  auto files = TV_TRY(cached_named_files(drive, folder_id, file_name, list));
  std::erase_if(files, [&](const DriveFile& f) { return f.isFolder || f.name != file_name; });
  return files;
}

Result<std::string> compute_file_md5(const SourceFile& file, std::stop_token stop) {
  SentDigest digest;
  TV_CHECK(digest.catch_up(file, file.stamp().size, stop));
  TV_CHECK(file.check_unchanged());
  return digest.finish_hex();
}

Result<DuplicateOutcome> check_remote_duplicate(UploadJob& job) {
  auto named = TV_TRY(find_cached_drive_files(job.drive, job.parent_id, job.file_name));
  // Every file of the name counts, not only the first Drive lists: any one
  // with the same size and digest is the duplicate.
  std::erase_if(named, [&](const DriveFile& f) { return f.size != job.size || !f.md5Checksum; });
  if (named.empty()) return DuplicateOutcome::NotDuplicate;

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

  auto equal = [&](const DriveFile& f) { return ascii_iequals(*digest, *f.md5Checksum); };
  // The file under the task's own generated id was made by this task: a
  // create whose answer was lost (a killed process, a dropped connection).
  // It is the upload itself, done, not a copy someone else left there.
  const bool creates = job.generated_id && !job.update_file_id;
  auto own = std::find_if(named.begin(), named.end(), [&](const DriveFile& f) {
    return creates && f.id == *job.generated_id && equal(f);
  });
  if (own != named.end()) {
    {
      std::lock_guard lock(job.ctx.task->mutex);
      job.ctx.task->task.md5Checksum = *digest;
    }
    job.computed_md5 = std::move(*digest);
    return DuplicateOutcome::OwnFile;
  }
  auto same = std::find_if(named.begin(), named.end(), equal);
  if (same != named.end()) {
    {
      std::lock_guard lock(job.ctx.task->mutex);
      TransferTask& task = job.ctx.task->task;
      task.driveFileId = same->id;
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
