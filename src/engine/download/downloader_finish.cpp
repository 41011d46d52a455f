// The three ways a download ends well: a media download whose segments are
// all on disk (synced, verified, renamed over the target), the export of a
// Google-apps document, and a file Drive states as empty. Each writes its
// bytes to the partial file first and replaces the target with one rename,
// so the old target stays whole until the new file is complete.

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/digest.hpp"
#include "base/logging.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "drive_api/drive_error.hpp"
#include "drive_api/drive_request.hpp"
#include "drive_api/metadata.hpp"
#include "drive_api/preview_image.hpp"
#include "drive_api/transfer_lane.hpp"
#include "engine/download/download_hasher.hpp"
#include "engine/download/download_job.hpp"
#include "engine/download/downloader.hpp"
#include "engine/download/export_check.hpp"
#include "engine/rate_limit_wait.hpp"
#include "engine/throttle.hpp"
#include "store/transfer_rows.hpp"
#include "store/transfer_target.hpp"

namespace tessavon {

namespace {

AppError digest_mismatch_error(const ExpectedDigest& expected, std::string_view actual) {
  const char* algorithm = expected.kind == ExpectedDigest::Kind::Sha256 ? "SHA-256" : "MD5";
  return AppError::checksum(
      fmt::format("{} của tệp tải về không khớp với Google Drive (mong đợi {}, thực tế {}).",
                  algorithm, expected.hex, actual));
}

// The task's final state, written and announced while its lock is held.
Status mark_completed(WorkerContext& ctx, std::uint64_t total,
                      std::optional<std::vector<TransferSegment>> segments) {
  std::lock_guard lock(ctx.task->mutex);
  TransferTask& task = ctx.task->task;
  task.status = TransferStatus::Completed;
  task.totalBytes = total;
  task.transferredBytes = total;
  task.speedBps = 0;
  task.etaSeconds = 0;
  if (segments) task.segments = std::move(*segments);
  task.updatedAt = ctx.clock->unix_millis();
  return store_and_announce(*ctx.task, ctx.db, *ctx.events);
}

void remove_partial(const DownloadValues& values) {
  (void)::unlinkat(values.folder->dir.get(), values.part_name.c_str(), 0);
}

// Bytes that failed their check can never pass it: the partial file and its
// plan go, so that a retry fetches the file again instead of failing the same
// way forever.
void discard_partial(WorkerContext& ctx, const DownloadValues& values) {
  remove_partial(values);
  (void)save_download_chunks(ctx.db, ctx.task_id, {});
}

// What an export answer came to.
struct ExportAnswer {
  bool accepted = false;
  int status = 0;
  std::string error_body;
  std::string protocol;
  std::uint64_t written = 0;
  std::shared_ptr<PartialFile> file;
  std::optional<AppError> io_error;
  std::optional<HttpError> broken;
  bool stopped = false;
  bool too_large = false;
};

// Export progress: every piece updates the speed estimate; the task and its
// event follow at most every 180 ms, as for the other transfers (an export
// sent in small pieces would otherwise flood the interface).
class ExportBody {
 public:
  ExportBody(WorkerContext& ctx, const DownloadValues& values, std::uint64_t max_bytes)
      : ctx_(ctx), values_(values), max_bytes_(max_bytes) {}

  bool head(const http::ResponseHead& head, ExportAnswer& answer) {
    answer.status = head.status;
    if (!head.is_success()) return true;  // Drive's error body follows
    // Only an accepted answer empties the partial file of an earlier run.
    auto file = open_partial_file(values_, /*truncate=*/true);
    if (!file) {
      answer.io_error = std::move(file.error());
      return false;
    }
    answer.file = std::move(*file);
    answer.accepted = true;
    answer.protocol = std::string(protocol_label(head.protocol));
    meter_ = SpeedMeter::started_at(ctx_.clock->now());
    return true;
  }

  bool piece(std::span<const char> bytes, ExportAnswer& answer) {
    if (!answer.accepted) {
      const std::size_t room =
          kErrorBodyLimit - std::min(kErrorBodyLimit, answer.error_body.size());
      answer.error_body.append(bytes.data(), std::min(room, bytes.size()));
      return true;
    }
    // Time passed with nothing new: the last bytes still show while Drive
    // pauses, once the spacing allows.
    if (bytes.empty()) {
      if (answer.written != shown_) report(answer);
      return true;
    }
    // An answer that never ends would fill the disk.
    if (answer.written + bytes.size() > max_bytes_) {
      answer.too_large = true;
      return false;
    }
    if (!throttle_wait(*ctx_.throttle, bytes.size(), ctx_.control->token())) {
      answer.stopped = true;
      return false;
    }
    if (auto written = answer.file->write_at(bytes, answer.written); !written) {
      answer.io_error = std::move(written.error());
      return false;
    }
    answer.written += bytes.size();
    add_pending_bytes(meter_, bytes.size());
    sample_speed(meter_, ctx_.clock->now());
    report(answer);
    return true;
  }

 private:
  // The task and its event, at most every 180 ms.
  void report(const ExportAnswer& answer) {
    const std::int64_t now = ctx_.clock->unix_millis();
    if (last_emit_ms_ && now >= *last_emit_ms_ &&
        static_cast<std::uint64_t>(now - *last_emit_ms_) < kProgressEventSpacingMs)
      return;
    last_emit_ms_ = now;
    shown_ = answer.written;
    std::lock_guard lock(ctx_.task->mutex);
    TransferTask& task = ctx_.task->task;
    task.transferredBytes = answer.written;
    task.totalBytes = answer.written;
    task.speedBps = meter_.speed;
    task.protocol = answer.protocol;
    task.updatedAt = now;
    if (!ctx_.task->removed) emit_transfer_update(*ctx_.events, task);
  }

  WorkerContext& ctx_;
  const DownloadValues& values_;
  const std::uint64_t max_bytes_;
  SpeedMeter meter_;
  std::optional<std::int64_t> last_emit_ms_;
  std::uint64_t shown_ = 0;  // the bytes the task last showed
};

// `mime_query` is the type files.export is asked for; an export link
// carries its own.
Result<ExportAnswer> send_export(const DriveClient& drive, const http::HttpClient& client,
                                 const std::string& url, const std::string& token,
                                 const std::optional<std::string>& mime_query,
                                 const DownloadValues& values, ExportBody& body,
                                 std::stop_token stop) {
  ExportAnswer answer;
  auto request = http::Request::get(url);
  request.header("Authorization", "Bearer " + token);
  if (mime_query) request.query("mimeType", *mime_query);
  request.stop_token(std::move(stop));
  apply_stall_limit(request, drive);
  add_resource_key(request, values);
  auto head = client.send(
      request, [&](std::span<const char> bytes) { return body.piece(bytes, answer); },
      [&](const http::ResponseHead& h) { return body.head(h, answer); });
  if (!answer.accepted) {
    if (answer.io_error) return answer;
    if (!head) return fail(AppError::http(std::move(head.error())));
    return answer;
  }
  if (!head && !answer.stopped && !answer.io_error && !answer.too_large) {
    if (http::was_cancelled(head.error()))
      answer.stopped = true;
    else
      answer.broken = std::move(head.error());
  }
  return answer;
}

}  // namespace

void keep_drive_time(PartialFile& file, const DownloadValues& values) {
  if (!values.modified_ms) return;
  if (auto set = file.set_modified_time(*values.modified_ms); !set)
    log_warn("tessavon_lib::download", "the modification time of {} could not be set: {}",
             file.path().string(), set.error().message());
}

Status place_download(WorkerContext& ctx, const DownloadValues& values) {
  const std::string name =
      TV_TRY(place_without_replacing(*values.folder, values.part_name, values.target_name));
  if (name == values.target_name) return {};
  const std::string path = (values.folder->path / name).string();
  {
    std::lock_guard lock(ctx.task->mutex);
    ctx.task->task.fileName = name;
    ctx.task->task.localPath = path;
  }
  // The file is in place under this name whatever happens next: the row
  // must say so too.
  return set_transfer_target(ctx.db, ctx.task_id, name, path);
}

Status finish_media_download(WorkerContext& ctx, const DownloadValues& values,
                             DownloadShared& shared, PrefixHasher* hasher,
                             const DownloadOptions& options) {
  if (shared.downloaded.load() != values.total)
    return fail(AppError::io(LibraryError{fmt::format("the download ended with {} of {} bytes",
                                                      shared.downloaded.load(), values.total)}));
  keep_drive_time(*shared.part_file, values);
  TV_CHECK(shared.part_file->sync());

  const auto expected = expected_digest(values);
  if (hasher && expected) {
    {
      std::lock_guard lock(ctx.task->mutex);
      ctx.task->task.status = TransferStatus::Hashing;
      ctx.task->task.updatedAt = ctx.clock->unix_millis();
      if (!ctx.task->removed) emit_transfer_update(*ctx.events, ctx.task->task);
    }
    const std::string actual = TV_TRY(hasher->finish());
    if (!ascii_iequals(actual, expected->hex)) {
      shared.part_file.reset();
      discard_partial(ctx, values);
      return fail(digest_mismatch_error(*expected, actual));
    }
  }
  shared.part_file.reset();

  TV_CHECK(place_download(ctx, values));
  TV_CHECK(options.pass(DownloadOptions::Moment::Placed));
  {
    // The label of the answers the streams took, also when no progress
    // event went out (a small file).
    std::scoped_lock lock(ctx.task->mutex, shared.protocol_mutex);
    ctx.task->task.protocol = shared.protocol;
  }
  return mark_completed(ctx, values.total, shared.segments_copy());
}

namespace {

// The digest (of `kind`) of the `total` bytes of the open file; nothing when
// the file cannot be read whole or the job is stopped.
std::optional<std::string> placed_file_digest(int fd, std::uint64_t total,
                                              ExpectedDigest::Kind kind, std::stop_token stop) {
  std::variant<Md5, Sha256> digest;
  if (kind == ExpectedDigest::Kind::Sha256) digest.emplace<Sha256>();
  constexpr std::size_t kBlock = 1024 * 1024;
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
  for (std::uint64_t at = 0; at < total;) {
    if (stop.stop_requested()) return std::nullopt;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, total - at));
    const ::ssize_t got = ::pread(fd, block.get(), want, static_cast<::off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    const auto n = static_cast<std::size_t>(got);
    std::visit([&](auto& d) { d.update(std::span<const std::uint8_t>(block.get(), n)); }, digest);
    at += n;
  }
  return std::visit([](auto& d) { return d.finish_hex(); }, digest);
}

}  // namespace

Result<bool> complete_placed_download(WorkerContext& ctx, const DownloadValues& values,
                                      const std::vector<TransferSegment>& stored) {
  const auto expected = expected_digest(values);
  if (!expected || !is_resumable_plan(stored, values.total)) return false;
  if (!std::ranges::all_of(stored, [](const TransferSegment& s) { return s.completed; }))
    return false;
  const int dir = values.folder->dir.get();
  struct stat st {};
  if (::fstatat(dir, values.part_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
    return false;
  const UniqueFd target(
      ::openat(dir, values.target_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!target || ::fstat(target.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != values.total)
    return false;
  const auto actual =
      placed_file_digest(target.get(), values.total, expected->kind, ctx.control->token());
  if (ctx.control->stop_requested()) return fail(ctx.stop_error());
  if (!actual || !ascii_iequals(*actual, expected->hex)) return false;
  log_info("tessavon_lib::download",
           "{} was already in place with Drive's content; its completion is stored now",
           values.file_id);
  TV_CHECK(mark_completed(ctx, values.total, stored));
  return true;
}

Status finish_empty_download(WorkerContext& ctx, const DownloadValues& values) {
  {
    auto file = TV_TRY(open_partial_file(values, /*truncate=*/true));
    keep_drive_time(*file, values);
    TV_CHECK(file->sync());
  }
  TV_CHECK(place_download(ctx, values));
  return mark_completed(ctx, 0, std::nullopt);
}

namespace {

// One road of an export, with send_with_retry: files.export (`mime_query`
// set) or an export link. The partial file is emptied only when an answer
// is accepted.
Result<ExportAnswer> fetch_export(WorkerContext& ctx, const DownloadValues& values,
                                  const std::string& url,
                                  const std::optional<std::string>& mime_query,
                                  std::uint64_t max_bytes) {
  const DriveClient& drive = *ctx.drive;
  const auto stop = ctx.control->token();
  const bool http3 = ctx.settings.enableHttp3;
  ExportBody body(ctx, values, max_bytes);
  // Exports always travel on lane 0.
  DriveAttempt<ExportAnswer> attempt = [&](const std::string& token,
                                           std::stop_token) -> DriveResult<ExportAnswer> {
    LaneSend<ExportAnswer> send = [&](const http::HttpClient& client, bool) {
      return send_export(drive, client, url, token, mime_query, values, body, stop);
    };
    auto answer = send_with_h3_fallback<ExportAnswer>(drive, 0, http3, send);
    if (!answer) return std::unexpected(DriveFailure(std::move(answer.error())));
    if (answer->io_error && !answer->accepted)
      return std::unexpected(DriveFailure(std::move(*answer->io_error)));
    if (!answer->accepted)
      return std::unexpected(
          drive_error_from_body(static_cast<std::uint16_t>(answer->status), answer->error_body));
    return std::move(*answer);
  };
  RateLimitWait rate_wait(ctx);
  return send_with_retry<ExportAnswer>(drive, attempt, stop, rate_wait.note());
}

// The address of the file's export link for `format`, checked as one that
// may see the access token.
Result<std::string> export_link_address(WorkerContext& ctx, const DownloadValues& values,
                                        const ExportChoice& format) {
  std::optional<std::string_view> key;
  if (values.resource_key) key = *values.resource_key;
  auto link = TV_TRY(
      get_export_link(*ctx.drive, values.file_id, format.mime_type, key, ctx.control->token()));
  if (!link)
    return fail(AppError::drive_api(
        403, fmt::format("Tệp quá lớn để xuất trực tiếp và Google Drive không đưa liên kết xuất "
                         "sang {} cho tệp này.",
                         format.key)));
  if (!may_carry_drive_token(*link, ctx.drive->api_base))
    return fail(AppError::drive_api(
        403, "Liên kết xuất của Google Drive trỏ tới một máy chủ không phải của Google."));
  return std::move(*link);
}

}  // namespace

Status run_export(WorkerContext& ctx, const DownloadValues& values, const ExportChoice& format) {
  const DriveClient& drive = *ctx.drive;
  const std::string url = fmt::format("{}/files/{}/export", drive.api_base, values.file_id);
  auto answer = fetch_export(ctx, values, url, std::string(format.mime_type), kMaxExportBytes);
  // Past its size limit files.export refuses; the file's export link has
  // none. An export is never resumed mid-file: the link's answer starts the
  // partial file over.
  bool through_link = false;
  if (!answer && is_drive_limit(answer.error(), kReasonExportSizeLimit) &&
      !ctx.control->stop_requested()) {
    auto link = export_link_address(ctx, values, format);
    if (!link) {
      answer = std::unexpected(std::move(link.error()));
    } else {
      log_info("tessavon_lib::download", "{} is too large for files.export; taking its export link",
               values.file_id);
      answer = fetch_export(ctx, values, *link, std::nullopt, kMaxExportLinkBytes);
      through_link = true;
    }
  }
  // A failed export leaves no partial file behind (a later run starts it
  // over anyway); a paused one keeps its bytes until then.
  auto failed = [&](AppError error) -> Status {
    if (answer) answer->file.reset();
    remove_partial(values);
    return fail(std::move(error));
  };
  if (!answer) {
    if (ctx.control->stop_requested() && answer.error().is(AppError::Kind::Cancelled))
      return fail(ctx.stop_error());
    return failed(std::move(answer.error()));
  }
  if (answer->too_large)
    return failed(AppError::drive_api(
        413, fmt::format("Tệp xuất từ Google Drive vượt quá giới hạn {} MiB.",
                         (through_link ? kMaxExportLinkBytes : kMaxExportBytes) / (1024 * 1024))));
  if (answer->io_error) return failed(std::move(*answer->io_error));
  if (answer->stopped || ctx.control->stop_requested()) return fail(ctx.stop_error());
  if (answer->broken) return failed(AppError::http(std::move(*answer->broken)));

  if (through_link) {
    if (auto checked = check_export_file(answer->file->fd(), answer->written, format); !checked)
      return failed(std::move(checked.error()));
  }
  keep_drive_time(*answer->file, values);
  if (auto synced = answer->file->sync(); !synced) return failed(std::move(synced.error()));
  answer->file.reset();
  if (auto placed = place_download(ctx, values); !placed) return failed(std::move(placed.error()));
  return mark_completed(ctx, answer->written, std::nullopt);
}

}  // namespace tessavon
