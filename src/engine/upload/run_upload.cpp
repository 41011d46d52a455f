// The frame of an upload job: lane, task values, file size, duplicate check,
// the choice of road, and the completion every road ends in.
#include <fmt/format.h>

#include "base/ascii.hpp"
#include "drive_api/transfer_lane.hpp"
#include "engine/upload/upload_job.hpp"
#include "engine/upload/upload_worker.hpp"

namespace tessavon {

Status UploadWorker::run(WorkerContext& ctx) {
  return upload::run_upload(ctx, options_.temp_archives_dir);
}

void UploadWorker::task_ended(const TransferTask& task) {
  // The archive was made for this upload alone; nothing else would ever
  // delete it, and a retry could not use a half-sent archive any better than
  // a new ZIP job.
  upload::cleanup_temp_archive(task.localPath, options_.temp_archives_dir);
}

std::shared_ptr<TransferWorker> make_upload_worker(const std::filesystem::path& data_dir) {
  return std::make_shared<UploadWorker>(
      UploadWorkerOptions{.temp_archives_dir = data_dir / upload::kTempArchivesFolder});
}

namespace upload {

AppError early_end_error(const std::string& task_id, std::uint64_t transferred,
                         std::uint64_t size) {
  return AppError::drive_api(
      500, fmt::format("Upload {} kết thúc sớm tại {}/{} bytes", task_id, transferred, size));
}

void notify_transfer_update(EventSink& events, const TransferTask& task) {
  emit_transfer_update(events, task);
}

Status run_upload(WorkerContext& ctx, const std::filesystem::path& temp_archives_dir) {
  if (!ctx.drive) return fail(AppError::invalid_input("Thiếu Drive client cho tác vụ tải lên."));
  UploadJob job{.ctx = ctx, .drive = *ctx.drive, .temp_archives_dir = temp_archives_dir};
  job.lane = take_lane(job.drive.clients);

  std::optional<std::string> stored;
  {
    std::lock_guard lock(ctx.task->mutex);
    TransferTask& task = ctx.task->task;
    task.errorMessage.reset();
    task.updatedAt = job.now_ms();
    job.local_path = task.localPath;
    job.file_name = task.fileName;
    job.parent_id = task.driveParentId.value_or("root");
    job.mime_type = task.mimeType.value_or(std::string(kDefaultMimeType));
    stored = task.resumableUri;
  }

  // The job is bound to the file it opens now: its stamp decides whether a
  // stored session may go on, and every byte sent comes from this descriptor.
  job.file = TV_TRY(SourceFile::open(job.local_path));
  job.source = job.file->stamp();
  job.size = job.source.size;
  if (stored) {
    // A session opened for another version of the file would splice old
    // and new bytes: it is reused only for the very file it was opened for.
    StoredSession session = read_stored_session(*stored);
    if (session.stamp == job.source) job.stored_session = session.uri;
  }

  TV_CHECK(load_upload_target(job));

  if (ctx.settings.skipDuplicatesMd5 && !job.stored_session) {
    switch (TV_TRY(check_remote_duplicate(job))) {
      case DuplicateOutcome::Skipped:
        return {};
      case DuplicateOutcome::OwnFile:
        // Compared already (size and MD5): nothing is sent.
        return complete_upload(
            job, Finish::Settled,
            DriveAnswer{*job.generated_id, std::string(job.switch_label()), std::nullopt});
      case DuplicateOutcome::NotDuplicate:
        break;
    }
  }

  TV_CHECK(check_revision_target(job));

  if (job.size >= 1 && job.size <= kMultipartMaxBytes && !job.stored_session) {
    TV_CHECK(ensure_new_file_id(job));
    auto answer = upload_multipart(job);
    if (!answer && is_generated_id_in_use(job, answer.error())) {
      auto settled = TV_TRY(settle_used_id(job, std::string(job.switch_label())));
      if (settled) return complete_upload(job, Finish::Settled, *settled);
      answer = upload_multipart(job);  // now a revision of the task's own file
    }
    if (!answer) return fail(std::move(answer.error()));
    return complete_upload(job, Finish::Multipart, *answer);
  }
  return run_resumable_upload(job);
}

namespace {

// Drive's digest against the digest of what was sent. A difference means the
// file on Drive is not the local file: the task fails, and its session is
// forgotten so that a retry uploads anew instead of completing from it.
Status verify_sent_bytes(UploadJob& job) {
  if (!job.drive_md5) return {};
  if (job.sent.hashed() < job.size) {
    auto caught_up = job.sent.catch_up(*job.file, job.size, job.stop());
    if (!caught_up) {
      if (job.stopped()) return fail(job.stop_error());
      return caught_up;
    }
  }
  const std::string sent = job.sent.finish_hex();
  if (ascii_iequals(sent, *job.drive_md5)) return {};
  {
    std::lock_guard lock(job.ctx.task->mutex);
    job.ctx.task->task.resumableUri.reset();
  }
  // The file under the generated id holds the wrong bytes: a retry must not
  // meet it as its own.
  forget_generated_id(job);
  return fail(upload_md5_mismatch_error(*job.drive_md5, sent));
}

}  // namespace

Status complete_upload(UploadJob& job, Finish how, const std::optional<DriveAnswer>& answer) {
  if (answer && answer->md5) job.drive_md5 = answer->md5;
  TV_CHECK(verify_sent_bytes(job));
  // With its digest, so that the same file queued again while the entry is
  // fresh is seen as the duplicate it is.
  std::optional<std::string> md5 = job.drive_md5 ? job.drive_md5 : job.computed_md5;
  if (md5) *md5 = ascii_lowercase(*md5);
  auto cache_entry = [&](const std::string& id) {
    return DriveFile{.id = id,
                     .name = job.file_name,
                     .mimeType = job.mime_type,
                     .size = job.size,
                     .modifiedTime = std::nullopt,
                     .md5Checksum = md5,
                     .thumbnailLink = std::nullopt,
                     .isFolder = false,
                     .parents = {job.parent_id}};
  };
  const bool one_request = how == Finish::Multipart || how == Finish::Settled;
  if (one_request && answer) {
    remember_uploaded_file(job.drive, job.parent_id, cache_entry(answer->file_id));
  }
  {
    std::lock_guard lock(job.ctx.task->mutex);
    TransferTask& task = job.ctx.task->task;
    if (answer) task.driveFileId = answer->file_id;
    if (answer && (one_request || how == Finish::EmptyFile)) {
      task.protocol = answer->label;
    }
    if (how != Finish::EmptyFile) task.transferredBytes = job.size;
    if (how == Finish::ChunkLoop && task.driveFileId) {
      // Lock order: task, then folder cache.
      remember_uploaded_file(job.drive, job.parent_id, cache_entry(*task.driveFileId));
    }
    task.status = TransferStatus::Completed;
    task.speedBps = 0;
    task.etaSeconds = 0;
    task.updatedAt = job.now_ms();
    TV_CHECK(store_and_announce(*job.ctx.task, job.ctx.db, *job.ctx.events));
  }
  if (how != Finish::StoredSessionComplete)
    cleanup_temp_archive(job.local_path, job.temp_archives_dir);
  return {};
}

}  // namespace upload
}  // namespace tessavon
