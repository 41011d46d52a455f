// One stream of a media download: ranged GETs of the segments it takes from
// the shared queue, written into the partial file at their own offsets.
//
// A segment's row follows every 1 MiB block written, so a killed process
// loses at most that much per stream; the shared table, the byte counter and
// (every 180 ms at most) the task follow every block as well. A slow body
// writes and saves what it holds once 250 ms have passed since its last save
// or the task's last event is 180 ms old, also while the server sends nothing
// (the client's tick), so neither the row nor the task lags the bytes
// received for long. A body that ends early puts the segment
// back at the end of the queue with its progress, so a faster stream picks
// it up; so does a body that breaks off. Three bodies in a row that bring no
// byte, or that end by the stall limit whatever they brought, end the
// stream: a server that drips a few bytes per request and then stalls would
// otherwise keep the task running for days.

#include <algorithm>
#include <charconv>
#include <span>

#include <fmt/format.h>

#include "base/boot_id.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/transfer_lane.hpp"
#include "engine/download/download_checkpoint.hpp"
#include "engine/download/download_job.hpp"
#include "engine/download/downloader.hpp"
#include "engine/rate_limit_wait.hpp"
#include "engine/throttle.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

namespace {

std::uint64_t segment_length(const TransferSegment& s) {
  return s.end - s.start + 1;
}

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "bytes first-last/total" with a known total.
std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return std::nullopt;
  auto first = parse_u64(value.substr(0, dash));
  auto last = parse_u64(value.substr(dash + 1, slash - dash - 1));
  auto total = parse_u64(value.substr(slash + 1));
  if (!first || !last || !total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

// What one accepted or refused answer to a segment request came to.
struct SegmentAnswer {
  bool accepted = false;
  int status = 0;
  std::string error_body;           // of a status other than 200 and 206
  std::optional<AppError> refused;  // a 200 or 206 that does not fit the request
  bool whole_file = false;          // refused: a 200 to a range of one segment of several
  std::optional<HttpError> broken;  // the body failed after the head
  std::optional<AppError> write_error;
  bool stopped = false;
  bool abandoned = false;  // the body went past the segment's end
};

AppError range_refusal(const std::string& url, const std::string& cause) {
  return AppError::http(HttpError{
      HttpErrorKind::Decode, fmt::format("unusable range answer from {}: {}", url, cause), {}});
}

// The body of one segment request: bytes gathered into blocks of 1 MiB and
// written at the segment's position. The block is the stream's own and
// serves all its segments, so a stream allocates it once.
class SegmentBody {
 public:
  SegmentBody(DownloadShared& shared, const WorkerContext& ctx, const DownloadValues& values,
              TransferSegment& segment, std::string& block)
      : shared_(shared), ctx_(ctx), values_(values), segment_(segment), buffer_(block) {}

  // A new answer: the position follows what is on disk for the segment.
  void restart() {
    position_ = segment_.start + segment_.downloaded;
    skip_ = 0;
    buffer_.clear();
    buffer_.reserve(kWriteBlockBytes);
    last_save_ = ctx_.clock->now();
  }

  // The answer carries the file from byte 0: the bytes before the position
  // are on disk already and are passed over.
  void skip_to_position() { skip_ = position_; }

  // One piece of the body; false ends the transfer (answer says why).
  bool take(std::span<const char> piece, SegmentAnswer& answer) {
    // Time passed with nothing new: a body the server holds still gets what
    // it has on disk and in the row, so neither lags while it waits.
    if (piece.empty()) return !slow_body_due() || write_and_save(answer);
    if (!throttle_wait(*ctx_.throttle, piece.size(), shared_.stop)) {
      answer.stopped = true;
      return false;
    }
    if (skip_ > 0) {
      const auto passed = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, piece.size()));
      skip_ -= passed;
      piece = piece.subspan(passed);
      if (piece.empty()) return true;
    }
    const std::uint64_t end = segment_.end + 1;
    const std::uint64_t at = position_ + buffer_.size();
    const std::uint64_t room = end > at ? end - at : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), room));
    if (n == 0) {
      answer.abandoned = true;
      return false;
    }
    // Fill the block only up to its reserved size and write it before taking
    // the rest of the piece: appending past the reservation would double the
    // buffer, and it keeps that capacity for the rest of the stream.
    std::span<const char> rest = piece.first(n);
    while (!rest.empty()) {
      const std::size_t take = std::min(rest.size(), kWriteBlockBytes - buffer_.size());
      buffer_.append(rest.data(), take);
      rest = rest.subspan(take);
      if (buffer_.size() < kWriteBlockBytes) break;
      if (!write_and_save(answer)) return false;
      if (!shared_.hash_gate.pass(segment_.index, shared_.stop)) {
        answer.stopped = true;
        return false;
      }
    }
    // A slow body: what it holds is written and saved now rather than when
    // the block fills.
    if (slow_body_due()) return write_and_save(answer);
    return true;
  }

  // Writes what is buffered (the end of a body) and reports it like a
  // block; the caller saves the row.
  Status flush() {
    if (buffer_.empty()) return {};
    TV_CHECK(write_block());
    report();
    return {};
  }

  std::uint64_t written() const { return written_; }

 private:
  Status write_block() {
    if (buffer_.empty()) return {};
    TV_CHECK(shared_.part_file->write_at(buffer_, position_));
    const std::uint64_t w = buffer_.size();
    // The block is final: its way to the disk starts now, so the sync at the
    // end of the download waits only for the last blocks, not for the whole
    // file (0.4-0.5 s per GiB here, after the last byte).
    shared_.part_file->start_writeback(position_, w);
    buffer_.clear();
    position_ += w;
    written_ += w;
    segment_.downloaded += w;
    shared_.downloaded.fetch_add(w);
    std::lock_guard lock(shared_.speed_mutex);
    add_pending_bytes(shared_.speed, w);
    sample_speed(shared_.speed, ctx_.clock->now());
    speed_ = shared_.speed.speed;
    return {};
  }

  bool write_and_save(SegmentAnswer& answer) {
    auto done = write_block();
    if (done) done = after_block();
    if (!done) answer.write_error = std::move(done.error());
    return done.has_value();
  }

  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(ctx_.clock->unix_millis(), 0));
  }

  // Whether what the body holds is to be written before its block fills.
  bool slow_body_due() const {
    return !buffer_.empty() &&
           (ctx_.clock->now() - last_save_ >= kSegmentSaveInterval || report_due());
  }

  // Whether the download's last event is at least the event spacing old.
  bool report_due() const {
    const std::uint64_t now = now_ms();
    const std::uint64_t last = shared_.last_emit_ms.load();
    return now >= last && now - last >= kProgressEventSpacingMs;
  }

  // The row, then the table entry and the task.
  Status after_block() {
    if (shared_.checkpoints)
      TV_CHECK(update_chunk_progress(ctx_.db, ctx_.task_id, segment_, current_boot_id()));
    last_save_ = ctx_.clock->now();
    report();
    return {};
  }

  // The table entry and, every 180 ms at most, the task and its event.
  void report() {
    std::lock_guard table_lock(shared_.segments_mutex);
    for (auto& entry : shared_.segments)
      if (entry.index == segment_.index) entry.downloaded = segment_.downloaded;
    shared_.hash_gate.prefix(shared_.prefix_cursor.advance(shared_.segments));
    shared_.segments_changed.notify_all();

    const std::uint64_t now = now_ms();
    const std::uint64_t last = shared_.last_emit_ms.load();
    if (now < last || now - last < kProgressEventSpacingMs) return;
    shared_.last_emit_ms.store(now);
    std::unique_lock task_lock(ctx_.task->mutex, std::try_to_lock);
    if (!task_lock.owns_lock() || ctx_.task->removed) return;  // a busy task costs an event
    TransferTask& task = ctx_.task->task;
    // Every stream's bytes, not only this body's: a body that wrote little
    // must not show the task going back.
    task.transferredBytes = std::min(shared_.downloaded.load(), values_.total);
    task.speedBps = speed_;
    {
      std::lock_guard speed_lock(shared_.speed_mutex);
      task.etaSeconds = eta_seconds(values_.total - task.transferredBytes, shared_.speed.speed);
    }
    {
      std::lock_guard protocol_lock(shared_.protocol_mutex);
      task.protocol = shared_.protocol;
    }
    task.segments = shared_.segments;
    task.updatedAt = static_cast<std::int64_t>(now);
    emit_transfer_update(*ctx_.events, task);
  }

  DownloadShared& shared_;
  const WorkerContext& ctx_;
  const DownloadValues& values_;
  TransferSegment& segment_;
  std::uint64_t position_ = 0;
  std::uint64_t skip_ = 0;
  Clock::Instant last_save_{};
  std::string& buffer_;
  std::uint64_t written_ = 0;
  double speed_ = 0.0;
};

// One send of a segment request on one client of the lane.
Result<SegmentAnswer> send_segment(const http::HttpClient& client, const std::string& url,
                                   const std::string& token, DownloadShared& shared,
                                   const DownloadValues& values, TransferSegment& segment,
                                   SegmentBody& body) {
  body.restart();
  const std::uint64_t first = segment.start + segment.downloaded;
  SegmentAnswer answer;
  http::HeadCallback on_head = [&](const http::ResponseHead& head) {
    answer.status = head.status;
    if (head.status != 200 && head.status != 206) return true;  // Drive's error body follows
    // HTTP lets a server send the whole file instead of a range. With one
    // segment over the whole file that is the same bytes, taken from where
    // the disk stops; several segments fall back to that one (run_download).
    const bool whole_answer = head.status == 200 && first != 0;
    if (whole_answer && (segment.start != 0 || segment.end + 1 != values.total)) {
      answer.whole_file = true;
      answer.refused =
          range_refusal(url, *range_answer_problem(head, first, segment.end, values.total));
      return false;
    }
    if (whole_answer) {
      body.skip_to_position();
    } else if (auto problem = range_answer_problem(head, first, segment.end, values.total)) {
      answer.refused = range_refusal(url, *problem);
      return false;
    }
    answer.accepted = true;
    std::lock_guard lock(shared.protocol_mutex);
    shared.protocol = std::string(protocol_label(head.protocol));
    return true;
  };
  http::BodySink sink = [&](std::span<const char> piece) {
    if (!answer.accepted) {
      const std::size_t room =
          kErrorBodyLimit - std::min(kErrorBodyLimit, answer.error_body.size());
      answer.error_body.append(piece.data(), std::min(room, piece.size()));
      return true;
    }
    return body.take(piece, answer);
  };
  auto request = build_range_request(url, token, std::pair{first, segment.end}, shared.stop);
  apply_stall_limit(request, *shared.drive);
  add_resource_key(request, values);
  auto head = client.send(request, sink, on_head);
  if (answer.refused) return answer;
  if (!answer.accepted) {
    // A failure before a usable head may go to HTTP/2 (connect, time-out).
    if (!head) return fail(AppError::http(std::move(head.error())));
    return answer;
  }
  if (!head && !answer.stopped && !answer.abandoned && !answer.write_error) {
    if (http::was_cancelled(head.error()))
      answer.stopped = true;
    else
      answer.broken = std::move(head.error());
  }
  return answer;
}

// The request procedure for one segment; the answer once a head was taken.
Result<SegmentAnswer> fetch_segment(DownloadShared& shared, const WorkerContext& ctx,
                                    const DownloadValues& values, std::uint64_t lane,
                                    TransferSegment& segment, SegmentBody& body) {
  const DriveClient& drive = *ctx.drive;
  const std::string url = media_url(drive, values.file_id);
  DriveAttempt<SegmentAnswer> attempt = [&](const std::string& token,
                                            std::stop_token) -> DriveResult<SegmentAnswer> {
    LaneSend<SegmentAnswer> send = [&](const http::HttpClient& client, bool) {
      return send_segment(client, url, token, shared, values, segment, body);
    };
    auto answer = send_with_h3_fallback<SegmentAnswer>(drive, lane, shared.http3, send);
    if (!answer) return std::unexpected(DriveFailure(std::move(answer.error())));
    if (answer->whole_file) shared.whole_file_answer.store(true);
    if (answer->refused) return std::unexpected(DriveFailure(std::move(*answer->refused)));
    if (!answer->accepted)
      return std::unexpected(
          drive_error_from_body(static_cast<std::uint16_t>(answer->status), answer->error_body));
    return std::move(*answer);
  };
  RateLimitWait rate_wait(ctx);
  return send_with_retry<SegmentAnswer>(drive, attempt, shared.stop, rate_wait.note());
}

Status save_segment(const WorkerContext& ctx, DownloadShared& shared,
                    const TransferSegment& segment, bool replace_entry) {
  TV_CHECK(update_chunk_progress(ctx.db, ctx.task_id, segment, current_boot_id()));
  std::lock_guard lock(shared.segments_mutex);
  for (auto& entry : shared.segments) {
    if (entry.index != segment.index) continue;
    if (replace_entry)
      entry = segment;
    else
      entry.downloaded = segment.downloaded;
  }
  shared.segments_changed.notify_all();
  return {};
}

}  // namespace

std::string media_url(const DriveClient& drive, const std::string& file_id) {
  return fmt::format("{}/files/{}?alt=media&supportsAllDrives=true", drive.api_base, file_id);
}

http::Request build_range_request(const std::string& url, const std::string& token,
                                  std::optional<std::pair<std::uint64_t, std::uint64_t>> range,
                                  std::stop_token stop) {
  auto request = http::Request::get(url);
  request.header("Authorization", "Bearer " + token);
  if (range) request.header("Range", fmt::format("bytes={}-{}", range->first, range->second));
  request.stop_token(std::move(stop));
  // What the connection holds unread is lost when the process dies, and
  // fetched again after a restart.
  request.bound_receive_queue(true);
  return request;
}

std::optional<std::string> range_answer_problem(const http::ResponseHead& head, std::uint64_t first,
                                                std::uint64_t last, std::uint64_t total) {
  if (head.status == 200) {
    if (first == 0) return std::nullopt;
    return fmt::format("asked for bytes {}-{} and got the whole file (200)", first, last);
  }
  const auto value = head.headers.get("Content-Range");
  const auto range = value ? parse_content_range(*value) : std::nullopt;
  if (!range)
    return fmt::format("asked for bytes {}-{} and got 206 with Content-Range \"{}\"", first, last,
                       value.value_or(""));
  if (range->first != first || range->total != total || range->last < range->first ||
      range->last >= total)
    return fmt::format("asked for bytes {}-{} of {} and got bytes {}-{} of {}", first, last, total,
                       range->first, range->last, range->total);
  return std::nullopt;
}

Status run_chunk_worker(DownloadShared& shared, const WorkerContext& ctx,
                        const DownloadValues& values) {
  const std::uint64_t lane = take_lane(ctx.drive->clients);
  const HashGate::Stream at_gate(shared.hash_gate);
  unsigned empty_bodies = 0;
  std::string block;
  while (!shared.stop.stop_requested()) {
    auto taken = shared.take_pending();
    if (!taken) return {};
    TransferSegment segment = *taken;

    // Its last body ended complete just as the stop came: only the flag is due.
    if (segment.downloaded >= segment_length(segment)) {
      segment.completed = true;
      TV_CHECK(update_chunk_progress(ctx.db, ctx.task_id, segment, current_boot_id()));
      continue;
    }

    SegmentBody body(shared, ctx, values, segment, block);
    auto answer = fetch_segment(shared, ctx, values, lane, segment, body);
    if (!answer && shared.whole_file_answer.load()) return fail(std::move(answer.error()));
    if (!answer) {
      if (shared.stop.stop_requested() && answer.error().is(AppError::Kind::Cancelled)) return {};
      return fail(std::move(answer.error()));
    }
    if (answer->write_error) return fail(std::move(*answer->write_error));
    TV_CHECK(body.flush());

    if (answer->stopped || shared.stop.stop_requested()) {
      TV_CHECK(save_segment(ctx, shared, segment, false));
      return {};
    }
    if (segment.downloaded >= segment_length(segment)) {
      segment.completed = true;
      TV_CHECK(save_segment(ctx, shared, segment, true));
      empty_bodies = 0;
      continue;
    }
    // The body ended early or broke off (a cut connection, a stall that
    // timed out): what arrived is on disk and in the row, and the rest of
    // the segment goes back to the queue, so a faster stream may pick it up
    // and a retry asks only for the rest. Bodies that bring nothing count
    // towards giving up, and so does a body the stall limit ended, however
    // much it brought first.
    TV_CHECK(save_segment(ctx, shared, segment, false));
    const bool stalled = answer->broken && answer->broken->kind == HttpErrorKind::Timeout;
    if (body.written() > 0 && !stalled) {
      empty_bodies = 0;
    } else if (++empty_bodies >= kMaxEmptyBodies) {
      if (answer->broken) return fail(AppError::http(std::move(*answer->broken)));
      return fail(AppError::http(
          HttpError{HttpErrorKind::Body,
                    fmt::format("the server answered {} bodies in a row without data for {}",
                                empty_bodies, media_url(*ctx.drive, values.file_id)),
                    {}}));
    }
    shared.put_back(segment);
  }
  return {};
}

}  // namespace tessavon
