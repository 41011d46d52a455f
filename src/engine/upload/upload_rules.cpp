/*
 * Implements the upload rules as plain functions: chunk sizes from the setting and from measured
 * chunk times, the Range answer header, the metadata JSON and the three multipart pieces, the
 * check and stored form of a session URI, and the removal of temporary archives. Session URIs are
 * split into scheme, host, port and user parts by libcurl's URL parser before they are compared
 * with the upload base. stored_session writes the source stamp into a fragment that
 * read_stored_session splits back out. Archive removal resolves links before deleting, and the
 * start-up sweep keeps every job folder that an unfinished upload reads from.
 */
#include "engine/upload/upload_rules.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <set>
#include <system_error>

#include <curl/curl.h>
#include <sys/stat.h>

#include "base/ascii.hpp"
#include "base/blanks.hpp"
#include "base/json_record.hpp"
#include "base/random.hpp"

namespace tessavon::upload {

namespace {

// The fragment prefix that stored_session writes; read_stored_session reads a stamp only after
// this exact prefix.
constexpr std::string_view kStampMarker = "#tessavon-source=";

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The parts of an absolute URL that decide where its bytes go.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;  // the default of the scheme when none is written
  bool has_user = false;
  // The URL as given, cut at its first '#', and not libcurl's normalized form, so the server's own
  // spelling is kept.
  std::string without_fragment;
};

// nullopt when no handle can be made, when libcurl refuses the text as a URL, or when the scheme,
// host or port is missing; the Cleanup guard frees the handle on every return.
std::optional<Origin> origin_of(std::string_view url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  struct Cleanup {
    CURLU* h;
    ~Cleanup() { curl_url_cleanup(h); }
  } cleanup{handle};
  const std::string text(url);
  if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Each string libcurl hands back is copied and then freed with curl_free; a part libcurl cannot
  // give becomes nullopt.
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  Origin o;
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  o.scheme = *scheme;
  o.host = ascii_lowercase(*host);
  o.port = *port;
  // A user name or a password alone is enough to mark the URL as carrying credentials.
  o.has_user = part(CURLUPART_USER, 0).has_value() || part(CURLUPART_PASSWORD, 0).has_value();
  o.without_fragment = text.substr(0, text.find('#'));
  return o;
}

}  // namespace

// For example, 0 becomes 4 MiB (4,194,304), 8 becomes 8,388,608 and 1000 becomes 256 MiB.
std::uint64_t first_chunk_size(std::uint32_t upload_chunk_mb) {
  const std::uint64_t mb = std::clamp<std::uint64_t>(upload_chunk_mb, 4, 256);
  return mb * 1'048'576;
}

// For example, an 8 MiB chunk taking 3 s gives 16 MiB, one taking 20 s gives 4 MiB, and one taking
// 10 s stays 8 MiB. When not adaptive, the size is only clamped and rounded.
std::uint64_t adapt_chunk_size(std::uint64_t chunk_size, double seconds, bool adaptive) {
  if (adaptive) {
    if (seconds < kFastChunkSeconds) {
      chunk_size = std::min(chunk_size * 2, kMaxChunk);
    } else if (seconds > kSlowChunkSeconds) {
      chunk_size = std::max(chunk_size / 2, kMinChunk);
    }
  }
  chunk_size = std::clamp(chunk_size, kMinChunk, kMaxChunk);
  // kMinChunk and kMaxChunk are both multiples of the granule, so rounding down never leaves the
  // range. For example, 5,000,000 loses 19,264 and becomes 4,980,736.
  return chunk_size - chunk_size % kChunkGranule;
}

// For example, 8 MiB in 2 s is 4 MiB/s, below 6 MiB/s, so the chunk is slow. 8 MiB in 1 s is not
// slow. A chunk under 4 MiB, or one done in 0.5 s or less, never counts, and that also keeps the
// divisor above zero.
bool is_slow_h3_chunk(std::uint64_t length, double seconds) {
  return length >= kSlowH3MinBytes && seconds > kSlowH3MinSeconds &&
         static_cast<double>(length) / seconds < kSlowH3BytesPerSecond;
}

// For example, "bytes=0-4194303" gives 4,194,304. The caller reads 0 as "the server holds
// nothing".
std::uint64_t parse_range_end(std::optional<std::string_view> header) {
  if (!header) return 0;
  const auto dash = header->find('-');
  if (dash == std::string_view::npos) return 0;
  std::string_view rest = trim_blanks(header->substr(dash + 1));
  if (rest.starts_with('+')) rest.remove_prefix(1);
  // After the one allowed '+' is removed, a second sign or nothing left gives 0.
  if (rest.empty() || rest.front() == '+' || rest.front() == '-') return 0;
  auto last = parse_number<std::uint64_t>(rest);
  if (!last) return 0;
  // The largest u64 is answered as it is, instead of wrapping to 0.
  return *last == std::numeric_limits<std::uint64_t>::max() ? *last : *last + 1;
}

// CR, LF, the other control bytes and every byte from 0x80 up are refused, so an accepted value
// cannot break a header line.
bool is_plain_header_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

std::string new_multipart_boundary() {
  std::string uuid = uuid_v4();
  // Removing the hyphens leaves the 32 hex digits of the UUID.
  std::erase(uuid, '-');
  return "tessavon_b_" + uuid;
}

// Has no id and no modification time, so only "name" and "parents" are written.
std::string upload_metadata_json(std::string_view name, std::string_view parent_id) {
  return upload_metadata_json(
      UploadMetadata{.name = std::string(name), .parent_id = std::string(parent_id)});
}

namespace {

// What Drive is sent: only the keys of the values given.
struct UploadMetadataWire {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> parents;
  std::optional<std::string> modifiedTime;
};

// Built once, on the first call. WhenAbsent::Omit leaves out the key of every field that holds no
// value.
const json::Record<UploadMetadataWire>& json_record(std::type_identity<UploadMetadataWire>) {
  using json::WhenAbsent;
  static const auto record =
      json::Record<UploadMetadataWire>("UploadMetadataWire")
          .optional("id", &UploadMetadataWire::id, WhenAbsent::Omit)
          .optional("name", &UploadMetadataWire::name, WhenAbsent::Omit)
          .optional("parents", &UploadMetadataWire::parents, WhenAbsent::Omit)
          .optional("modifiedTime", &UploadMetadataWire::modifiedTime, WhenAbsent::Omit);
  return record;
}

}  // namespace

std::string upload_metadata_json(const UploadMetadata& metadata) {
  // parents becomes a one-element list when parent_id is given; with no parent there is no
  // "parents" key.
  UploadMetadataWire wire{metadata.id, metadata.name, std::nullopt, metadata.modified_time};
  if (metadata.parent_id) wire.parents = std::vector<std::string>{*metadata.parent_id};
  return json::write_json(wire);
}

// head holds the opening boundary, the JSON part, the second boundary and the file part's headers.
// tail holds the CRLF and the closing boundary with its trailing "--". The file bytes are moved
// in, not copied.
MultipartPieces multipart_pieces(std::string_view boundary, std::string_view metadata_json,
                                 std::string_view mime_type, std::string file_bytes) {
  std::string head;
  head.append("--").append(boundary).append("\r\n");
  head.append("Content-Type: application/json; charset=UTF-8\r\n\r\n");
  head.append(metadata_json).append("\r\n");
  head.append("--").append(boundary).append("\r\n");
  head.append("Content-Type: ").append(mime_type).append("\r\n\r\n");
  std::string tail;
  tail.append("\r\n--").append(boundary).append("--");
  return MultipartPieces{std::make_shared<const std::string>(std::move(head)),
                         std::make_shared<const std::string>(std::move(file_bytes)),
                         std::make_shared<const std::string>(std::move(tail))};
}

std::optional<std::string> accept_session_uri(std::string_view location,
                                              std::string_view upload_base) {
  // Empty or non-plain text is refused before parsing, so control bytes never reach libcurl.
  if (location.empty() || !is_plain_header_text(location)) return std::nullopt;
  auto session = origin_of(trim_blanks(location));
  auto base = origin_of(upload_base);
  if (!session || !base || session->has_user) return std::nullopt;
  // A plain-http session is admitted only for a plain-http base. The equality check below then
  // ties the scheme to the base's scheme, so an https session on an http base is refused as well.
  const bool scheme_ok =
      session->scheme == "https" || (base->scheme == "http" && session->scheme == "http");
  if (!scheme_ok || session->scheme != base->scheme) return std::nullopt;
  // Host (lowercased) and port (defaults filled in) must match exactly.
  if (session->host != base->host || session->port != base->port) return std::nullopt;
  return session->without_fragment;
}

std::optional<SourceStamp> read_source_stamp(const std::filesystem::path& path, int* error) {
  struct stat st {};
  // On failure, errno is copied into *error when the caller passed one.
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  // The modification time is kept in nanoseconds: tv_sec 3 and tv_nsec 5 give 3,000,000,005.
  return SourceStamp{
      static_cast<std::uint64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string stored_session(std::string_view session_uri, const SourceStamp& stamp) {
  std::string out(session_uri.substr(0, session_uri.find('#')));
  out.append(kStampMarker);
  out.append(std::to_string(stamp.size)).append(".").append(std::to_string(stamp.mtime_ns));
  return out;
}

// Text with no '#', another fragment, no dot or a number that does not parse keeps its URI and
// gets no stamp. The stamp is set only when both numbers parse.
StoredSession read_stored_session(std::string_view stored) {
  StoredSession out;
  const auto hash = stored.find('#');
  out.uri = std::string(stored.substr(0, hash));
  if (hash == std::string_view::npos) return out;
  std::string_view fragment = stored.substr(hash);
  if (!fragment.starts_with(kStampMarker)) return out;
  fragment.remove_prefix(kStampMarker.size());
  const auto dot = fragment.find('.');
  if (dot == std::string_view::npos) return out;
  auto size = parse_number<std::uint64_t>(fragment.substr(0, dot));
  auto mtime = parse_number<std::int64_t>(fragment.substr(dot + 1));
  if (size && mtime) out.stamp = SourceStamp{*size, *mtime};
  return out;
}

void cleanup_temp_archive(const std::filesystem::path& local_path,
                          const std::filesystem::path& temp_archives_dir) {
  namespace fs = std::filesystem;
  if (temp_archives_dir.empty()) return;
  std::error_code ec;
  const fs::path job_dir = local_path.parent_path();
  // A lexical check that the job folder sits in a folder named temp_archives comes first, before
  // the filesystem is touched.
  if (job_dir.empty() || job_dir.parent_path().filename() != kTempArchivesFolder) return;
  // Compared with links resolved: a folder merely named temp_archives, or a
  // link elsewhere that leads into ours, is left alone.
  const fs::path real_job = fs::canonical(job_dir, ec);
  if (ec) return;
  const fs::path real_root = fs::canonical(temp_archives_dir, ec);
  // The resolved job folder must lie directly inside the resolved root.
  if (ec || real_job.parent_path() != real_root) return;
  // The job folder as written must not be a link itself.
  if (fs::is_symlink(fs::symlink_status(job_dir, ec))) return;
  const fs::path file = real_job / local_path.filename();
  // Only a regular file is removed; a link in its place is left alone.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
  fs::remove(file, ec);
  // Succeeds only when the job folder is now empty.
  fs::remove(real_job, ec);
}

std::size_t sweep_temp_archives(const std::filesystem::path& temp_archives_dir,
                                const std::vector<TransferTask>& tasks) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status makes a root that is a link count as not a directory, so nothing is swept
  // through it.
  if (temp_archives_dir.empty() || !fs::is_directory(fs::symlink_status(temp_archives_dir, ec)))
    return 0;
  // The task paths are normalized the same way, so that both sides compare lexically.
  const fs::path root = temp_archives_dir.lexically_normal();
  std::set<std::string> in_use;
  for (const TransferTask& task : tasks) {
    // Downloads and finished uploads protect no folder.
    if (task.direction != TransferDirection::Upload || is_finished(task.status)) continue;
    const fs::path job_dir = fs::path(task.localPath).lexically_normal().parent_path();
    // Only a path of the form root/job/file protects its job folder, matched by the folder's name.
    if (job_dir.parent_path() == root) in_use.insert(job_dir.filename().string());
  }
  std::size_t removed = 0;
  // On an iteration error the loop stops; entries removed before it stay removed.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (in_use.contains(name)) continue;
    // remove_all removes a link itself, never what it points to.
    std::error_code gone;
    fs::remove_all(it->path(), gone);
    // Each entry removed without error counts once.
    if (!gone) ++removed;
  }
  return removed;
}

}  // namespace tessavon::upload
