// What the steps of one download job share: the values copied from the task
// at the start, the state the segment streams share, and the three endings
// (media completion, export, empty file). Internal to the downloader.
//
// Lock order inside a download: `segments_mutex`, then the task's lock (only
// ever tried by a stream, never awaited), then `speed_mutex` or
// `protocol_mutex` (never both). The hash gate's own lock is taken under
// `segments_mutex` or alone, and a stream waits at the gate holding no other
// lock. `pending_mutex` and the database lock are always taken alone. No lock
// is held across a request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/download/downloader.hpp"
#include "engine/download/hash_gate.hpp"
#include "engine/download/partial_file.hpp"
#include "engine/download/target_folder.hpp"
#include "engine/engine.hpp"
#include "engine/file_names.hpp"
#include "engine/progress.hpp"
#include "http_client/client.hpp"
#include "store/export_formats.hpp"

namespace tessavon {

// How much of a refused answer's body is kept for its error message.
inline constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// Copied out of the task when the job starts and kept for the whole run.
struct DownloadValues {
  std::string file_id;  // already checked as a Drive id
  std::string local_path;
  std::optional<std::string> mime_type;
  std::optional<std::string> expected_md5;
  std::uint64_t total = 0;
  // The resource key of a file from a pasted link (stored with the task).
  std::optional<std::string> resource_key;
  // Drive's SHA-256, stored beside the task's row; the check when present.
  std::optional<std::string> expected_sha256;
  // Drive's modifiedTime of the file, in ms: the finished file's own time.
  std::optional<std::int64_t> modified_ms;
  // The target's folder, held open until the final rename, and the names of
  // the target and of the partial file inside it.
  std::shared_ptr<const TargetFolder> folder;
  std::string target_name;
  std::string part_name;
};

// Opens the task's target folder (see target_folder.hpp) below `root`, the
// folder the download was queued into, and fills in the three values above.
Status open_download_folder(DownloadValues& values, const std::optional<std::string>& root);

// Opens the partial file inside the held folder.
Result<std::shared_ptr<PartialFile>> open_partial_file(const DownloadValues& values, bool truncate);

// Gives the partial file Drive's modification time when it is known. A file
// system that refuses is logged, not a failure: the bytes are good.
void keep_drive_time(PartialFile& file, const DownloadValues& values);

// Moves the finished partial file to its target name, or to the next free
// " (n)" one when the name got used meanwhile (never replacing anything),
// and records where it went in the task.
Status place_download(WorkerContext& ctx, const DownloadValues& values);

// "X-Goog-Drive-Resource-Keys: {id}/{key}" when the download has a key:
// Drive asks for it on every request for such a file, media and export too.
void add_resource_key(http::Request& request, const DownloadValues& values);

struct DownloadShared {
  DownloadShared(std::vector<TransferSegment> plan, std::shared_ptr<PartialFile> file,
                 std::stop_token stop, Clock::Instant now, bool http3);

  std::mutex pending_mutex;
  std::deque<TransferSegment> pending;

  std::mutex segments_mutex;
  std::vector<TransferSegment> segments;
  // Signalled (with segments_mutex) whenever `segments` moves on.
  std::condition_variable_any segments_changed;
  // Under segments_mutex: where the prefix of `segments` stands.
  PrefixCursor prefix_cursor;
  // Holds the streams back while the check falls behind (hash_gate.hpp).
  HashGate hash_gate;

  std::atomic<std::uint64_t> downloaded{0};
  // A stream was sent the whole file (200) for a range of one segment of
  // several: the download goes on as one segment over the whole file.
  std::atomic<bool> whole_file_answer{false};
  std::atomic<std::uint64_t> last_emit_ms{0};

  std::mutex speed_mutex;
  SpeedMeter speed;

  std::mutex protocol_mutex;
  std::string protocol;

  std::shared_ptr<PartialFile> part_file;
  // The job's client, for its stall window.
  const DriveClient* drive = nullptr;
  // Fires when the task is paused or cancelled, and when one stream failed
  // (the others then stop at their next check).
  std::stop_token stop;
  bool http3 = false;
  // Off only in the benchmark (DownloadOptions): rows are saved when a body
  // ends, not after every block.
  bool checkpoints = true;

  std::optional<TransferSegment> take_pending();
  void put_back(const TransferSegment& segment);
  std::vector<TransferSegment> segments_copy();
};

// The request of one segment (or of the whole file without a range).
http::Request build_range_request(const std::string& url, const std::string& token,
                                  std::optional<std::pair<std::uint64_t, std::uint64_t>> range,
                                  std::stop_token stop);

// "{api_base}/files/{id}?alt=media&supportsAllDrives=true"
std::string media_url(const DriveClient& drive, const std::string& file_id);

// Why a 200 or 206 answer to "bytes=first-last" of a file of `total` bytes
// cannot be used, or nothing when it can: a 206 must start at `first` and
// name `total`; a 200 carries the file from byte 0 and so only serves a
// range that starts there.
std::optional<std::string> range_answer_problem(const http::ResponseHead& head, std::uint64_t first,
                                                std::uint64_t last, std::uint64_t total);

// One stream: takes segments from the shared queue until it is empty, the
// stop fires, or a request or write fails.
Status run_chunk_worker(DownloadShared& shared, const WorkerContext& ctx,
                        const DownloadValues& values);

class PrefixHasher;

// Every segment is on disk: sync, verify (with `hasher`, present when the
// MD5 is to be checked), rename, mark completed.
Status finish_media_download(WorkerContext& ctx, const DownloadValues& values,
                             DownloadShared& shared, PrefixHasher* hasher,
                             const DownloadOptions& options);
// A crash between the final rename and the stored completion leaves the
// file under the target's name, no partial file, and rows that call every
// segment done; a new plan would fetch the whole file again and place it
// beside itself. With those signs, and when the file there has exactly
// Drive's size and digest, the download is marked completed without a byte
// fetched (true). Anything else answers false and the download goes on as
// usual; a file at the name that is not Drive's content is never taken.
Result<bool> complete_placed_download(WorkerContext& ctx, const DownloadValues& values,
                                      const std::vector<TransferSegment>& stored);
// A Google-apps document, exported in one stream through the partial file.
Status run_export(WorkerContext& ctx, const DownloadValues& values, const ExportChoice& format);
// A file Drive states as empty.
Status finish_empty_download(WorkerContext& ctx, const DownloadValues& values);

}  // namespace tessavon
