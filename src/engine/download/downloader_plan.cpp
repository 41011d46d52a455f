// The download job up to the moment its streams have ended: the task's
// values, the size, the segment plan (stored, or made anew), the partial
// file, the streams themselves, and the outcome of their run.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <exception>
#include <numeric>
#include <thread>

#include <fmt/format.h>

#include "base/boot_id.hpp"
#include "base/logging.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_error.hpp"
#include "drive_api/drive_ids.hpp"
#include "drive_api/drive_time.hpp"
#include "drive_api/metadata.hpp"
#include "engine/download/download_checkpoint.hpp"
#include "engine/download/download_hasher.hpp"
#include "engine/download/download_job.hpp"
#include "engine/download/downloader.hpp"
#include "store/export_formats.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon {

std::vector<TransferSegment> plan_download_chunks(std::uint64_t total, std::uint8_t streams) {
  std::vector<TransferSegment> plan;
  if (total == 0) return plan;
  if (total < kMinSegmentBytes || streams < 2) {
    plan.push_back(TransferSegment{0, 0, total - 1, 0, false});
    return plan;
  }
  const std::uint64_t length =
      std::max(std::clamp<std::uint64_t>(total / (std::uint64_t{streams} * 4), kMinSegmentBytes,
                                         kMaxSegmentBytes),
               total / kMaxSegments + (total % kMaxSegments != 0 ? 1 : 0));
  for (std::uint64_t start = 0, index = 0; start < total; ++index) {
    const std::uint64_t end = std::min(start + length - 1, total - 1);
    plan.push_back(TransferSegment{index, start, end, 0, false});
    start = end + 1;
  }
  return plan;
}

std::vector<TransferSegment> collect_pending_segments(
    const std::vector<TransferSegment>& segments) {
  std::vector<TransferSegment> pending;
  for (const auto& s : segments)
    if (!s.completed) pending.push_back(s);
  return pending;
}

bool is_resumable_plan(const std::vector<TransferSegment>& segments, std::uint64_t total) {
  if (segments.empty() || total == 0 || segments.size() > kMaxSegments) return false;
  std::uint64_t next = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (s.index != i || s.start != next || s.end < s.start || s.end >= total) return false;
    const std::uint64_t length = s.end - s.start + 1;
    if (s.downloaded > length || (s.completed && s.downloaded != length)) return false;
    next = s.end + 1;
  }
  return next == total;
}

std::uint8_t download_stream_count(std::uint64_t total, std::uint8_t streams,
                                   std::size_t segments) {
  if (total < kMinSegmentBytes) return 1;
  const std::uint64_t by_size = (total + kBytesPerStream - 1) / kBytesPerStream;
  const std::size_t n =
      std::min<std::size_t>({std::size_t{streams}, segments, static_cast<std::size_t>(by_size)});
  return static_cast<std::uint8_t>(std::max<std::size_t>(n, 1));
}

DownloadShared::DownloadShared(std::vector<TransferSegment> plan, std::shared_ptr<PartialFile> file,
                               std::stop_token stop_token, Clock::Instant now, bool use_http3)
    : segments(std::move(plan)),
      speed(SpeedMeter::started_at(now)),
      protocol(use_http3 ? "H3/QUIC" : "H2"),
      part_file(std::move(file)),
      stop(std::move(stop_token)),
      http3(use_http3) {
  for (const auto& s : collect_pending_segments(segments)) pending.push_back(s);
  std::uint64_t sum = 0;
  for (const auto& s : segments) sum += s.downloaded;
  downloaded.store(sum);
}

std::optional<TransferSegment> DownloadShared::take_pending() {
  std::lock_guard lock(pending_mutex);
  if (pending.empty()) return std::nullopt;
  TransferSegment s = pending.front();
  pending.pop_front();
  return s;
}

void DownloadShared::put_back(const TransferSegment& segment) {
  std::lock_guard lock(pending_mutex);
  pending.push_back(segment);
}

void add_resource_key(http::Request& request, const DownloadValues& values) {
  if (values.resource_key)
    request.header(std::string(kResourceKeysHeader),
                   fmt::format("{}/{}", values.file_id, *values.resource_key));
}

std::vector<TransferSegment> DownloadShared::segments_copy() {
  std::lock_guard lock(segments_mutex);
  return segments;
}

namespace {

// A size no Drive file can have (from a hand-edited row or a lying server)
// would plan an absurd number of segments and pre-size a huge file.
Status check_stated_size(std::uint64_t size) {
  if (size <= kMaxDriveFileBytes) return {};
  return fail(AppError::invalid_input(
      fmt::format("Kích thước tệp vượt quá giới hạn của Google Drive: {} bytes", size)));
}

// Step 1: running, announced (no row), and the values the job keeps.
Result<DownloadValues> start_download(WorkerContext& ctx) {
  std::lock_guard lock(ctx.task->mutex);
  TransferTask& task = ctx.task->task;
  task.status = TransferStatus::Running;
  task.errorMessage.reset();
  task.updatedAt = ctx.clock->unix_millis();
  if (!ctx.task->removed) emit_transfer_update(*ctx.events, task);
  if (!task.driveFileId) return fail(AppError::invalid_input(std::string(kMissingDriveFileIdText)));
  return DownloadValues{*task.driveFileId, task.localPath, task.mimeType, task.md5Checksum,
                        task.totalBytes};
}

// The segments a run goes on from, and whether they are a new plan that
// is still to be stored in place of the old rows.
struct SegmentPlan {
  std::vector<TransferSegment> segments;
  bool is_new = false;
};

// The stored segment rows, as far as this boot may believe them.
Result<std::vector<TransferSegment>> believed_segment_rows(WorkerContext& ctx) {
  auto guard = TV_TRY(lock_db(ctx.db));
  return load_resumable_chunks(guard, ctx.task_id, current_boot_id());
}

// The stored plan when it can be resumed against the partial file; else a
// new one.
SegmentPlan segment_plan(WorkerContext& ctx, const DownloadValues& values,
                         std::vector<TransferSegment> stored) {
  struct stat st {};
  const bool part_exists = ::fstatat(values.folder->dir.get(), values.part_name.c_str(), &st,
                                     AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISREG(st.st_mode);
  if (part_exists && is_resumable_plan(stored, values.total))
    return SegmentPlan{std::move(stored), false};
  return SegmentPlan{plan_download_chunks(values.total, ctx.settings.downloadStreams), true};
}

// The task as running with its plan, stored and announced. A new plan
// replaces the old rows in the same transaction, and before the partial file
// is opened: rows of an earlier plan must never be resumed against a file
// made afresh for this one.
Status store_running(WorkerContext& ctx, const SegmentPlan& plan, std::uint8_t streams) {
  const std::uint64_t done = std::accumulate(
      plan.segments.begin(), plan.segments.end(), std::uint64_t{0},
      [](std::uint64_t sum, const TransferSegment& s) { return sum + s.downloaded; });
  std::lock_guard lock(ctx.task->mutex);
  TransferTask& task = ctx.task->task;
  task.segments = plan.segments;
  task.transferredBytes = done;
  task.activeStreams = streams;
  task.protocol = ctx.settings.enableHttp3 ? "H3/QUIC" : "H2";
  if (ctx.task->removed) return {};
  if (plan.is_new)
    TV_CHECK(save_download_start(ctx.db, task, plan.segments));
  else
    TV_CHECK(upsert_transfer(ctx.db, task));
  emit_transfer_update(*ctx.events, task);
  return {};
}

// Runs the streams on their own threads and joins them in the order they
// were started. The first error stops the others (through the job's own
// stop source, leaving the task's pause flag alone) and is the outcome.
std::optional<AppError> run_streams(WorkerContext& ctx, const DownloadValues& values,
                                    DownloadShared& shared, std::stop_source& streams_stop,
                                    std::uint8_t count) {
  auto run_one = [&]() -> std::optional<AppError> {
    try {
      auto done = run_chunk_worker(shared, ctx, values);
      if (!done) return std::move(done.error());
      return std::nullopt;
    } catch (const std::exception& e) {
      return AppError::io(LibraryError{fmt::format("segment stream failed: {}", e.what())});
    } catch (...) {
      return AppError::io(LibraryError{"segment stream failed"});
    }
  };
  // One stream runs on the job's own thread: a thread started and joined
  // for it would cost a small file more than its body does.
  if (count == 1) return run_one();

  std::vector<std::optional<AppError>> errors(count);
  std::vector<std::jthread> threads;
  threads.reserve(count);
  for (std::uint8_t i = 0; i < count; ++i) threads.emplace_back([&, i] { errors[i] = run_one(); });
  std::optional<AppError> first;
  for (std::uint8_t i = 0; i < count; ++i) {
    threads[i].join();
    if (errors[i] && !first) {
      first = std::move(errors[i]);
      streams_stop.request_stop();
    }
  }
  return first;
}

// The plan a whole-file answer leaves: one segment over the file, keeping
// the bytes on disk from byte 0 on.
std::vector<TransferSegment> whole_file_plan(const std::vector<TransferSegment>& segments,
                                             std::uint64_t total) {
  const std::uint64_t prefix = std::min(contiguous_prefix(segments), total);
  return {TransferSegment{0, 0, total - 1, prefix, prefix == total}};
}

// After a failed or stopped run: the progress and segments go to the row.
Status save_progress(WorkerContext& ctx, const DownloadValues& values, DownloadShared& shared) {
  std::lock_guard lock(ctx.task->mutex);
  TransferTask& task = ctx.task->task;
  task.transferredBytes = std::min(shared.downloaded.load(), values.total);
  task.segments = shared.segments_copy();
  if (ctx.task->removed) return {};
  return upsert_transfer(ctx.db, task);
}

// The streams over the plan until every segment is on disk, then the
// completion; once more over one whole-file segment when the server sends
// the whole file for a range.
Status run_media_rounds(WorkerContext& ctx, const DownloadValues& values,
                        std::vector<TransferSegment> plan, std::shared_ptr<PartialFile> part,
                        std::uint8_t streams, const DownloadOptions& options) {
  const auto stop = ctx.control->token();
  const bool http3 = ctx.settings.enableHttp3;
  for (bool whole_file = false;; whole_file = true) {
    // The streams stop on the task's pause or cancel, and on a stream's error.
    std::stop_source streams_stop;
    std::stop_callback forward(stop, [&streams_stop] { streams_stop.request_stop(); });
    DownloadShared shared(std::move(plan), part, streams_stop.get_token(), ctx.clock->now(), http3);
    shared.drive = ctx.drive.get();
    shared.checkpoints = options.checkpoints;

    // Declared after `shared`, so they are stopped before the state they read goes.
    std::optional<PrefixHasher> hasher;
    const auto expected = expected_digest(values);
    if (ctx.settings.verifyDownloadMd5 && expected)
      hasher.emplace(shared, values.total, expected->kind,
                     values.total <= kMinSegmentBytes ? PrefixHasher::Pace::AtFinish
                                                      : PrefixHasher::Pace::AsItGrows);
    // A file of one segment is on disk within moments as a rule, and a
    // thread syncing it every second would cost it more than its body. Its
    // rows still follow every block for a killed process; after a power cut
    // they count nothing synced, so it is fetched again, at most 2 MiB.
    std::optional<DownloadCheckpointer> checkpointer;
    if (options.checkpoints && values.total > kMinSegmentBytes)
      checkpointer.emplace(shared, ctx.db, ctx.task_id, ctx.clock);

    auto error = run_streams(ctx, values, shared, streams_stop, streams);
    checkpointer.reset();
    if (!error && !ctx.control->stop_requested())
      TV_CHECK(options.pass(DownloadOptions::Moment::Streamed));
    if (error && shared.whole_file_answer.load() && !whole_file && !ctx.control->stop_requested()) {
      log_info("tessavon_lib::download",
               "the server sent the whole file for a range; {} goes on in one stream",
               values.file_id);
      plan = whole_file_plan(shared.segments_copy(), values.total);
      TV_CHECK(save_download_chunks(ctx.db, ctx.task_id, plan));
      streams = 1;
      std::lock_guard lock(ctx.task->mutex);
      ctx.task->task.segments = plan;
      ctx.task->task.activeStreams = 1;
      continue;
    }
    if (error) {
      TV_CHECK(save_progress(ctx, values, shared));
      return fail(std::move(*error));
    }
    if (ctx.control->stop_requested()) {
      TV_CHECK(save_progress(ctx, values, shared));
      return fail(ctx.stop_error());
    }
    return finish_media_download(ctx, values, shared, hasher ? &*hasher : nullptr, options);
  }
}

// The format a Google-apps document was queued to export as; rows from
// before the choice was stored go by the extension their target was named
// with, and else take the kind's default.
const ExportChoice* stored_export_choice(std::string_view drive_mime,
                                         const std::optional<std::string>& export_mime,
                                         std::string_view target_name) {
  const ExportKind* kind = export_kind_for_mime(drive_mime);
  if (!kind) return nullptr;
  if (export_mime) {
    if (const ExportChoice* stored = find_export_choice_by_mime(*kind, *export_mime)) return stored;
  }
  const auto dot = target_name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = target_name.substr(dot + 1);
    for (const ExportChoice& choice : kind->choices)
      if (choice.extension == extension) return &choice;
  }
  return find_export_choice(*kind, kind->default_key);
}

}  // namespace

Status open_download_folder(DownloadValues& values, const std::optional<std::string>& root) {
  const std::filesystem::path target(values.local_path);
  const auto folder = target.parent_path();
  // Tasks queued before the root was stored hold only their last folder.
  auto opened = TV_TRY(open_target_folder(root ? std::filesystem::path(*root) : folder, folder));
  values.folder = std::make_shared<const TargetFolder>(std::move(opened));
  values.target_name = target.filename().string();
  values.part_name = partial_file_name(values.target_name);
  // A download begun before partial files were hidden resumes from its
  // visible one, renamed into the hidden name (never over one).
  const int dir = values.folder->dir.get();
  const std::string visible = visible_partial_file_name(values.target_name);
  if (::renameat2(dir, visible.c_str(), dir, values.part_name.c_str(), RENAME_NOREPLACE) != 0 &&
      errno != ENOENT && errno != EEXIST)
    return fail(AppError::io_errno(errno));
  return {};
}

Result<std::shared_ptr<PartialFile>> open_partial_file(const DownloadValues& values,
                                                       bool truncate) {
  return PartialFile::open_in(values.folder->dir.get(), values.part_name,
                              partial_file_path(values.local_path), truncate);
}

std::optional<std::string_view> DownloadWorker::limit_wait(const AppError& error) const {
  if (is_drive_limit(error, kReasonDownloadQuota)) return kWaitDownloadQuota;
  if (needs_sign_in(error)) return kWaitSignIn;
  return std::nullopt;
}

std::shared_ptr<DriveClient> DownloadWorker::drive_for(const std::shared_ptr<DriveClient>& drive,
                                                       const std::string& account) const {
  if (!drive) return drive;
  return std::make_shared<DriveClient>(bind_drive_client(*drive, account));
}

Status run_download(WorkerContext& ctx, const DownloadOptions& options) {
  DownloadValues values = TV_TRY(start_download(ctx));
  auto side = TV_TRY(load_download_side_columns(ctx.db, ctx.task_id));
  values.resource_key = std::move(side.resource_key);
  values.expected_sha256 = std::move(side.sha256);
  if (side.modified_time) values.modified_ms = parse_drive_time(*side.modified_time);
  if (!ctx.drive) return fail(AppError::auth("Bạn chưa đăng nhập tài khoản Google Drive."));
  // The id goes into request URLs: it must be a plain Drive id.
  TV_CHECK(validate_drive_id(values.file_id));
  TV_CHECK(check_stated_size(values.total));

  TV_CHECK(open_download_folder(values, side.download_root));

  if (values.mime_type) {
    if (const ExportChoice* format =
            stored_export_choice(*values.mime_type, side.export_mime, values.target_name))
      return run_export(ctx, values, *format);
  }

  const auto stop = ctx.control->token();
  if (values.total == 0) {
    // Only a size Drive states as 0 makes an empty file; a failed lookup
    // fails the task and leaves whatever is at the target alone.
    std::optional<std::string_view> key;
    if (values.resource_key) key = *values.resource_key;
    auto file = get_drive_file(*ctx.drive, values.file_id, key, stop);
    if (!file) {
      if (ctx.control->stop_requested()) return fail(ctx.stop_error());
      return fail(std::move(file.error()));
    }
    TV_CHECK(check_stated_size(file->size));
    std::lock_guard lock(ctx.task->mutex);
    ctx.task->task.totalBytes = file->size;
    if (!ctx.task->task.md5Checksum) ctx.task->task.md5Checksum = file->md5Checksum;
    // Kept for the next run, like the MD5 (this one checks what it started with).
    if (!values.expected_sha256 && file->sha256Checksum)
      TV_CHECK(set_transfer_sha256(ctx.db, ctx.task_id, *file->sha256Checksum));
    values.total = file->size;
  }

  if (values.total == 0) return finish_empty_download(ctx, values);

  auto stored = TV_TRY(believed_segment_rows(ctx));
  if (TV_TRY(complete_placed_download(ctx, values, stored))) return {};
  auto plan = segment_plan(ctx, values, std::move(stored));
  const std::uint8_t streams =
      download_stream_count(values.total, ctx.settings.downloadStreams, plan.segments.size());
  TV_CHECK(store_running(ctx, plan, streams));
  auto part = TV_TRY(open_partial_file(values, /*truncate=*/false));
  TV_CHECK(part->set_length(values.total));

  return run_media_rounds(ctx, values, std::move(plan.segments), std::move(part), streams, options);
}

}  // namespace tessavon
