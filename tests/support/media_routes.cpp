/*
 * Simulates Drive's byte downloads for tests: files.get with alt=media, files.export and export
 * links, all reading content out of the test server's DriveState. The constructor installs three
 * route handlers that share one State through a shared_ptr, so the handlers keep it alive for as
 * long as the server holds them. That State keeps, per file id, the faults a test has set and the
 * counters the routes fill in. Each handler looks the item up under the Drive lock, picks a status
 * and headers, records what it answered, and then hands the body to serve_content. serve_content
 * streams the body in pieces and applies cuts, pauses, stalls and byte flips as it goes.
 */
#include "support/media_routes.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "support/drive_routes.hpp"
#include "support/test_content.hpp"
#include "support/test_server.hpp"

namespace tessavon::testing {

namespace {

constexpr std::string_view kGoogleAppsPrefix = "application/vnd.google-apps.";
// Default size of each piece a body is streamed in when a test sets no piece size (256 KiB).
constexpr std::size_t kPiece = 256 * 1024;

// A parsed single range; `last` is empty for an open "bytes=a-" range.
struct ParsedRange {
  std::uint64_t first;
  std::optional<std::uint64_t> last;
};

// Accepts only text that is all decimal digits and fits in 64 bits. Empty text, a sign, trailing
// characters or overflow all give nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One "bytes=a-b" or "bytes=a-" range; anything else is read as no range, as
// Drive ignores a Range it cannot use.
std::optional<ParsedRange> parse_range(const httplib::Request& req) {
  // Every rejection gives nullopt, so the caller serves the whole file with 200. For example, a
  // suffix range "bytes=-500" has an empty start, fails parse_u64 and gets the full body.
  if (!req.has_header("Range")) return std::nullopt;
  const std::string header = req.get_header_value("Range");
  std::string_view value = header;
  if (!value.starts_with("bytes=")) return std::nullopt;
  value.remove_prefix(6);
  const auto dash = value.find('-');
  // A comma means several ranges, which are not served as a multipart body; they count as no
  // range.
  if (dash == std::string_view::npos || value.find(',') != std::string_view::npos)
    return std::nullopt;
  auto first = parse_u64(value.substr(0, dash));
  if (!first) return std::nullopt;
  ParsedRange range{*first, std::nullopt};
  // An empty end, as in "bytes=200-", leaves `last` unset. An end below the start, as in
  // "bytes=5-3", voids the whole range.
  if (dash + 1 < value.size()) {
    range.last = parse_u64(value.substr(dash + 1));
    if (!range.last || *range.last < *first) return std::nullopt;
  }
  return range;
}

// Gives Drive's JSON error shape with the given HTTP code, message and reason.
void answer_error(httplib::Response& res, int code, std::string_view message,
                  std::string_view reason) {
  res.status = code;
  res.set_content(drive_error_body(code, message, reason), "application/json; charset=UTF-8");
}

}  // namespace

// Per-file settings and counters, guarded by `mutex`. Every access goes through the lock because
// the route handlers run on the server's threads while the test thread reads and configures.
struct MediaRoutes::State {
  struct FileState {
    Mode mode = Mode::Honest;
    // Used only in ShortBodies mode; 0 still yields a 1-byte body.
    std::uint64_t short_length = 0;
    // An absolute file offset whose byte is inverted in media bodies.
    std::optional<std::uint64_t> corrupt_at;
    // Bytes actually written to the connection, counted after each successful sink write.
    std::uint64_t bytes_served = 0;
    std::vector<MediaAnswer> answers;
    std::size_t exports = 0;
    std::size_t link_exports = 0;
    // Each cut body stops after this many bytes, counted from the start of the body rather than
    // the file.
    std::optional<std::uint64_t> cut_after;
    std::optional<std::size_t> cuts_left;  // none: every answer
    std::size_t export_piece = 0;          // 0: the usual pieces
    std::chrono::milliseconds export_pause{0};
    bool endless_export = false;
    // Byte count after which media bodies stall; passed to serve_content as `hold_after`.
    std::optional<std::uint64_t> drip;
    std::size_t media_piece = 0;  // 0: the usual pieces
    std::chrono::milliseconds media_pause{0};
  };
  mutable std::mutex mutex;
  // std::less<> allows lookups by string_view without building a std::string.
  std::map<std::string, FileState, std::less<>> files;

  // Returns a copy taken under the lock, so a handler reads consistent settings without holding
  // the mutex while it streams. operator[] creates a default entry for a file seen for the first
  // time.
  FileState settings_of(const std::string& id) {
    std::lock_guard lock(mutex);
    return files[id];
  }
  void count(const std::string& id, std::uint64_t n) {
    std::lock_guard lock(mutex);
    files[id].bytes_served += n;
  }
  void record(const std::string& id, MediaAnswer answer) {
    std::lock_guard lock(mutex);
    files[id].answers.push_back(answer);
  }
  // Where the next answer's body is cut, when it is; counts the cut.
  std::optional<std::uint64_t> take_cut(const std::string& id) {
    std::lock_guard lock(mutex);
    auto& file = files[id];
    if (!file.cut_after) return std::nullopt;
    if (file.cuts_left) {
      if (*file.cuts_left == 0) return std::nullopt;
      --*file.cuts_left;
    }
    return file.cut_after;
  }
};

namespace {

// Serves bytes [begin, begin + length) of the stored content of `id`, a
// piece at a time, copied under the Drive lock so that large files are never
// copied whole. A file that changes size meanwhile ends the body.
// A body cut after `cut_after` bytes ends the connection there (the
// provider refuses to go on), however long the announced body is; pieces of
// `piece_bytes` bytes (0: the usual 256 KiB) with `pause` between them pace it.
// A body held after `hold_after` bytes sends nothing more until the server
// stops (the client's stall limit ends it).
void serve_content(TestServer& server, const std::shared_ptr<MediaRoutes::State>& state,
                   httplib::Response& res, const std::string& id, std::uint64_t begin,
                   std::uint64_t length, std::string content_type,
                   std::optional<std::uint64_t> corrupt_at,
                   std::optional<std::uint64_t> cut_after = std::nullopt,
                   std::size_t piece_bytes = 0,
                   std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                   std::optional<std::uint64_t> hold_after = std::nullopt) {
  // Zero-length bodies get a plain empty content rather than a provider, so no cut, pause or stall
  // applies to them.
  if (length == 0) {
    res.set_content("", content_type);
    return;
  }
  const std::size_t piece_size = piece_bytes ? piece_bytes : kPiece;
  // httplib calls the provider repeatedly with the body offset reached so far. Returning false
  // ends the body early, so the client sees fewer bytes than Content-Length announced. `server` is
  // captured by reference and must outlive the response.
  res.set_content_provider(
      static_cast<size_t>(length), content_type,
      [&server, state, id, begin, corrupt_at, cut_after, piece_size, pause, hold_after](
          size_t offset, size_t piece_length, httplib::DataSink& sink) {
        // The first call past the cut point stops the body. Because `n` is clamped below, the
        // previous piece ends exactly at `cut_after`.
        if (cut_after && offset >= *cut_after) return false;  // httplib closes the connection
        if (hold_after && offset >= *hold_after) {
          // Blocks this server thread until the server stops, then ends the body.
          server.wait(Fault::kForever);
          return false;
        }
        // Pauses come only between pieces, never before the first. A false result from wait ends
        // the body.
        if (offset > 0 && pause.count() > 0 && !server.wait(pause)) return false;
        // `at` is the offset in the stored file, and `offset` is within this body. For a range
        // starting at 200, body offset 0 reads file byte 200.
        const std::uint64_t at = begin + offset;
        std::size_t n = std::min(piece_length, piece_size);
        // Example: with cut_after 100 and a 1000-byte body, the first piece is min(1000, 262144,
        // 100) = 100 bytes and the next call returns false.
        if (cut_after)
          n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *cut_after - offset));
        if (hold_after)
          n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *hold_after - offset));
        // Only this piece is copied under the Drive lock. The item is looked up again on each
        // piece, so content that shrinks or disappears mid-body gives an empty piece.
        std::string piece = server.with_drive([&](DriveState& d) -> std::string {
          const DriveItem* item = d.find(id);
          if (!item || at >= item->content.size()) return {};
          return item->content.substr(static_cast<size_t>(at), n);
        });
        if (piece.empty()) return false;
        // corrupt_at is absolute. With corrupt_at 300 and a piece starting at file byte 200,
        // piece[100] has all its bits flipped by XOR 0xFF.
        if (corrupt_at && *corrupt_at >= at && *corrupt_at < at + piece.size())
          piece[static_cast<size_t>(*corrupt_at - at)] ^= static_cast<char>(0xFF);
        if (!sink.write(piece.data(), piece.size())) return false;
        // Counts only bytes the sink accepted, so a body that is cut or abandoned adds only what
        // was handed over.
        state->count(id, piece.size());
        return true;
      });
}

void media(TestServer& server, const std::shared_ptr<MediaRoutes::State>& state, Call& call,
           httplib::Response& res) {
  const std::string id = call.captures.at(0);
  struct Found {
    bool exists = false;
    bool binary = false;
    std::uint64_t size = 0;
    std::string mime_type;
  };
  const Found found = server.with_drive([&](DriveState& d) {
    // The path id is resolved before lookup, but settings and counters stay keyed by the id as it
    // appears in the path.
    const DriveItem* item = d.find(d.resolve(id));
    if (!item || item->trashed) return Found{};
    return Found{
        true,
        !item->is_folder() && !std::string_view(item->mime_type).starts_with(kGoogleAppsPrefix),
        item->content.size(), item->mime_type};
  });
  if (!found.exists)
    return answer_error(res, 404, fmt::format("File not found: {}.", id), "notFound");
  if (!found.binary)
    return answer_error(res, 403,
                        "Only files with binary content can be downloaded. Use Export with Docs "
                        "Editors files.",
                        "fileNotDownloadable");

  // The Range is recorded as the client sent it, even in modes that ignore it.
  const auto file = state->settings_of(id);
  const auto range = parse_range(call.request);
  MediaAnswer answer;
  if (range) {
    answer.first = range->first;
    answer.last = range->last;
  }
  const std::uint64_t size = found.size;

  std::uint64_t begin = 0;
  std::uint64_t length = size;
  // IgnoreRange and EmptyBodies both skip range handling and answer 200.
  if (range && file.mode != MediaRoutes::Mode::IgnoreRange &&
      file.mode != MediaRoutes::Mode::EmptyBodies) {
    // This check also covers an empty file: any start is >= 0, so the `size - 1` below never
    // wraps.
    if (range->first >= size) {
      res.status = 416;
      res.set_header("Content-Range", fmt::format("bytes */{}", size));
      res.set_content(fmt::format("Request range not satisfiable"), "text/plain");
      answer.status = 416;
      state->record(id, answer);
      return;
    }
    // The end is clamped to the last byte. For a 1000-byte file, "bytes=200-" gives begin 200,
    // length 800 and "bytes 200-999/1000". WrongStart turns the header into "bytes 201-1000/1000".
    const std::uint64_t last = std::min(range->last.value_or(size - 1), size - 1);
    begin = range->first;
    length = last - begin + 1;
    if (file.mode == MediaRoutes::Mode::ShortBodies)
      length = std::min(length, std::max<std::uint64_t>(file.short_length, 1));
    std::uint64_t shown_first = begin;
    std::uint64_t shown_total = size;
    if (file.mode == MediaRoutes::Mode::WrongStart) shown_first = begin + 1;
    if (file.mode == MediaRoutes::Mode::WrongTotal) shown_total = size + 1;
    res.status = 206;
    res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", shown_first,
                                                shown_first + length - 1, shown_total));
  } else {
    res.status = 200;
    if (file.mode == MediaRoutes::Mode::EmptyBodies) length = 0;
  }
  answer.status = res.status;
  answer.length = length;
  // The answer is recorded before the body streams, so `length` is what the headers announce, not
  // what arrives.
  state->record(id, answer);
  serve_content(server, state, res, id, begin, length, found.mime_type, file.corrupt_at,
                state->take_cut(id), file.media_piece, file.media_pause, file.drip);
}

void export_file(TestServer& server, const std::shared_ptr<MediaRoutes::State>& state, Call& call,
                 httplib::Response& res) {
  const std::string id = call.captures.at(0);
  struct Found {
    bool exists = false;
    std::string mime_type;
    std::uint64_t size = 0;
    std::vector<std::string> formats;
  };
  const Found found = server.with_drive([&](DriveState& d) {
    const DriveItem* item = d.find(d.resolve(id));
    if (!item || item->trashed) return Found{};
    const auto it = d.account.export_formats.find(item->mime_type);
    return Found{true, item->mime_type, item->content.size(),
                 it == d.account.export_formats.end() ? std::vector<std::string>{} : it->second};
  });
  // Checks run in this order: unknown or trashed file 404, missing mimeType 400, non-Docs item
  // 403, unlisted target format 400, oversize 403.
  if (!found.exists)
    return answer_error(res, 404, fmt::format("File not found: {}.", id), "notFound");
  if (!call.request.has_param("mimeType"))
    return answer_error(res, 400, "Required parameter: mimeType", "required");
  const std::string wanted = call.request.get_param_value("mimeType");
  const bool google_apps = std::string_view(found.mime_type).starts_with(kGoogleAppsPrefix) &&
                           found.mime_type != kDriveFolderMime;
  if (!google_apps)
    return answer_error(res, 403, "Export only supports Docs Editors files.", "fileNotExportable");
  const bool supported = std::ranges::find(found.formats, wanted) != found.formats.end();
  if (!supported)
    return answer_error(res, 400, "The requested conversion is not supported.", "badRequest");
  if (found.size > kExportSizeLimit)
    return answer_error(res, 403, "This file is too large to be exported.",
                        "exportSizeLimitExceeded");
  // The count is raised and the settings are copied in one locked step, so only exports that
  // passed every check are counted.
  MediaRoutes::State::FileState file;
  {
    std::lock_guard lock(state->mutex);
    ++state->files[id].exports;
    file = state->files[id];
  }
  res.status = 200;
  // The endless body is chunked and has no length. It ends only when the server stops or a write
  // fails.
  if (file.endless_export) {
    res.set_chunked_content_provider(wanted,
                                     [&server, state, id](size_t offset, httplib::DataSink& sink) {
                                       if (server.stopping()) return false;
                                       const std::string piece = test_content(offset, kPiece);
                                       if (!sink.write(piece.data(), piece.size())) return false;
                                       state->count(id, piece.size());
                                       return true;
                                     });
    return;
  }
  // Exports stream the stored content unchanged under the requested type, with no corrupt offset,
  // cut or stall.
  serve_content(server, state, res, id, 0, found.size, wanted, std::nullopt, std::nullopt,
                file.export_piece, file.export_pause);
}

// An export link: the export without files.export's size limit.
void export_by_link(TestServer& server, const std::shared_ptr<MediaRoutes::State>& state,
                    Call& call, httplib::Response& res) {
  const std::string id = call.captures.at(0);
  // A missing mimeType becomes an empty string, which matches no listed format and so gets 400.
  const std::string wanted =
      call.request.has_param("mimeType") ? call.request.get_param_value("mimeType") : "";
  struct Found {
    bool exists = false;
    bool supported = false;
    std::uint64_t size = 0;
  };
  const Found found = server.with_drive([&](DriveState& d) {
    const DriveItem* item = d.find(d.resolve(id));
    if (!item || item->trashed) return Found{};
    const auto it = d.account.export_formats.find(item->mime_type);
    // Unlike files.export, the size limit and the Google-apps type are not checked; only the
    // format list of the item's type decides.
    const bool supported = it != d.account.export_formats.end() &&
                           std::ranges::find(it->second, wanted) != it->second.end();
    return Found{true, supported, item->content.size()};
  });
  if (!found.exists)
    return answer_error(res, 404, fmt::format("File not found: {}.", id), "notFound");
  if (!found.supported)
    return answer_error(res, 400, "The requested conversion is not supported.", "badRequest");
  MediaRoutes::State::FileState file;
  {
    std::lock_guard lock(state->mutex);
    ++state->files[id].link_exports;
    file = state->files[id];
  }
  serve_content(server, state, res, id, 0, found.size, wanted, std::nullopt, std::nullopt,
                file.export_piece, file.export_pause);
}

}  // namespace

MediaRoutes::MediaRoutes(TestServer& server) : state_(std::make_shared<State>()) {
  auto state = state_;
  // The predicate sends only alt=media requests here; other requests on this path fall through to
  // other routes.
  server.route_when(
      "GET", "/drive/v3/files/([^/]+)",
      [](const httplib::Request& req) {
        return req.has_param("alt") && req.get_param_value("alt") == "media";
      },
      [&server, state](Call& call, httplib::Response& res) { media(server, state, call, res); });
  server.route("GET", "/export-links/([^/]+)",
               [&server, state](Call& call, httplib::Response& res) {
                 export_by_link(server, state, call, res);
               });
  server.route("GET", "/drive/v3/files/([^/]+)/export",
               [&server, state](Call& call, httplib::Response& res) {
                 export_file(server, state, call, res);
               });
}

// Every setter creates the file's entry if it is missing, so settings can be made before the file
// exists.
void MediaRoutes::set_mode(const std::string& file_id, Mode mode, std::uint64_t short_length) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files[file_id];
  file.mode = mode;
  file.short_length = short_length;
}

void MediaRoutes::cut_bodies(const std::string& file_id, std::uint64_t after_bytes,
                             std::optional<std::size_t> times) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files[file_id];
  file.cut_after = after_bytes;
  file.cuts_left = times;
}

// Returns nullopt both for an unknown file and for unlimited cutting.
std::optional<std::size_t> MediaRoutes::cuts_left(const std::string& file_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(file_id);
  return it == state_->files.end() ? std::nullopt : it->second.cuts_left;
}

void MediaRoutes::pace_export(const std::string& file_id, std::size_t piece,
                              std::chrono::milliseconds pause) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files[file_id];
  file.export_piece = piece;
  file.export_pause = pause;
}

void MediaRoutes::drip(const std::string& file_id, std::uint64_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->files[file_id].drip = bytes;
}

void MediaRoutes::pace_media(const std::string& file_id, std::size_t piece,
                             std::chrono::milliseconds pause) {
  std::lock_guard lock(state_->mutex);
  auto& file = state_->files[file_id];
  file.media_piece = piece;
  file.media_pause = pause;
}

void MediaRoutes::endless_export(const std::string& file_id) {
  std::lock_guard lock(state_->mutex);
  state_->files[file_id].endless_export = true;
}

void MediaRoutes::corrupt(const std::string& file_id, std::uint64_t offset) {
  std::lock_guard lock(state_->mutex);
  state_->files[file_id].corrupt_at = offset;
}

void MediaRoutes::heal(const std::string& file_id) {
  std::lock_guard lock(state_->mutex);
  state_->files[file_id].corrupt_at.reset();
}

std::uint64_t MediaRoutes::bytes_served(const std::string& file_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(file_id);
  return it == state_->files.end() ? 0 : it->second.bytes_served;
}

std::vector<MediaAnswer> MediaRoutes::answers(const std::string& file_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(file_id);
  return it == state_->files.end() ? std::vector<MediaAnswer>{} : it->second.answers;
}

std::size_t MediaRoutes::exports(const std::string& file_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(file_id);
  return it == state_->files.end() ? 0 : it->second.exports;
}

std::size_t MediaRoutes::link_exports(const std::string& file_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(file_id);
  return it == state_->files.end() ? 0 : it->second.link_exports;
}

// Clears counts and recorded answers only. Modes, cuts, pacing, drip and corruption stay as they
// were.
void MediaRoutes::reset_counters() {
  std::lock_guard lock(state_->mutex);
  for (auto& [id, file] : state_->files) {
    file.bytes_served = 0;
    file.answers.clear();
    file.exports = 0;
    file.link_exports = 0;
  }
}

}  // namespace tessavon::testing
