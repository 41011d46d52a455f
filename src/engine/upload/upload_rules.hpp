// The small rules of an upload, kept apart from the requests so that each
// can be checked on its own: chunk sizes, the Range answer header, the
// multipart body, the session URI a job may trust and store, and which
// finished archives are removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/transfer_task.hpp"

namespace tessavon::upload {

inline constexpr std::uint64_t kMultipartMaxBytes = 5'242'880;  // 5 MiB, inclusive
inline constexpr std::uint64_t kBodyBlock = 262'144;            // 256 KiB
inline constexpr std::uint64_t kMinChunk = 4'194'304;           // 4 MiB
inline constexpr std::uint64_t kMaxChunk = 268'435'456;         // 256 MiB
inline constexpr std::uint64_t kChunkGranule = 262'144;
inline constexpr double kFastChunkSeconds = 4.0;
inline constexpr double kSlowChunkSeconds = 18.0;
// A chunk answered over HTTP/3 that is at least this long, took more than
// this long and went slower than this, switches the process to HTTP/2.
inline constexpr std::uint64_t kSlowH3MinBytes = 4'194'304;
inline constexpr double kSlowH3MinSeconds = 0.5;
inline constexpr double kSlowH3BytesPerSecond = 6'291'456.0;
// Chunks in a row whose answer moves the offset no further before the task
// fails: the server keeps refusing what it is sent.
inline constexpr int kMaxChunksWithoutProgress = 3;
inline constexpr std::string_view kTempArchivesFolder = "temp_archives";

// The first chunk of a session: uploadChunkMb held to 4..256, in bytes.
std::uint64_t first_chunk_size(std::uint32_t upload_chunk_mb);

// The chunk size after an accepted chunk that took `seconds`: doubled below
// 4 s, halved above 18 s (when adaptive), then held to 4..256 MiB and
// rounded down to a multiple of 256 KiB.
std::uint64_t adapt_chunk_size(std::uint64_t chunk_size, double seconds, bool adaptive);

// Whether a chunk answered over HTTP/3 was too slow to stay on HTTP/3.
bool is_slow_h3_chunk(std::uint64_t length, double seconds);

// The next offset named by a Range answer header "bytes=0-N": N + 1
// (saturating). 0 for no text, no "-", or a remainder that is not a decimal
// number (one leading "+" allowed, white space trimmed) of at most u64.
std::uint64_t parse_range_end(std::optional<std::string_view> header);

// Tabs and visible ASCII only: the header values an upload accepts from
// Drive or sends itself (a MIME type, a Location, a Range).
bool is_plain_header_text(std::string_view text);

// "tessavon_b_" and the 32 hex digits of a new version 4 UUID.
std::string new_multipart_boundary();

// {"name":"…","parents":["…"]}, compact, in this order.
std::string upload_metadata_json(std::string_view name, std::string_view parent_id);

// The metadata of a create ({"id","name","parents","modifiedTime"}) or of a
// new revision ({"modifiedTime"} only: an update keeps name and parents),
// compact, keys in this order, absent ones left out.
struct UploadMetadata {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
  std::optional<std::string> modified_time;
};
std::string upload_metadata_json(const UploadMetadata& metadata);

// The three pieces of a multipart/related body.
struct MultipartPieces {
  std::shared_ptr<const std::string> head;
  std::shared_ptr<const std::string> file;
  std::shared_ptr<const std::string> tail;

  std::uint64_t length() const { return head->size() + file->size() + tail->size(); }
};
MultipartPieces multipart_pieces(std::string_view boundary, std::string_view metadata_json,
                                 std::string_view mime_type, std::string file_bytes);

// A Location answer accepted as a session URI: plain header text, an
// absolute URL without user information, on the upload base's host and
// port, over https (a plain-http upload base, which only a local test
// server has, admits http on its own host and port). Any fragment is
// dropped. nullopt when the value cannot be trusted with the file's bytes.
std::optional<std::string> accept_session_uri(std::string_view location,
                                              std::string_view upload_base);

// The local file a session was opened for. A session is reused only for the
// same file: the same size and modification time.
struct SourceStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const SourceStamp&) const = default;
};
std::optional<SourceStamp> read_source_stamp(const std::filesystem::path& path, int* error);

// The stored form of a session: the URI with the stamp in its fragment
// ("#tessavon-source=SIZE.MTIME_NS"). A fragment never leaves the client
// (libcurl does not send it), so the stored text is still the URI to send,
// and it lives in the task's resumable_uri column across restarts.
std::string stored_session(std::string_view session_uri, const SourceStamp& stamp);
struct StoredSession {
  std::string uri;  // without the fragment
  std::optional<SourceStamp> stamp;
};
StoredSession read_stored_session(std::string_view stored);

// Removes a finished archive of the application's own ZIP jobs: only a file
// at {temp_archives}/{job}/{name} inside exactly `temp_archives_dir` (links
// resolved), then its job folder when that is empty. Never fails.
void cleanup_temp_archive(const std::filesystem::path& local_path,
                          const std::filesystem::path& temp_archives_dir);

// At start-up, before any ZIP job can run: removes every job folder in
// `temp_archives_dir` (a real folder, not reached through a link) that no
// unfinished upload in `tasks` reads from. Links and files found there are
// removed as they are, never followed. Answers how many folders went; never
// fails.
std::size_t sweep_temp_archives(const std::filesystem::path& temp_archives_dir,
                                const std::vector<TransferTask>& tasks);

}  // namespace tessavon::upload
