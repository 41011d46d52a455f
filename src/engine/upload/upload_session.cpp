// The resumable session of an upload: a stored session is asked how much it
// holds (once, without a token), a gone one is replaced by a new session,
// the session is recorded in the task and its row before any byte is sent,
// and an empty file is finished with one empty request.
//
// The session URI is the only credential of the session: it is sent nowhere
// but to itself, never put into a log line or an error text.
#include "drive_api/drive_request.hpp"
#include "drive_api/transfer_lane.hpp"
#include "engine/rate_limit_wait.hpp"
#include "engine/upload/upload_job.hpp"
#include "http_client/http_error.hpp"

namespace tessavon::upload {

namespace {

// Stands in for the session URI in error texts.
constexpr const char* kSessionLabel = "the resumable upload session";
// The error text used when the answer to a session start has no Location, or has one that
// accept_session_uri refuses. It is sent as a Drive API error with status 500.
constexpr std::string_view kNoLocationText =
    "Google Drive không trả về Resumable Session URI (Location header).";

// Returned by the request builders when job.mime_type holds characters outside plain header text,
// so the MIME type is never sent as a header value.
AppError mime_type_error() {
  return AppError::http(
      http::builder_error("invalid header", "the MIME type is not plain header text"));
}

// A header that is absent or holds non-plain text gives nullopt, which parse_range_end reads as
// offset 0.
std::optional<std::string_view> plain_header(const http::ResponseHead& head,
                                             std::string_view name) {
  auto value = head.headers.get(name);
  if (!value || !is_plain_header_text(*value)) return std::nullopt;
  return value;
}

}  // namespace

Result<SessionState> query_session_offset(const UploadJob& job, const std::string& session_uri) {
  RequestBuild build = [&](bool) -> Result<http::Request> {
    http::Request request = http::Request::put(session_uri);
    request.header("Content-Range", "bytes */" + std::to_string(job.size));
    request.stop_token(job.stop());
    return request;
  };
  auto response = fetch_with_h3_fallback(job.drive, 0, job.http3(), build);
  if (!response) return fail(std::move(response.error()));
  const int status = response->head.status;
  const std::string label(protocol_label(response->head.protocol));
  // A finished upload counts as Complete only when the body decodes as a file record; otherwise
  // the query fails with a decode error. Its offset is the full size.
  if (status == 200 || status == 201) {
    // Complete only with the new file's record in hand.
    auto wire = read_drive_file_wire(response->body);
    if (!wire) return fail(decode_error(kSessionLabel, wire.error()));
    return SessionState{SessionState::Kind::Complete, job.size, wire->id, label, wire->md5Checksum};
  }
  // For example, Range "bytes=0-4194303" gives offset 4,194,304, and a 308 without a usable Range
  // gives 0.
  if (status == 308) {
    return SessionState{SessionState::Kind::Offset,
                        parse_range_end(plain_header(response->head, "Range")), std::nullopt, label,
                        std::nullopt};
  }
  // Gone tells run_resumable_upload to open a new session from offset 0.
  if (status == 404 || status == 410) {
    return SessionState{SessionState::Kind::Gone, 0, std::nullopt, label, std::nullopt};
  }
  // Any other status fails the query with the Drive error parsed from the answer.
  return fail(std::move(parse_drive_error(*response).error));
}

Result<NewSession> start_upload_session(const UploadJob& job) {
  // The fields reach the session's final answer, which then names the new
  // file's digest.
  const UploadTarget target = upload_target(job, "resumable");
  const std::string metadata = upload_request_metadata(job);
  DriveAttempt<NewSession> attempt = [&](const std::string& token,
                                         std::stop_token stop) -> DriveResult<NewSession> {
    RequestBuild build = [&](bool) -> Result<http::Request> {
      // The builder checks the MIME type on each attempt, before it becomes the
      // X-Upload-Content-Type header.
      if (!is_plain_header_text(job.mime_type)) return fail(mime_type_error());
      http::Request request(target.method, target.url);
      request.header("Authorization", "Bearer " + token);
      request.header("X-Upload-Content-Type", job.mime_type);
      request.header("X-Upload-Content-Length", std::to_string(job.size));
      request.header("Content-Type", "application/json");
      request.body(metadata);
      request.stop_token(stop);
      return request;
    };
    auto response = fetch_with_h3_fallback(job.drive, 0, job.http3(), build);
    if (!response) return std::unexpected(DriveFailure(std::move(response.error())));
    if (!response->head.is_success()) return std::unexpected(parse_drive_error(*response));
    auto location = response->head.headers.get("Location");
    std::optional<std::string> uri;
    // The session URI is taken only when it is on the upload base's host, port and scheme;
    // otherwise the Location is not used.
    if (location) uri = accept_session_uri(*location, job.drive.upload_base);
    if (!uri)
      return std::unexpected(DriveFailure(AppError::drive_api(500, std::string(kNoLocationText))));
    return NewSession{std::move(*uri), std::string(protocol_label(response->head.protocol))};
  };
  RateLimitWait rate_wait(job.ctx);
  // send_with_retry calls the attempt again as it decides, each time with the token it passes in.
  auto session = send_with_retry<NewSession>(job.drive, attempt, job.stop(), rate_wait.note());
  // Once a stop was requested, the stop error replaces whatever failure the request gave.
  if (!session && job.stopped()) return fail(job.stop_error());
  return session;
}

Result<DriveAnswer> finish_empty_upload(const UploadJob& job, const std::string& session_uri) {
  // The token is ignored: the session URI alone names the session.
  DriveAttempt<DriveAnswer> attempt = [&](const std::string&,
                                          std::stop_token stop) -> DriveResult<DriveAnswer> {
    RequestBuild build = [&](bool) -> Result<http::Request> {
      if (!is_plain_header_text(job.mime_type)) return fail(mime_type_error());
      // A PUT with no body completes a zero-byte upload.
      http::Request request = http::Request::put(session_uri);
      request.header("Content-Type", job.mime_type);
      request.stop_token(stop);
      return request;
    };
    auto response = fetch_with_h3_fallback(job.drive, 0, job.http3(), build);
    if (!response) return std::unexpected(DriveFailure(std::move(response.error())));
    const int status = response->head.status;
    // Only 200 or 201 finishes the file; any other status, 308 included, goes through
    // parse_drive_error.
    if (status != 200 && status != 201) return std::unexpected(parse_drive_error(*response));
    auto wire = read_drive_file_wire(response->body);
    if (!wire) return std::unexpected(DriveFailure(decode_error(kSessionLabel, wire.error())));
    return DriveAnswer{wire->id, std::string(protocol_label(response->head.protocol)),
                       wire->md5Checksum};
  };
  RateLimitWait rate_wait(job.ctx);
  auto answer = send_with_retry<DriveAnswer>(job.drive, attempt, job.stop(), rate_wait.note());
  if (!answer && job.stopped()) return fail(job.stop_error());
  return answer;
}

Status run_resumable_upload(UploadJob& job) {
  WorkerContext& ctx = job.ctx;
  std::optional<std::string> session_uri;
  std::uint64_t offset = 0;
  std::string label;

  // A stored session is asked how much it holds before any new session is opened.
  if (job.stored_session) {
    auto queried = query_session_offset(job, *job.stored_session);
    if (!queried) {
      // A query that fails returns its error; it does not fall back to a new session.
      if (job.stopped()) return fail(job.stop_error());
      return fail(std::move(queried.error()));
    }
    SessionState state = std::move(*queried);
    switch (state.kind) {
      case SessionState::Kind::Complete:
        return complete_upload(job, Finish::StoredSessionComplete,
                               DriveAnswer{*state.file_id, state.label, state.md5});
      case SessionState::Kind::Gone:
        break;  // a new session from offset 0 replaces it
      case SessionState::Kind::Offset:
        session_uri = job.stored_session;
        // The offset Drive reports, never the task's own count.
        offset = std::min(state.offset, job.size);
        // The label comes from the setting, not from the query's answer.
        label = std::string(job.switch_label());
        break;
    }
  }
  if (!session_uri) {
    // The generated id is made sure before the start, so that the create carries it.
    TV_CHECK(ensure_new_file_id(job));
    auto started = start_upload_session(job);
    // An id refused as in use is settled: the file found either completes the task, or the job
    // becomes a revision of it and the start is tried one more time.
    if (!started && is_generated_id_in_use(job, started.error())) {
      auto settled = TV_TRY(settle_used_id(job, std::string(job.switch_label())));
      if (settled) return complete_upload(job, Finish::Settled, *settled);
      started = start_upload_session(job);  // now a revision of the task's own file
    }
    // TV_TRY returns the failure of the last start tried.
    NewSession session = TV_TRY(std::move(started));
    session_uri = std::move(session.uri);
    label = std::move(session.label);
    offset = 0;
  }

  const std::uint64_t first_chunk = first_chunk_size(ctx.settings.uploadChunkMb);
  {
    // Under the task's lock, the session and the progress fields are written and announced before
    // any byte is sent.
    std::lock_guard lock(ctx.task->mutex);
    TransferTask& task = ctx.task->task;
    task.status = TransferStatus::Running;
    task.totalBytes = job.size;
    task.transferredBytes = offset;
    // The stamp stored with the URI makes a later run reuse this session only for the same local
    // file.
    task.resumableUri = stored_session(*session_uri, job.source);
    task.protocol = label;
    task.chunkSizeBytes = first_chunk;
    task.activeStreams = 1;
    task.updatedAt = job.now_ms();
    TV_CHECK(store_and_announce(*ctx.task, ctx.db, *ctx.events));
  }

  // A zero-byte file skips the chunk loop; the stop check comes first, so no final request goes
  // out after a stop.
  if (job.size == 0) {
    if (job.stopped()) return fail(job.stop_error());
    DriveAnswer answer = TV_TRY(finish_empty_upload(job, *session_uri));
    return complete_upload(job, Finish::EmptyFile, answer);
  }
  // A new session starts the chunk loop at 0; a reused one starts at the offset Drive reported.
  return run_chunk_loop(job, ChunkLoopStart{*session_uri, offset, first_chunk});
}

}  // namespace tessavon::upload
