/*
 * Emulates Drive's upload endpoint on the test server: POST creates files through a multipart body
 * or by opening a resumable session, PATCH on a file id does the same for a new revision, and
 * streamed PUTs carry a session's chunks. Multipart requests write the Drive state at once; a
 * session only checks its target when it starts and creates the file in finalize once every byte
 * is stored. Sessions, counters and test-set faults live in one State behind one mutex, shared
 * with the route handlers. When both locks are held, the State mutex is taken before the Drive
 * lock.
 */
#include "support/upload_routes.hpp"

#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>

#include <sys/socket.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/drive_fields.hpp"
#include "support/drive_routes.hpp"

namespace tessavon::testing {

namespace {

using Json = nlohmann::ordered_json;

// 262144 bytes, 256 KiB: the block size an interrupted chunk is rounded down to.
constexpr std::uint64_t kGranule = 262'144;
constexpr const char* kUploadPath = "/upload/drive/v3/files";
constexpr const char* kDefaultFields = "kind,id,name,mimeType";

// One resumable session: info is what tests read back, data the bytes stored so far (moved out
// when finalize builds the file), fields the selection the start asked for.
struct Session {
  UploadSessionInfo info;
  std::optional<std::string> modified_time;
  std::string data;
  std::string fields;
  int gone_status = 0;  // 404 or 410 once expired
};

// Accepts only a whole, non-empty decimal text: "12a", "-1", "" and values past 2^64-1 all give
// nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "bytes A-B/N" or "bytes */N".
struct ContentRange {
  bool query = false;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

std::optional<ContentRange> parse_content_range(std::string_view text) {
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto total = number(text.substr(slash + 1));
  if (!total) return std::nullopt;
  std::string_view span = text.substr(0, slash);
  ContentRange r;
  r.total = *total;
  if (span == "*") {
    r.query = true;
    return r;
  }
  const auto dash = span.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = number(span.substr(0, dash));
  auto last = number(span.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  r.first = *first;
  r.last = *last;
  return r;
}

void answer_error(httplib::Response& res, int code, std::string_view message,
                  std::string_view reason) {
  res.status = code;
  res.set_content(drive_error_body(code, message, reason), "application/json; charset=UTF-8");
}

// The record of a file; its digest (a pass over all its bytes) only when
// the field selection can include it.
Json file_json(const DriveItem& item, bool with_md5) {
  Json j;
  j["kind"] = "drive#file";
  j["id"] = item.id;
  j["name"] = item.name;
  j["mimeType"] = item.mime_type;
  if (!item.parents.empty()) j["parents"] = item.parents;
  j["size"] = std::to_string(item.content.size());
  if (with_md5) j["md5Checksum"] = item.md5();
  j["createdTime"] = item.created_time;
  j["modifiedTime"] = item.modified_time;
  return j;
}

bool answer_file(httplib::Response& res, const DriveItem& item, const std::string& fields,
                 int status) {
  // A bad selection turns the reply into a 400, and the caller learns of it from false.
  auto mask = parse_fields(fields);
  if (!mask) {
    answer_error(res, 400, "Invalid field selection " + fields, "invalidParameter");
    return false;
  }
  // A plain substring test: any selection naming md5Checksum or holding '*' pays for the digest
  // pass.
  const bool with_md5 =
      fields.find("md5Checksum") != std::string::npos || fields.find('*') != std::string::npos;
  auto out = apply_fields(file_json(item, with_md5), *mask, file_schema());
  if (!out) {
    answer_error(res, 400, "Invalid field selection " + out.error(), "invalidParameter");
    return false;
  }
  res.status = status;
  // Invalid UTF-8 in a name is replaced instead of making dump throw.
  res.set_content(out->dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json; charset=UTF-8");
  return true;
}

std::string param(const Call& call, const char* name) {
  return call.request.has_param(name) ? call.request.get_param_value(name) : std::string{};
}

}  // namespace

struct UploadRoutes::State {
  mutable std::mutex mutex;
  std::condition_variable released_cv;
  std::map<std::string, Session> sessions;
  // Session ids in creation order; the map orders by text, so "session10" would sort before
  // "session2".
  std::vector<std::string> order;
  std::size_t multipart_count = 0;
  std::size_t revision_requests = 0;
  std::uint64_t next_id = 1;

  // One-shot: the next chunk PUT that passes validation takes it.
  std::optional<std::uint64_t> drop_after;
  std::optional<std::uint64_t> stall_after;
  std::optional<std::uint64_t> hold_after;  // every chunk PUT, until release()
  std::size_t stalled = 0;                  // chunk PUTs waiting for release()
  std::vector<int> held_sockets;            // their connections' sockets
  std::uint64_t releases = 0;               // release() calls so far
  // Bytes to take back from the next accepted chunk, one-shot.
  std::optional<std::uint64_t> short_ack;
  // While set, every chunk's new bytes are discarded.
  bool refuse = false;
  bool final_as_308 = false;
  bool created = false;
  std::optional<std::string> location;
  std::function<void(const ChunkSeen&)> hook;

  // 201 or 200 for completed creates and sessions; a multipart revision always answers 200.
  int complete_status() const { return created ? 201 : 200; }
};

namespace {

using State = UploadRoutes::State;

// A metadata part or body: {"id": ..., "name": ..., "parents": [one id],
// "modifiedTime": ...}, every key optional.
struct Metadata {
  std::string name = "Untitled";
  // named and has_parents tell a given name or parent from the defaults "Untitled" and "root".
  bool named = false;
  std::string parent = "root";
  bool has_parents = false;
  std::optional<std::string> id;
  std::optional<std::string> modified_time;
};

std::optional<Metadata> read_metadata(std::string_view text) {
  Metadata m;
  // An empty body means defaults only: a file named Untitled in root.
  if (text.empty()) return m;
  // Parses without exceptions; bad JSON comes back discarded.
  Json body = Json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  if (body.contains("name")) {
    if (!body["name"].is_string()) return std::nullopt;
    m.name = body["name"].get<std::string>();
    m.named = true;
  }
  if (body.contains("parents")) {
    const Json& p = body["parents"];
    // Exactly one parent, as a string; an empty list or two parents fail the parse.
    if (!p.is_array() || p.size() != 1 || !p[0].is_string()) return std::nullopt;
    m.parent = p[0].get<std::string>();
    m.has_parents = true;
  }
  // Both keys must be strings when present; the conditional picks which optional receives the
  // value.
  for (const char* key : {"id", "modifiedTime"}) {
    if (!body.contains(key)) continue;
    if (!body[key].is_string()) return std::nullopt;
    (std::string_view(key) == "id" ? m.id : m.modified_time) = body[key].get<std::string>();
  }
  return m;
}

// A create's id: nothing to say, or Drive's refusal (answered here).
bool id_refused(DriveState& d, const Metadata& meta, httplib::Response& res) {
  if (!meta.id) return false;
  auto refused = refuse_new_id(d, *meta.id);
  if (!refused) return false;
  res.status = refused->code;
  res.set_content(drive_error_body(refused->code, refused->message, refused->reason),
                  "application/json; charset=UTF-8");
  return true;
}

// An update carries no parents: Drive moves files through addParents.
bool update_metadata_ok(const Metadata& meta, httplib::Response& res) {
  // An id in the body is refused too, with the same 403.
  if (!meta.has_parents && !meta.id) return true;
  res.status = 403;
  res.set_content(drive_error_body(403,
                                   "The parents field is not directly writable in update "
                                   "requests. Use the addParents and removeParents "
                                   "parameters instead.",
                                   "fieldNotWritable"),
                  "application/json; charset=UTF-8");
  return false;
}

// A new revision of `item`: the bytes, the type, and the metadata given.
void new_revision(DriveState& d, DriveItem& item, std::string content, std::string mime_type,
                  const Metadata& meta) {
  item.content = std::move(content);
  item.mime_type = std::move(mime_type);
  if (meta.named) item.name = meta.name;
  // A given modifiedTime wins; otherwise the Drive state's next time is stamped.
  item.modified_time = meta.modified_time.value_or(d.next_time());
  ++item.revisions;
  d.note_change(item.id);
}

// The parent must be a folder the state holds.
bool parent_ok(DriveState& d, const std::string& parent) {
  // A missing item and a parent that is a file both fail.
  const DriveItem* p = d.find(d.resolve(parent));
  return p && p->is_folder();
}

// A new file in a shared drive that holds its limit of items is refused.
bool shared_drive_refused(DriveState& d, const std::string& parent, httplib::Response& res) {
  if (!d.shared_drive_full(parent)) return false;
  answer_error(res, 403, "The file limit for this shared drive has been exceeded.",
               "teamDriveFileLimitExceeded");
  return true;
}

// `target`: the file a PATCH names (a new revision); empty for a create.
void multipart_upload(State& state, Call& call, httplib::Response& res,
                      const std::string& target = {}) {
  const std::string type = call.request.get_header_value("Content-Type");
  const std::string prefix = "multipart/related; boundary=";
  if (!type.starts_with(prefix)) {
    answer_error(res, 400, "Bad content type", "badContent");
    return;
  }
  const std::string boundary = type.substr(prefix.size());
  const std::string& body = call.body;
  // The body must be exactly "--B\r\n", the JSON head line and blank line, the metadata,
  // "\r\n--B\r\n", "Content-Type: T\r\n\r\n", the content, then "\r\n--B--" with nothing after, B
  // being the boundary from the Content-Type header.
  const std::string open = "--" + boundary + "\r\n";
  const std::string meta_head = "Content-Type: application/json; charset=UTF-8\r\n\r\n";
  const std::string between = "\r\n--" + boundary + "\r\n";
  const std::string close = "\r\n--" + boundary + "--";
  auto malformed = [&] { answer_error(res, 400, "Malformed multipart body", "badContent"); };
  if (!body.starts_with(open + meta_head) || !body.ends_with(close)) return malformed();
  const std::size_t meta_start = open.size() + meta_head.size();
  // The metadata ends at the first delimiter after it.
  const std::size_t meta_end = body.find(between, meta_start);
  if (meta_end == std::string::npos) return malformed();
  const std::size_t media_head = meta_end + between.size();
  if (body.compare(media_head, 14, "Content-Type: ") != 0) return malformed();
  const std::size_t head_end = body.find("\r\n\r\n", media_head);
  if (head_end == std::string::npos) return malformed();
  // The media type is everything after "Content-Type: " up to the blank line.
  const std::string media_type = body.substr(media_head + 14, head_end - media_head - 14);
  const std::size_t content_start = head_end + 4;
  const std::size_t content_end = body.size() - close.size();
  // Catches a body too short to hold the media head and the close delimiter without overlap.
  if (content_end < content_start) return malformed();
  auto meta = read_metadata(std::string_view(body).substr(meta_start, meta_end - meta_start));
  if (!meta) {
    answer_error(res, 400, "Invalid JSON payload received.", "parseError");
    return;
  }
  const std::string fields =
      call.request.has_param("fields") ? param(call, "fields") : kDefaultFields;
  call.server.with_drive([&](DriveState& d) {
    std::string content = body.substr(content_start, content_end - content_start);
    if (!target.empty()) {
      DriveItem* item = d.find(d.resolve(target));
      if (!item || item->is_folder()) {
        answer_error(res, 404, "File not found: " + target + ".", "notFound");
        return;
      }
      if (!update_metadata_ok(*meta, res)) return;
      new_revision(d, *item, std::move(content), media_type, *meta);
      answer_file(res, *item, fields, 200);
      return;
    }
    if (!parent_ok(d, meta->parent)) {
      answer_error(res, 404, "File not found: " + meta->parent + ".", "notFound");
      return;
    }
    if (shared_drive_refused(d, meta->parent, res)) return;
    if (id_refused(d, *meta, res)) return;
    DriveItem item;
    item.id = meta->id.value_or("");
    item.name = meta->name;
    item.mime_type = media_type;
    item.parents = {meta->parent};
    item.content = std::move(content);
    item.modified_time = meta->modified_time.value_or("");
    answer_file(res, d.add(std::move(item)), fields, state.complete_status());
  });
  // Counted after the Drive step whatever it answered, so refused creates count too; 400s for the
  // layout or the JSON do not.
  std::lock_guard lock(state.mutex);
  ++state.multipart_count;
}

void start_session(State& state, Call& call, httplib::Response& res,
                   const std::string& target = {}) {
  auto meta = read_metadata(call.body);
  if (!meta) {
    answer_error(res, 400, "Invalid JSON payload received.", "parseError");
    return;
  }
  // Only checks here: the target or parent, the shared-drive limit and the requested id; nothing
  // is written to Drive until finalize.
  const bool accepted = call.server.with_drive([&](DriveState& d) {
    if (!target.empty()) {
      const DriveItem* item = d.find(d.resolve(target));
      if (!item || item->is_folder()) {
        answer_error(res, 404, "File not found: " + target + ".", "notFound");
        return false;
      }
      return update_metadata_ok(*meta, res);
    }
    if (!parent_ok(d, meta->parent)) {
      answer_error(res, 404, "File not found: " + meta->parent + ".", "notFound");
      return false;
    }
    if (shared_drive_refused(d, meta->parent, res)) return false;
    return !id_refused(d, *meta, res);
  });
  if (!accepted) return;
  Session s;
  s.info.name = meta->name;
  s.info.parent = meta->parent;
  s.info.requested_id = meta->id;
  s.info.target_id = target.empty() ? std::nullopt : std::optional<std::string>(target);
  s.info.renames = meta->named;
  s.modified_time = meta->modified_time;
  s.info.mime_type = call.request.has_header("X-Upload-Content-Type")
                         ? call.request.get_header_value("X-Upload-Content-Type")
                         : "application/octet-stream";
  if (call.request.has_header("X-Upload-Content-Length")) {
    s.info.declared_size = number(call.request.get_header_value("X-Upload-Content-Length"));
    // Checked after Drive accepted the target; a bad length answers 400 and no session is made.
    if (!s.info.declared_size) {
      answer_error(res, 400, "Invalid X-Upload-Content-Length", "invalid");
      return;
    }
    s.data.reserve(*s.info.declared_size);
  }
  s.fields = call.request.has_param("fields") ? param(call, "fields") : kDefaultFields;
  // Kept for session_bearers with only the "Bearer " prefix stripped.
  if (const std::string auth = call.request.get_header_value("Authorization");
      auth.rfind("Bearer ", 0) == 0)
    s.info.bearer = auth.substr(7);
  std::lock_guard lock(state.mutex);
  // Ids run session1, session2, ... across every session of this State.
  s.info.id = fmt::format("session{}", state.next_id++);
  const std::string scheme = call.request.has_header("X-Forwarded-Proto")
                                 ? call.request.get_header_value("X-Forwarded-Proto")
                                 : "http";
  const std::string location = state.location.value_or(
      fmt::format("{}://{}{}?uploadType=resumable&upload_id={}", scheme,
                  call.request.get_header_value("Host"), kUploadPath, s.info.id));
  state.order.push_back(s.info.id);
  state.sessions.emplace(s.info.id, std::move(s));
  res.status = 200;
  res.set_header("Location", location);
  res.set_content("", "text/plain");
}

// Creates the Drive file of a complete session (once), or gives the file an
// update session names its new revision.
void finalize(State& state, Session& s, TestServer& server) {
  // A second call after completion does nothing, so repeated final PUTs never add a second file.
  if (s.info.completed) return;
  std::string content = std::move(s.data);  // the session is done with its bytes
  // Clearing leaves the moved-from string in a known empty state.
  s.data.clear();
  s.info.file_id = server.with_drive([&](DriveState& d) -> std::string {
    if (s.info.target_id) {
      DriveItem* item = d.find(d.resolve(*s.info.target_id));
      // A target deleted since the session began leaves file_id empty, so answer_record answers
      // 404.
      if (!item) return {};
      Metadata meta;
      meta.name = s.info.name;
      meta.named = s.info.renames;
      meta.modified_time = s.modified_time;
      new_revision(d, *item, std::move(content), s.info.mime_type, meta);
      return item->id;
    }
    DriveItem item;
    item.id = s.info.requested_id.value_or("");
    item.name = s.info.name;
    item.mime_type = s.info.mime_type;
    item.parents = {s.info.parent};
    item.content = std::move(content);
    item.modified_time = s.modified_time.value_or("");
    return d.add(std::move(item)).id;
  });
  s.info.completed = true;
  (void)state;
}

void answer_record(Session& s, TestServer& server, httplib::Response& res, int status) {
  server.with_drive([&](DriveState& d) {
    const DriveItem* item = d.find(s.info.file_id);
    if (!item) {
      answer_error(res, 404, "File not found.", "notFound");
      return;
    }
    answer_file(res, *item, s.fields, status);
  });
}

void answer_progress(const Session& s, httplib::Response& res) {
  res.status = 308;
  // The Range is inclusive: 524288 stored bytes give "bytes=0-524287"; with none stored no Range
  // header is sent.
  if (s.info.stored > 0) res.set_header("Range", fmt::format("bytes=0-{}", s.info.stored - 1));
  res.set_content("", "text/plain");
}

void session_put(State& state, Call& call, httplib::Response& res) {
  const std::string id = param(call, "upload_id");
  std::unique_lock lock(state.mutex);
  auto it = state.sessions.find(id);
  // Unknown ids answer 404; an expired session answers the status expire_sessions gave it, and its
  // status queries are still counted.
  if (it == state.sessions.end() || it->second.gone_status != 0) {
    const int status = it == state.sessions.end() ? 404 : it->second.gone_status;
    if (it != state.sessions.end() &&
        call.request.get_header_value("Content-Range").starts_with("bytes */"))
      ++it->second.info.status_queries;
    lock.unlock();
    // Every error path drains the body, with the State mutex released, before answering.
    call.read_body([](std::string_view) { return true; });
    answer_error(res, status, "Upload session not found or expired.", "notFound");
    return;
  }
  Session& s = it->second;
  const std::string range_text = call.request.get_header_value("Content-Range");
  std::optional<ContentRange> range;
  if (!range_text.empty()) {
    range = parse_content_range(range_text);
    if (!range) {
      lock.unlock();
      call.read_body([](std::string_view) { return true; });
      answer_error(res, 400, "Invalid Content-Range", "badRequest");
      return;
    }
  }

  // The status query, and the empty PUT that finishes an empty file.
  if (!range || range->query) {
    ++s.info.status_queries;
    lock.unlock();
    call.read_body([](std::string_view) { return true; });
    // Relocked after draining; the session reference stays valid because sessions are never erased
    // from the map.
    lock.lock();
    const std::uint64_t total = range ? range->total : s.info.stored;
    if (!s.info.completed && s.info.stored == total &&
        (!s.info.declared_size || *s.info.declared_size == total) && !range) {
      finalize(state, s, call.server);
    }
    if (s.info.completed) {
      const int status = state.complete_status();
      lock.unlock();
      answer_record(s, call.server, res, status);
      return;
    }
    answer_progress(s, res);
    return;
  }

  // The total must match any declared size, and the range must end inside it.
  if ((s.info.declared_size && range->total != *s.info.declared_size) ||
      range->last >= range->total) {
    lock.unlock();
    call.read_body([](std::string_view) { return true; });
    answer_error(res, 400, "Content-Range does not match the upload.", "badRequest");
    return;
  }
  // An overlap with stored bytes is allowed and counted as resent; a gap is not. With 262144
  // stored, a chunk from 0 or 262144 is taken, one from 300000 refused.
  if (range->first > s.info.stored) {
    lock.unlock();
    call.read_body([](std::string_view) { return true; });
    answer_error(res, 400, "Content-Range starts past the stored bytes.", "badRequest");
    return;
  }
  s.info.content_ranges.push_back(range_text);
  const std::uint64_t before = s.info.stored;
  // Only a PUT that got this far takes the one-shot faults; hold_after stays set and serves as the
  // stall for every chunk until release().
  const auto drop_after = std::exchange(state.drop_after, std::nullopt);
  auto stall_after = std::exchange(state.stall_after, std::nullopt);
  if (!stall_after) stall_after = state.hold_after;
  const auto short_ack = std::exchange(state.short_ack, std::nullopt);
  const bool refuse = state.refuse;
  lock.unlock();
  // The socket is looked up only for stalls, for held_bytes_acknowledged.
  const int connection = stall_after ? connection_socket(call.request) : -1;

  // Bytes go into the session as they arrive (under the lock per piece).
  std::uint64_t received = 0;
  bool cut = false;
  // The limit counts bytes of this PUT's body, not file offsets; a drop takes precedence over a
  // stall.
  const std::optional<std::uint64_t> limit = drop_after ? drop_after : stall_after;
  const bool whole = call.read_body([&](std::string_view bytes) {
    // Trims the piece so exactly limit bytes count as received, then stops reading: with limit
    // 300000, 262144 already in and a 65536-byte piece, 37856 are kept. A piece ending exactly on
    // the limit also stops reading.
    if (limit && received + bytes.size() >= *limit) {
      bytes = bytes.substr(0, static_cast<std::size_t>(*limit - received));
      cut = true;
    }
    std::lock_guard piece_lock(state.mutex);
    std::uint64_t pos = range->first + received;
    s.info.bytes_received += bytes.size();
    // Bytes below the stored size are a resend and are skipped; the rest is appended, so after
    // each piece pos equals stored.
    for (std::size_t i = 0; i < bytes.size();) {
      if (pos < s.info.stored) {
        const std::uint64_t skip = std::min<std::uint64_t>(s.info.stored - pos, bytes.size() - i);
        s.info.resent_bytes += skip;
        pos += skip;
        i += static_cast<std::size_t>(skip);
        continue;
      }
      s.data.append(bytes.substr(i));
      pos += bytes.size() - i;
      s.info.stored = s.data.size();
      break;
    }
    received += bytes.size();
    return !cut;
  });

  lock.lock();
  if (!whole || cut) {
    // An interrupted chunk keeps whole 256 KiB blocks only, as Drive does.
    const std::uint64_t kept = std::max(before, s.info.stored - s.info.stored % kGranule);
    // With 262144 stored before and 600000 now, 524288 stay; with 300000 now, the kept size falls
    // back to the 262144 from before.
    s.data.resize(kept);
    s.info.stored = kept;
    if (stall_after) {
      // Waits for a release() after this stall began, so one release opens
      // every chunk held at the time.
      const std::uint64_t seen = state.releases;
      // stalled and held_sockets let tests see how many chunks wait and how much their connections
      // took.
      ++state.stalled;
      state.held_sockets.push_back(connection);
      state.released_cv.notify_all();
      // Polls every 20 ms so a stopping server ends the wait even without a notify.
      while (state.releases == seen && !call.server.stopping())
        state.released_cv.wait_for(lock, std::chrono::milliseconds(20));
      std::erase(state.held_sockets, connection);
      --state.stalled;
    }
    lock.unlock();
    // Only a drop shuts the connection down; a stall that ends answers 500.
    if (drop_after) shut_down_connection(call.request);
    res.status = 500;
    return;
  }
  if (refuse) {
    // No new bytes of this chunk are kept, so the 308 reports the size from before it.
    s.data.resize(before);
    s.info.stored = before;
  }
  if (short_ack) {
    // Takes back up to short_ack of this chunk's new bytes, never older ones: from 0, 524288 new
    // and short_ack 1000 leave 523288, off a block boundary.
    const std::uint64_t keep = s.info.stored - std::min(*short_ack, s.info.stored - before);
    s.data.resize(keep);
    s.info.stored = keep;
  }
  // The hook is copied and called with the mutex released, so it can call UploadRoutes methods,
  // which lock it, and on_chunk can replace it meanwhile.
  auto hook = state.hook;
  ChunkSeen seen{s.info.id, range->first, received, range_text};
  lock.unlock();
  if (hook) hook(seen);
  lock.lock();

  // refuse and short_ack can keep this false even when the range reaches the total.
  if (s.info.stored == range->total) {
    finalize(state, s, call.server);
    // The file is still created, but the answer is a 308 with the full Range.
    if (state.final_as_308) {
      answer_progress(s, res);
      return;
    }
    const int status = state.complete_status();
    lock.unlock();
    answer_record(s, call.server, res, status);
    return;
  }
  answer_progress(s, res);
}

}  // namespace

UploadRoutes::UploadRoutes(TestServer& server) : state_(std::make_shared<State>()) {
  // The handlers hold the shared State, so it lives as long as the server keeps the routes.
  auto state = state_;
  server.route("POST", kUploadPath, [state](Call& call, httplib::Response& res) {
    const std::string type = param(call, "uploadType");
    if (type == "multipart") return multipart_upload(*state, call, res);
    if (type == "resumable") return start_session(*state, call, res);
    answer_error(res, 400, "Invalid uploadType", "invalid");
  });
  // A new revision of an existing file: the same protocols under PATCH.
  server.route("PATCH", std::string(kUploadPath) + "/([^/]+)",
               [state](Call& call, httplib::Response& res) {
                 const std::string type = param(call, "uploadType");
                 const std::string target = call.captures.at(0);
                 {
                   std::lock_guard lock(state->mutex);
                   // Every PATCH counts, valid or not.
                   ++state->revision_requests;
                 }
                 if (type == "multipart") return multipart_upload(*state, call, res, target);
                 if (type == "resumable") return start_session(*state, call, res, target);
                 answer_error(res, 400, "Invalid uploadType", "invalid");
               });
  // Streaming, so session_put can cut, stall or drop a chunk partway through its body.
  server.streaming_route("PUT", kUploadPath, [state](Call& call, httplib::Response& res) {
    if (!call.request.has_param("upload_id")) {
      // The body is drained before the 400.
      call.read_body([](std::string_view) { return true; });
      answer_error(res, 400, "Missing upload_id", "required");
      return;
    }
    session_put(*state, call, res);
  });
}

void UploadRoutes::expire_sessions(int status) {
  std::lock_guard lock(state_->mutex);
  // Marks only sessions that exist now; later ones start live.
  for (auto& [id, s] : state_->sessions) s.gone_status = status;
}

void UploadRoutes::drop_next_chunk_after(std::uint64_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->drop_after = bytes;
}

void UploadRoutes::stall_next_chunk_after(std::uint64_t bytes) {
  std::lock_guard lock(state_->mutex);
  // One-shot like drop_next_chunk_after; the chunk then waits for release().
  state_->stall_after = bytes;
}

void UploadRoutes::hold_chunks_after(std::uint64_t bytes) {
  std::lock_guard lock(state_->mutex);
  // Stays set for every chunk PUT until release() clears it.
  state_->hold_after = bytes;
}

bool UploadRoutes::stalled() const {
  return stalled_count() > 0;
}

std::size_t UploadRoutes::stalled_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->stalled;
}

std::uint64_t UploadRoutes::held_bytes_acknowledged() const {
  std::lock_guard lock(state_->mutex);
  std::uint64_t total = 0;
  // Sockets whose count cannot be read add 0.
  for (int socket : state_->held_sockets) total += bytes_acknowledged(socket).value_or(0);
  return total;
}

void UploadRoutes::release() {
  std::lock_guard lock(state_->mutex);
  // Clearing hold_after and bumping releases frees every chunk stalled now and stops hold_after
  // from holding later ones.
  state_->hold_after.reset();
  ++state_->releases;
  state_->released_cv.notify_all();
}

void UploadRoutes::short_ack_next(std::uint64_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->short_ack = bytes;
}

void UploadRoutes::refuse_chunks(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuse = refuse;
}

void UploadRoutes::final_as_308(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->final_as_308 = on;
}

void UploadRoutes::answer_created(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->created = on;
}

void UploadRoutes::override_location(std::optional<std::string> location) {
  std::lock_guard lock(state_->mutex);
  // nullopt returns to the Location built from the request.
  state_->location = std::move(location);
}

void UploadRoutes::on_chunk(std::function<void(const ChunkSeen&)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

std::vector<UploadSessionInfo> UploadRoutes::sessions() const {
  std::lock_guard lock(state_->mutex);
  std::vector<UploadSessionInfo> out;
  for (const auto& id : state_->order) out.push_back(state_->sessions.at(id).info);
  return out;
}

std::function<std::string(const std::string&)> UploadRoutes::session_bearers() const {
  // The function holds State itself, so it stays usable after this UploadRoutes is gone; an
  // unknown id gives an empty string.
  return [state = state_](const std::string& id) {
    std::lock_guard lock(state->mutex);
    auto it = state->sessions.find(id);
    return it == state->sessions.end() ? std::string() : it->second.info.bearer;
  };
}

std::size_t UploadRoutes::session_count() const {
  std::lock_guard lock(state_->mutex);
  // Counts every session ever started, expired ones included.
  return state_->order.size();
}

std::size_t UploadRoutes::revision_requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->revision_requests;
}

std::size_t UploadRoutes::multipart_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->multipart_count;
}

}  // namespace tessavon::testing
