// A file of 1 byte to 5 MiB without a stored session: one multipart/related
// request holding the metadata and the bytes, sent through the Drive request
// procedure (every attempt streams the same shared buffers from the start).

#include "base/read_file.hpp"
#include "drive_api/drive_file.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/transfer_lane.hpp"
#include "engine/progress.hpp"
#include "engine/upload/upload_bodies.hpp"
#include "engine/upload/upload_job.hpp"
#include "http_client/http_error.hpp"

namespace tessavon::upload {

// Reads the whole file once, marks the task running, then sends one multipart request per attempt
// through send_with_retry; every attempt reuses the same boundary, pieces and URL.
Result<DriveAnswer> upload_multipart(UploadJob& job) {
  WorkerContext& ctx = job.ctx;
  // Read once, through the job's descriptor; a file that changes while it
  // is read fails here. What is sent is exactly these bytes.
  std::string bytes = TV_TRY(job.file->read_all());
  // Feeding the digest here at offset 0 means hashed() already equals the size, so
  // verify_sent_bytes compares Drive's MD5 against exactly these bytes without reading the file
  // again.
  job.sent.feed(0, bytes);

  {
    std::lock_guard lock(ctx.task->mutex);
    TransferTask& task = ctx.task->task;
    task.status = TransferStatus::Running;
    task.totalBytes = job.size;
    task.transferredBytes = 0;
    // One request carries the whole file, so the chunk size shown is the file size.
    task.chunkSizeBytes = job.size;
    task.activeStreams = 1;
    task.protocol = std::string(job.switch_label());
    task.updatedAt = job.now_ms();
    // Stored and announced while still holding the task lock, so the stored row and the
    // announcement carry the same values.
    TV_CHECK(store_and_announce(*ctx.task, ctx.db, *ctx.events));
  }

  const std::uint64_t total = bytes.size();
  auto meter = std::make_shared<ProgressMeter>(ctx.clock->now());
  ProgressReporter reporter =
      whole_file_progress_reporter(meter, ctx.task, ctx.events, ctx.clock, total);
  const std::string boundary = new_multipart_boundary();
  const MultipartPieces pieces =
      multipart_pieces(boundary, upload_request_metadata(job), job.mime_type, std::move(bytes));
  const UploadTarget target = upload_target(job, "multipart");
  const std::string& url = target.url;
  // Checked once here but refused inside each build, so a MIME type that is not plain header text
  // fails the request instead of going into a header.
  const bool mime_ok = is_plain_header_text(job.mime_type);

  DriveAttempt<DriveAnswer> attempt = [&](const std::string& token,
                                          std::stop_token stop) -> DriveResult<DriveAnswer> {
    // Progress restarts at zero on every attempt and every rebuild, because each one streams the
    // body from its first byte.
    reporter(0);
    RequestBuild build = [&](bool) -> Result<http::Request> {
      reporter(0);
      if (!mime_ok) {
        return fail(AppError::http(
            http::builder_error("invalid header", "the MIME type is not plain header text")));
      }
      http::Request request(target.method, url);
      request.header("Authorization", "Bearer " + token);
      request.header("Content-Type", "multipart/related; boundary=" + boundary);
      request.stop_token(stop);
      attach_multipart_body(request, pieces, ctx.throttle, stop, reporter);
      apply_stall_limit(request, job.drive);
      return request;
    };
    auto response = fetch_with_h3_fallback(job.drive, job.lane, job.http3(), build);
    if (!response) return std::unexpected(DriveFailure(std::move(response.error())));
    const int status = response->head.status;
    // Only 200 or 201 count as success; any other status becomes a parsed Drive error for
    // send_with_retry.
    if (status != 200 && status != 201) return std::unexpected(parse_drive_error(*response));
    auto wire = read_drive_file_wire(response->body);
    if (!wire) return std::unexpected(DriveFailure(decode_error(url, wire.error())));
    return DriveAnswer{wire->id, std::string(protocol_label(response->head.protocol)),
                       wire->md5Checksum};
  };

  auto answer = send_with_retry<DriveAnswer>(job.drive, attempt, job.stop());
  if (!answer) {
    // A stopped job reports the stop error, not the failure of the interrupted request.
    if (job.stopped()) return fail(job.stop_error());
    return fail(std::move(answer.error()));
  }
  return std::move(*answer);
}

}  // namespace tessavon::upload
