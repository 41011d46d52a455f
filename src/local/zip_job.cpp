/*
 * Runs one ZIP job from request to upload queue. compress_and_enqueue_upload validates the request
 * and picks the archive path: temporary under the data folder, or claimed in the kept folder. It
 * then registers the job's stop_source and spawns run_zip_job on a registry thread. run_zip_job
 * builds the archive, turning each builder report into a "compressing" event and a copy in the
 * shared ZipTotals. It then drops the job from the registry and emits one last event: failed,
 * cancelled, or completed once the archive is queued for upload.
 */
#include "local/zip_job.hpp"

#include <unistd.h>

#include <exception>
#include <mutex>

#include "base/random.hpp"
#include "base/utf8.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "engine/upload/upload_rules.hpp"
#include "local/drive_target.hpp"
#include "local/zip_archive_name.hpp"
#include "local/zip_builder.hpp"
#include "local/zip_progress.hpp"

namespace tessavon {

namespace {

namespace fs = std::filesystem;

// The totals of the builder's last report, read by the job once the builder
// has ended.
struct ZipTotals {
  // Held around every write in the report callback and the job's read of the fields below.
  std::mutex mutex;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::vector<std::string> skipped;
};

struct ZipJob {
  ZipJobServices services;
  std::string job_id;
  std::string archive_name;
  fs::path archive_path;
  // Open only for a kept archive whose claim took its name; it is moved into the build request.
  UniqueFd claimed_file;
  std::vector<std::string> inputs;
  std::string compression_level;
  bool keep_local_copy = false;
  std::optional<std::string> local_dir;
  std::string drive_parent_id;
  // The registry holds a copy sharing this stop state, so ZipJobRegistry::cancel reaches the
  // build's request.stop.
  std::stop_source stop;

  ZipProgress progress(std::string status) const {
    ZipProgress p;
    p.jobId = job_id;
    p.archiveName = archive_name;
    p.status = std::move(status);
    p.keepLocalCopy = keep_local_copy;
    p.localDir = local_dir;
    return p;
  }
  void emit(const ZipProgress& p) const {
    if (services.events) emit_zip_progress(*services.events, p);
  }
  // A temporary archive's job folder, once the build has failed and deleted
  // its archive: removed when empty. Kept archives' folders are the user's.
  void remove_empty_job_folder() const {
    // rmdir succeeds only on an empty folder; a folder still holding anything stays, and the
    // failure is ignored.
    if (!keep_local_copy) ::rmdir(archive_path.parent_path().c_str());
  }
};

void run_zip_job(ZipJob& job) {
  job.emit(job.progress("compressing"));

  // Shared with the report callback, so it lives as long as any copy of that callback.
  auto totals = std::make_shared<ZipTotals>();
  ZipBuildRequest request;
  request.archive_path = job.archive_path;
  request.inputs = job.inputs;
  request.compression_level = job.compression_level;
  request.stop = job.stop.get_token();
  request.clock = job.services.clock;
  request.claimed_file = std::move(job.claimed_file);
  request.report = [&job, totals](const ZipReport& r) {
    {
      std::lock_guard lock(totals->mutex);
      totals->bytes = r.total_bytes;
      totals->files = r.total_files;
      totals->skipped = r.skipped_files;
    }
    ZipProgress p = job.progress("compressing");
    p.processedBytes = r.processed_bytes;
    p.totalBytes = r.total_bytes;
    p.currentFile = r.current_file;
    p.filesDone = r.files_done;
    p.totalFiles = r.total_files;
    p.skippedFiles = r.skipped_files;
    job.emit(p);
  };

  std::optional<Result<std::uint64_t>> built;
  std::string abnormal;
  // Exceptions are caught so the job is still removed from the registry and always emits a final
  // event.
  try {
    built = build_zip_archive(std::move(request));
  } catch (const std::exception& e) {
    abnormal = e.what();
  } catch (...) {
    abnormal = "unknown failure";
  }

  // From here cancel_zip_job no longer reaches this job.
  job.services.registry->remove(job.job_id);
  std::uint64_t total_bytes = 0;
  std::uint64_t total_files = 0;
  std::vector<std::string> skipped;
  {
    std::lock_guard lock(totals->mutex);
    total_bytes = totals->bytes;
    total_files = totals->files;
    skipped = totals->skipped;
  }

  // The totals are those of the last report; they stay zero when the build failed before its first
  // report.
  ZipProgress last = job.progress("failed");
  last.totalBytes = total_bytes;
  last.totalFiles = total_files;
  last.skippedFiles = std::move(skipped);
  if (!built) {
    job.remove_empty_job_folder();
    last.error = "Tác vụ nén bị gián đoạn: " + abnormal;
    job.emit(last);
    return;
  }
  // A cancellation is reported as status "cancelled" without error text; every other error keeps
  // "failed" with its message.
  if (!*built) {
    job.remove_empty_job_folder();
    if (built->error().is(AppError::Kind::Cancelled))
      last.status = "cancelled";
    else
      last.error = built->error().message();
    job.emit(last);
    return;
  }

  // On success the final event shows the work as whole: processed equals total.
  last.processedBytes = total_bytes;
  last.filesDone = total_files;
  auto queued = enqueue_upload_paths(*job.services.engine, {utf8_lossy(job.archive_path.string())},
                                     job.drive_parent_id);
  if (!queued) {
    // The archive stays where it was written.
    last.error = queued.error().message();
  } else {
    last.status = "completed";
  }
  job.emit(last);
}

}  // namespace

Result<std::string> compress_and_enqueue_upload(const ZipJobServices& services,
                                                ZipRequest request) {
  if (request.paths.empty())
    return fail(AppError::invalid_input("Vui lòng chọn ít nhất 1 tệp hoặc thư mục để nén."));
  const std::string name = TV_TRY(zip_archive_file_name(request.archive_name));
  // With no folder id given, the archive goes to "root".
  const std::string drive_parent_id = request.drive_parent_id.value_or("root");
  TV_CHECK(validate_upload_target(drive_parent_id));

  auto job = std::make_shared<ZipJob>();
  job->services = services;
  job->job_id = uuid_v4();
  // A blank local folder counts as none.
  if (request.local_dir) {
    std::string trimmed(utf8::trim_white_space(*request.local_dir));
    if (!trimmed.empty()) job->local_dir = std::move(trimmed);
  }
  if (!request.keep_local_copy) {
    if (services.data_dir.empty())
      return fail(AppError::invalid_input(
          "Không xác định được thư mục dữ liệu app: no per-user data folder"));
    // The job id gives each temporary archive a folder of its own, so two jobs with the same name
    // never collide.
    job->archive_path = services.data_dir / upload::kTempArchivesFolder / job->job_id / name;
  } else {
    fs::path folder;
    if (job->local_dir)
      folder = *job->local_dir;
    else if (services.downloads_dir)
      folder = *services.downloads_dir;
    else
      return fail(AppError::invalid_input("Không xác định được thư mục lưu file nén."));
    // The claim happens now, before the job starts, so archive_name carries the name actually
    // taken, e.g. "report (1).zip".
    KeptArchive kept = claim_kept_archive(folder, name);
    job->archive_path = std::move(kept.path);
    job->claimed_file = std::move(kept.file);
  }
  job->archive_name = job->archive_path.filename().string();
  job->inputs = std::move(request.paths);
  job->compression_level = std::move(request.compression_level);
  job->keep_local_copy = request.keep_local_copy;
  job->drive_parent_id = drive_parent_id;

  // Registered before the thread starts, so the returned id can be cancelled at once.
  services.registry->insert(job->job_id, job->stop);
  std::string id = job->job_id;
  services.registry->spawn([job] { run_zip_job(*job); });
  return id;
}

void cancel_zip_job(ZipJobRegistry& registry, const std::string& job_id) {
  registry.cancel(std::string(utf8::trim_white_space(job_id)));
}

}  // namespace tessavon
