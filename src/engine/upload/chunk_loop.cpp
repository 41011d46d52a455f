// The bytes of a resumable session: one PUT per chunk from the offset Drive
// holds to the end. After every chunk the chunk size follows its duration,
// and the task and its row record the offset Drive accepted.
//
// Drive's word decides the offset: after a 308 the next chunk starts where
// Drive's Range ends (at 0 without one), so bytes Drive did not keep are
// sent again and bytes it kept are not. Progress counts against the highest
// offset Drive has ever confirmed: chunks that take it no further several
// times in a row fail the task rather than loop, also when Drive's Range
// alternately moves on and falls back.
//
// The source is checked before every chunk and once more before the upload
// completes: a file rewritten in place meanwhile fails the task instead of
// leaving a mix of two versions on Drive as a finished upload. The upload
// is done only when Drive answers with the file's record: when the offset
// reaches the end without it, the session is asked for its final answer.
#include <chrono>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/transfer_lane.hpp"
#include "engine/progress.hpp"
#include "engine/rate_limit_wait.hpp"
#include "engine/upload/upload_bodies.hpp"
#include "engine/upload/upload_job.hpp"
#include "http_client/http_error.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon::upload {

namespace {

constexpr const char* kSessionLabel = "the resumable upload session";

struct ChunkAnswer {
  std::optional<std::string> file_id;  // 200/201: done
  std::uint64_t next = 0;              // 308: the end of Drive's Range, 0 without one
  std::string label;
  std::optional<std::string> md5;  // 200/201: Drive's digest of the file, when given
};

struct TimedResponse {
  http::Response response;
  bool slow_h3 = false;
};

double seconds_since(Clock& clock, Clock::Instant start) {
  return std::chrono::duration<double>(clock.now() - start).count();
}

AppError no_progress_error(const std::string& task_id, std::uint64_t offset, std::uint64_t size) {
  return AppError::drive_api(
      500, fmt::format("Google Drive không nhận thêm dữ liệu của upload {} tại {}/{} bytes",
                       task_id, offset, size));
}

class ChunkLoop {
 public:
  ChunkLoop(UploadJob& job, const ChunkLoopStart& start)
      : job_(job),
        ctx_(job.ctx),
        uri_(start.session_uri),
        offset_(start.offset),
        chunk_size_(start.chunk_size),
        highest_confirmed_(start.offset),
        meter_(std::make_shared<ProgressMeter>(job.ctx.clock->now())) {}

  Status run() {
    // Bytes Drive holds from an earlier run count as sent: they are hashed
    // from the file (whose stamp matched the session's) before the rest.
    if (auto caught_up = job_.sent.catch_up(*job_.file, offset_, job_.stop()); !caught_up) {
      if (job_.stopped()) return fail(job_.stop_error());
      return caught_up;
    }
    for (;;) {
      while (offset_ < job_.size) TV_CHECK(send_next_chunk());
      if (file_id_) break;
      TV_CHECK(ask_for_final_answer());
      if (file_id_) break;
    }
    if (job_.stopped()) return fail(job_.stop_error());
    {
      std::lock_guard lock(ctx_.task->mutex);
      const TransferTask& task = ctx_.task->task;
      if (!file_id_ && task.transferredBytes < job_.size)
        return fail(early_end_error(task.id, task.transferredBytes, job_.size));
    }
    TV_CHECK(job_.file->check_unchanged());
    return complete_upload(job_, Finish::ChunkLoop, std::nullopt);
  }

 private:
  Status send_next_chunk() {
    if (job_.stopped()) return fail(job_.stop_error());
    TV_CHECK(job_.file->check_unchanged());
    const std::uint64_t length = std::min(chunk_size_, job_.size - offset_);
    ProgressReporter reporter =
        chunk_progress_reporter(meter_, ctx_.task, ctx_.events, ctx_.clock, offset_, job_.size);
    // A chunk may take minutes: the row follows what Drive has taken, so a
    // start after a kill shows that much rather than the chunk's start.
    reporter.keep_in(ctx_.db);
    const auto started = ctx_.clock->now();
    const std::string range =
        fmt::format("bytes {}-{}/{}", offset_, offset_ + length - 1, job_.size);

    DriveAttempt<ChunkAnswer> attempt = [&](const std::string&,
                                            std::stop_token stop) -> DriveResult<ChunkAnswer> {
      reporter(0);
      LaneSend<TimedResponse> send = [&](const http::HttpClient& client,
                                         bool via_http3) -> Result<TimedResponse> {
        reporter(0);
        if (!is_plain_header_text(job_.mime_type)) {
          return fail(AppError::http(
              http::builder_error("invalid header", "the MIME type is not plain header text")));
        }
        http::Request request = http::Request::put(uri_);
        request.header("Content-Type", job_.mime_type);
        request.header("Content-Range", range);
        request.stop_token(stop);
        attach_file_body(request, job_.file, offset_, length, ctx_.throttle, stop, reporter,
                         &job_.sent);
        apply_stall_limit(request, job_.drive);
        const auto sent_at = ctx_.clock->now();
        auto response = client.fetch(request);
        if (!response) return fail(AppError::http(std::move(response.error())));
        const double elapsed = seconds_since(*ctx_.clock, sent_at);
        const bool slow = via_http3 && response->head.protocol == http::Protocol::Http3 &&
                          is_slow_h3_chunk(length, elapsed);
        if (slow) {
          log_warn(kDriveLogTarget,
                   "HTTP/3 QUIC upload chậm ({:.2f} MiB/s), tự động chuyển các chunk tiếp theo "
                   "sang HTTP/2",
                   static_cast<double>(length) / elapsed / 1'048'576.0);
          job_.drive.clients.http3_usable->store(false);
        }
        return TimedResponse{std::move(*response), slow};
      };
      auto sent = send_with_h3_fallback(job_.drive, job_.lane, job_.http3(), send);
      if (!sent) return std::unexpected(DriveFailure(std::move(sent.error())));
      const http::Response& response = sent->response;
      const int status = response.head.status;
      std::string label(protocol_label(response.head.protocol));
      if (status == 200 || status == 201) {
        auto wire = read_drive_file_wire(response.body);
        if (!wire) return std::unexpected(DriveFailure(decode_error(kSessionLabel, wire.error())));
        return ChunkAnswer{wire->id, 0, std::move(label), wire->md5Checksum};
      }
      if (status == 308) {
        auto value = response.head.headers.get("Range");
        std::optional<std::string_view> usable;
        if (value && is_plain_header_text(*value)) usable = value;
        return ChunkAnswer{std::nullopt, parse_range_end(usable), std::move(label), std::nullopt};
      }
      return std::unexpected(parse_drive_error(response));
    };

    RateLimitWait rate_wait(ctx_);
    auto answer = send_with_retry<ChunkAnswer>(job_.drive, attempt, job_.stop(), rate_wait.note());
    if (!answer) {
      if (job_.stopped()) {
        // Stopped (paused, or the program ends): the row keeps what the
        // server had taken, which the next start shows while it holds.
        show_taken(reporter.latest());
        return fail(job_.stop_error());
      }
      // The refused chunk's bytes are not on Drive: the task shows (and its
      // row keeps) the offset Drive last confirmed, not what was sent.
      show_confirmed_offset();
      return fail(std::move(answer.error()));
    }
    chunk_size_ = adapt_chunk_size(chunk_size_, seconds_since(*ctx_.clock, started),
                                   ctx_.settings.adaptiveChunking);
    if (answer->file_id) {
      job_.drive_md5 = answer->md5;
      return record_done(*answer->file_id, answer->label);
    }
    // Never past what Drive says it holds, nor past what was sent.
    return record_offset(std::min(answer->next, offset_ + length), answer->label);
  }

  // The offset reached the end without Drive's final answer: the session's
  // status tells whether Drive has the file (and gives its record) or which
  // bytes it still lacks.
  Status ask_for_final_answer() {
    if (job_.stopped()) return fail(job_.stop_error());
    auto state = query_session_offset(job_, uri_);
    if (!state) {
      if (job_.stopped()) return fail(job_.stop_error());
      return fail(std::move(state.error()));
    }
    switch (state->kind) {
      case SessionState::Kind::Complete:
        job_.drive_md5 = state->md5;
        return record_done(*state->file_id, state->label);
      case SessionState::Kind::Gone:
        return fail(early_end_error(ctx_.task_id, offset_, job_.size));
      case SessionState::Kind::Offset:
        if (state->offset >= job_.size)
          return fail(early_end_error(ctx_.task_id, offset_, job_.size));
        return record_offset(state->offset, state->label);
    }
    return {};
  }

  Status record_offset(std::uint64_t next, const std::string& label) {
    next = std::min(next, job_.size);
    // Against the highest offset ever confirmed, not the last one: a Range
    // that falls back and moves on again is no progress.
    if (next > highest_confirmed_) {
      highest_confirmed_ = next;
      without_progress_ = 0;
    } else if (++without_progress_ >= kMaxChunksWithoutProgress) {
      return fail(no_progress_error(ctx_.task_id, next, job_.size));
    }
    offset_ = next;
    double speed = 0;
    {
      std::lock_guard meter_lock(meter_->mutex);
      speed = tick_speed_meter(meter_->meter, ctx_.clock->now());
    }
    std::lock_guard lock(ctx_.task->mutex);
    TransferTask& task = ctx_.task->task;
    task.transferredBytes = offset_;
    task.speedBps = speed;
    task.etaSeconds = eta_seconds(job_.size - offset_, speed);
    task.protocol = label;
    task.chunkSizeBytes = chunk_size_;
    task.updatedAt = job_.now_ms();
    return store_and_announce(*ctx_.task, ctx_.db, *ctx_.events);
  }

  void show_taken(std::uint64_t taken) {
    std::lock_guard lock(ctx_.task->mutex);
    TransferTask& task = ctx_.task->task;
    task.transferredBytes = std::max(task.transferredBytes, std::min(taken, job_.size));
  }

  void show_confirmed_offset() {
    std::lock_guard lock(ctx_.task->mutex);
    ctx_.task->task.transferredBytes = offset_;
  }

  Status record_done(const std::string& file_id, const std::string& label) {
    {
      std::lock_guard meter_lock(meter_->mutex);
      tick_speed_meter(meter_->meter, ctx_.clock->now());
    }
    file_id_ = file_id;
    offset_ = job_.size;
    std::lock_guard lock(ctx_.task->mutex);
    if (ctx_.task->removed) return {};
    TransferTask& task = ctx_.task->task;
    task.driveFileId = file_id;
    task.protocol = label;
    task.transferredBytes = job_.size;
    task.chunkSizeBytes = chunk_size_;
    task.updatedAt = job_.now_ms();
    // The completion announces the task right after.
    return upsert_transfer(ctx_.db, task);
  }

  UploadJob& job_;
  WorkerContext& ctx_;
  const std::string uri_;
  std::uint64_t offset_;
  std::uint64_t chunk_size_;
  std::uint64_t highest_confirmed_;
  std::shared_ptr<ProgressMeter> meter_;
  std::optional<std::string> file_id_;
  int without_progress_ = 0;
};

}  // namespace

Status run_chunk_loop(UploadJob& job, const ChunkLoopStart& start) {
  return ChunkLoop(job, start).run();
}

}  // namespace tessavon::upload
