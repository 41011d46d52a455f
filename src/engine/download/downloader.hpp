// The download worker: moves one Drive file into its local target.
//
// A Google-apps document is exported in one stream. Any other file is cut
// into ranged segments (a plan stored in "download_chunks") that several
// parallel streams fetch into the partial file beside the target; a pause, a
// failure or a crash keeps the partial file and the stored segments, so the
// next run continues where the last one stopped. A complete file is synced,
// checked against Drive's MD5 and only then renamed over the target.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "engine/engine.hpp"
#include "store/transfer_task.hpp"

namespace tessavon {

// Drive's largest file: 5 TiB. A stated size above it is refused, at
// enqueueing and again when a job starts.
inline constexpr std::uint64_t kMaxDriveFileBytes = 5ULL * 1024 * 1024 * 1024 * 1024;
// Segments of one plan at most: each is a row, stored and listed with the
// task, so a huge file gets longer segments instead of more of them.
inline constexpr std::size_t kMaxSegments = 1024;

// The largest export accepted: Drive's own export limit (10 MiB) is far
// below it, so only an answer that does not end reaches it.
inline constexpr std::uint64_t kMaxExportBytes = 64 * 1024 * 1024;
// The largest export taken through an export link (a document past Drive's
// export limit): far above any real document, and a bound all the same on
// an answer that never ends.
inline constexpr std::uint64_t kMaxExportLinkBytes = 4ULL * 1024 * 1024 * 1024;

inline constexpr std::uint64_t kMinSegmentBytes = 2 * 1024 * 1024;
inline constexpr std::uint64_t kMaxSegmentBytes = 32 * 1024 * 1024;
// Bytes a stream gathers before it writes them (the partial file takes them
// in calls of 64 KiB, see partial_file.cpp) and saves its row. Every stream
// holds one block, and sixteen downloads of eight streams each must fit in
// about 150 MB, so a block is 1 MiB.
inline constexpr std::size_t kWriteBlockBytes = 1024 * 1024;
// Bodies in a row that bring no byte before a stream gives up.
inline constexpr unsigned kMaxEmptyBodies = 3;

inline constexpr std::string_view kMissingDriveFileIdText = "Thiếu drive_file_id";

// The segments of a new download: none for 0 bytes; one for files below
// 2 MiB or a single stream; else segments of total / (streams * 4) bytes,
// kept within 2 to 32 MiB (longer when that is needed to stay within
// kMaxSegments), the last one possibly shorter.
std::vector<TransferSegment> plan_download_chunks(std::uint64_t total, std::uint8_t streams);

// Copies of the segments not yet completed, in order.
std::vector<TransferSegment> collect_pending_segments(const std::vector<TransferSegment>& segments);

// Whether a stored plan can be resumed: at most kMaxSegments, indices 0, 1, 2, ... covering bytes
// 0 to total - 1 without gap or overlap, no segment with more downloaded
// than its length, none marked completed short of its length.
bool is_resumable_plan(const std::vector<TransferSegment>& segments, std::uint64_t total);

// A download gets one stream per this many bytes begun, up to the setting.
// Every stream's connection holds up to about 0.5 MiB unread in the kernel,
// and the stream its own block of up to 1 MiB, all of it lost when the
// process is killed: a queue of files of a few MiB with eight streams each
// kept some 36 connections open, and one crash cost it up to 25 MiB fetched
// again. Six downloads at a time still keep many connections busy, and from
// 64 MiB on the setting alone decides.
inline constexpr std::uint64_t kBytesPerStream = 8 * 1024 * 1024;

// Streams of a download: 1 below 2 MiB, else the smallest of the setting,
// the plan's segments and one per kBytesPerStream begun, at least 1.
std::uint8_t download_stream_count(std::uint64_t total, std::uint8_t streams, std::size_t segments);

// How a download keeps its progress. Only the benchmark turns the
// checkpoints off, to measure what they cost: without them a segment's row
// is saved when its body ends, and the partial file reaches the disk only at
// the end.
struct DownloadOptions {
  bool checkpoints = true;
  // The moments of a media download's ending where a crash leaves the most
  // behind: every segment on disk and in its row, the check not yet made
  // (Streamed); the file under its name, its completion not yet stored
  // (Placed). Tests only: a hook that answers false ends the job there with
  // an error and writes nothing more, as a process dying at that moment
  // would.
  enum class Moment { Streamed, Placed };
  std::function<bool(Moment)> at_moment;

  // The job's error when at_moment ends it at `moment`.
  Status pass(Moment moment) const {
    if (!at_moment || at_moment(moment)) return {};
    return fail(AppError::io(LibraryError{"the download job was ended at a test's moment"}));
  }
};

// The whole job of one download task (see the file comment). Success means
// the task was written and announced as completed.
Status run_download(WorkerContext& ctx, const DownloadOptions& options = {});

class DownloadWorker final : public TransferWorker {
 public:
  explicit DownloadWorker(DownloadOptions options = {}) : options_(std::move(options)) {}
  Status run(WorkerContext& ctx) override { return run_download(ctx, options_); }
  // A file downloaded too often waits hours for its quota, not failing.
  std::optional<std::string_view> limit_wait(const AppError& error) const override;
  // A download reads with the account that queued it.
  std::shared_ptr<DriveClient> drive_for(const std::shared_ptr<DriveClient>& drive,
                                         const std::string& account) const override;

 private:
  DownloadOptions options_;
};

}  // namespace tessavon
