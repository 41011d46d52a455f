// Where an upload's bytes go: a new file under an id generated beforehand,
// or a new revision of a file the task names. A create that Drive refuses
// because its id is in use was made by an earlier attempt whose answer was
// lost; that file is read back and compared instead of making another.
#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "drive_api/content_kind.hpp"
#include "drive_api/drive_time.hpp"
#include "drive_api/generated_ids.hpp"
#include "drive_api/metadata.hpp"
#include "drive_api/revision_target.hpp"
#include "engine/upload/upload_job.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon::upload {

namespace {

std::int64_t floor_millis(std::int64_t ns) {
  return ns >= 0 ? ns / 1'000'000 : -((-ns + 999'999) / 1'000'000);
}

}  // namespace

namespace {

// Why a file may not take the task's bytes as a new revision; nothing when it may.
Result<std::optional<std::string>> revision_refusal(UploadJob& job, const std::string& file_id) {
  auto target = read_revision_target(job.drive, file_id, job.stop());
  if (!target) {
    if (job.stopped()) return fail(job.stop_error());
    if (target.error().is(AppError::Kind::DriveApi) && target.error().status() == 404)
      return std::optional<std::string>("Tệp trên Google Drive không còn nữa");
    return fail(std::move(target.error()));
  }
  if (target->trashed.value_or(false))
    return std::optional<std::string>("Tệp trên Google Drive đã bị chuyển vào thùng rác");
  switch (drive_content_kind(target->mimeType.value_or(""))) {
    case DriveContentKind::Binary:
      break;
    case DriveContentKind::Shortcut:
      return std::optional<std::string>("Tệp trên Google Drive nay là một lối tắt");
    case DriveContentKind::Folder:
    case DriveContentKind::GoogleFile:
      return std::optional<std::string>(
          "Tệp trên Google Drive nay là tệp Google (Docs, Sheets, ...), không nhận nội dung tải "
          "lên");
  }
  // The task's folder as Drive names it: "root" is an alias that parents never hold.
  std::string folder = job.parent_id;
  if (folder == "root") {
    auto root = read_revision_target(job.drive, "root", job.stop());
    if (!root) {
      if (job.stopped()) return fail(job.stop_error());
      return fail(std::move(root.error()));
    }
    folder = root->id;
  }
  const auto& parents = target->parents.value_or(std::vector<std::string>{});
  if (std::find(parents.begin(), parents.end(), folder) == parents.end())
    return std::optional<std::string>("Tệp trên Google Drive đã bị chuyển khỏi thư mục đồng bộ");
  return std::optional<std::string>();
}

// The task's own file (made under its generated id) takes the bytes as a
// new revision when it may take one at all.
Result<bool> revise_own_file(UploadJob& job) {
  if (!job.generated_id) return false;
  const auto refusal = TV_TRY(revision_refusal(job, *job.generated_id));
  if (refusal) return false;
  job.update_file_id = job.generated_id;
  return true;
}

}  // namespace

Status load_upload_target(UploadJob& job) {
  UploadIds ids = TV_TRY(load_upload_ids(job.ctx.db, job.ctx.task_id));
  job.update_file_id = std::move(ids.update_file_id);
  if (!job.update_file_id) job.generated_id = std::move(ids.generated_file_id);
  return {};
}

Status ensure_new_file_id(UploadJob& job) {
  if (job.update_file_id || job.generated_id) return {};
  auto id = take_generated_id(job.drive, job.stop());
  if (!id) {
    if (job.stopped()) return fail(job.stop_error());
    return fail(std::move(id.error()));
  }
  // Stored before any create names it: a restart must send the same id.
  TV_CHECK(set_transfer_generated_file_id(job.ctx.db, job.ctx.task_id, *id));
  job.generated_id = std::move(*id);
  return {};
}

std::string upload_request_metadata(const UploadJob& job) {
  // Drive keeps the local modification time, so a later sync can tell an
  // unchanged file by size and time without hashing it.
  std::string modified = drive_time_text(floor_millis(job.source.mtime_ns));
  if (job.update_file_id) return upload_metadata_json(UploadMetadata{.modified_time = modified});
  return upload_metadata_json(UploadMetadata{.id = job.generated_id,
                                             .name = job.file_name,
                                             .parent_id = job.parent_id,
                                             .modified_time = std::move(modified)});
}

UploadTarget upload_target(const UploadJob& job, std::string_view upload_type) {
  const std::string query = fmt::format("?uploadType={}&supportsAllDrives=true&fields={}",
                                        upload_type, kUploadAnswerFields);
  if (job.update_file_id)
    return {"PATCH",
            fmt::format("{}/files/{}{}", job.drive.upload_base, *job.update_file_id, query)};
  return {"POST", job.drive.upload_base + "/files" + query};
}

Status check_revision_target(UploadJob& job) {
  if (!job.update_file_id) return {};
  const auto refusal = TV_TRY(revision_refusal(job, *job.update_file_id));
  if (!refusal) return {};
  // Never into a file outside the folder: the bytes become a new file there,
  // under the task's generated id, and stay so on every later attempt.
  TV_CHECK(set_transfer_update_file_id(job.ctx.db, job.ctx.task_id, std::nullopt));
  job.update_file_id.reset();
  job.stored_session.reset();
  UploadIds ids = TV_TRY(load_upload_ids(job.ctx.db, job.ctx.task_id));
  job.generated_id = std::move(ids.generated_file_id);
  std::lock_guard lock(job.ctx.task->mutex);
  TransferTask& task = job.ctx.task->task;
  task.note = fmt::format("{} nên nội dung được tải lên thành tệp mới trong thư mục.", *refusal);
  task.resumableUri.reset();
  task.updatedAt = job.now_ms();
  return store_and_announce(*job.ctx.task, job.ctx.db, *job.ctx.events);
}

bool is_generated_id_in_use(const UploadJob& job, const AppError& error) {
  return job.generated_id && !job.update_file_id && error.is(AppError::Kind::DriveApi) &&
         error.status() == 409;
}

Result<std::optional<DriveAnswer>> settle_used_id(UploadJob& job, const std::string& label) {
  const std::string id = *job.generated_id;
  auto found = get_drive_file(job.drive, id, std::nullopt, job.stop());
  if (!found) {
    if (job.stopped()) return fail(job.stop_error());
    return fail(std::move(found.error()));
  }
  if (!job.computed_md5) {
    auto digest = compute_file_md5(*job.file, job.stop());
    if (!digest) {
      if (job.stopped()) return fail(job.stop_error());
      return fail(std::move(digest.error()));
    }
    job.computed_md5 = std::move(*digest);
  }
  const bool same = !found->isFolder && found->size == job.size && found->md5Checksum &&
                    ascii_iequals(*found->md5Checksum, *job.computed_md5);
  if (!same && TV_TRY(revise_own_file(job))) return std::optional<DriveAnswer>();
  if (!same) {
    return fail(AppError::drive_api(
        409, fmt::format("Google Drive đã có tệp {} do lần tải lên trước tạo ra, nhưng nội dung "
                         "khác tệp cục bộ ({} bytes, MD5 {}); không tạo thêm bản sao.",
                         id, job.size, *job.computed_md5)));
  }
  // Compared here already: the completion need not hash the file again.
  return std::optional<DriveAnswer>(DriveAnswer{found->id, label, std::nullopt});
}

void forget_generated_id(UploadJob& job) {
  if (!job.generated_id) return;
  job.generated_id.reset();
  (void)set_transfer_generated_file_id(job.ctx.db, job.ctx.task_id, std::nullopt);
}

}  // namespace tessavon::upload
