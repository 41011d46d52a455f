// Where an upload's bytes go: a new file under an id generated beforehand,
// or a new revision of a file the task names. A create that Drive refuses
// because its id is in use was made by an earlier attempt whose answer was
// lost; that file is read back and compared instead of making another.
#include <fmt/format.h>

#include "drive_api/drive_time.hpp"
#include "drive_api/generated_ids.hpp"
#include "drive_api/metadata.hpp"
#include "engine/upload/upload_job.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon::upload {

namespace {

std::int64_t floor_millis(std::int64_t ns) {
  return ns >= 0 ? ns / 1'000'000 : -((-ns + 999'999) / 1'000'000);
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

bool is_generated_id_in_use(const UploadJob& job, const AppError& error) {
  return job.generated_id && !job.update_file_id && error.is(AppError::Kind::DriveApi) &&
         error.status() == 409;
}

Result<DriveAnswer> settle_used_id(UploadJob& job, const std::string& label) {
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
                    equal_md5_text(*found->md5Checksum, *job.computed_md5);
  if (!same) {
    return fail(AppError::drive_api(
        409, fmt::format("Google Drive đã có tệp {} do lần tải lên trước tạo ra, nhưng nội dung "
                         "khác tệp cục bộ ({} bytes, MD5 {}); không tạo thêm bản sao.",
                         id, job.size, *job.computed_md5)));
  }
  // Compared here already: the completion need not hash the file again.
  return DriveAnswer{found->id, label, std::nullopt};
}

void forget_generated_id(UploadJob& job) {
  if (!job.generated_id) return;
  job.generated_id.reset();
  (void)set_transfer_generated_file_id(job.ctx.db, job.ctx.task_id, std::nullopt);
}

}  // namespace tessavon::upload
