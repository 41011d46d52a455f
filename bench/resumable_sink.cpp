/*
 * Plays a resumable upload endpoint on the test server. A POST with uploadType=resumable opens a
 * `Session` and returns a Location that carries its id. PUTs carrying Content-Range then add
 * bytes, which are only MD5-hashed and counted, never stored, and only in order from offset 0.
 * Until the total is reached, the answer is 308 with the held range; at the total, the answer is
 * 200 with file metadata, and the upload is recorded once. `State` is shared through a
 * `shared_ptr` that the handlers capture. Its mutex guards the session map and the finished list,
 * while each session's own mutex keeps its chunks one at a time.
 */
#include "resumable_sink.hpp"

#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"

namespace tessavon::bench {

namespace {

constexpr const char* kUploadPath = "/upload/drive/v3/files";

// The count of bytes held always equals the bytes fed to `md5`, contiguous from offset 0.
struct Session {
  std::mutex mutex;  // one chunk at a time
  std::string id;
  std::string name;
  std::string mime_type;
  std::uint64_t held = 0;  // bytes hashed, from offset 0
  Md5 md5;
  std::string md5_hex;  // once complete
};

// The whole text must be decimal digits. For example, "" or "12a" or a value past 2^64−1 gives
// nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "bytes A-B/N" (first = A) or "bytes */N" (no first).
struct ContentRange {
  std::optional<std::uint64_t> first;
  std::uint64_t total = 0;
};

std::optional<ContentRange> content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto total = number(value.substr(slash + 1));
  if (!total) return std::nullopt;
  const std::string_view span = value.substr(0, slash);
  if (span == "*") return ContentRange{std::nullopt, *total};
  const auto dash = span.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = number(span.substr(0, dash));
  if (!first) return std::nullopt;
  return ContentRange{first, *total};
}

void answer_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", {{"code", status}, {"message", message}}}}.dump(),
                  "application/json");
}

}  // namespace

struct ResumableSink::State {
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<Session>> sessions;
  std::vector<Upload> finished;
  unsigned next_id = 0;
};

// Each handler holds its own copy of `state_`, so the shared state stays alive as long as the
// routes do.
ResumableSink::ResumableSink(testing::TestServer& server) : state_(std::make_shared<State>()) {
  auto state = state_;
  server.route_when(
      "POST", kUploadPath,
      [](const httplib::Request& req) { return req.get_param_value("uploadType") == "resumable"; },
      [state](testing::Call& call, httplib::Response& res) {
        auto session = std::make_shared<Session>();
        const auto meta = nlohmann::json::parse(call.body, nullptr, false);
        if (meta.is_object() && meta.contains("name") && meta["name"].is_string())
          session->name = meta["name"].get<std::string>();
        session->mime_type = call.request.has_header("X-Upload-Content-Type")
                                 ? call.request.get_header_value("X-Upload-Content-Type")
                                 : "application/octet-stream";
        {
          std::lock_guard lock(state->mutex);
          // The ids run sink0, sink1, and so on, and the state lock keeps them unique.
          session->id = fmt::format("sink{}", state->next_id++);
          state->sessions.emplace(session->id, session);
        }
        res.status = 200;
        // The Location is built from the request's Host header, so the client's PUTs reach this
        // server with an `upload_id` that the PUT handler looks up.
        res.set_header("Location", fmt::format("http://{}{}?uploadType=resumable&upload_id={}",
                                               call.request.get_header_value("Host"), kUploadPath,
                                               session->id));
        res.set_content("", "text/plain");
      });

  server.streaming_route("PUT", kUploadPath, [state](testing::Call& call, httplib::Response& res) {
    std::shared_ptr<Session> session;
    {
      std::lock_guard lock(state->mutex);
      auto it = state->sessions.find(call.request.get_param_value("upload_id"));
      if (it != state->sessions.end()) session = it->second;
    }
    const auto range = content_range(call.request.get_header_value("Content-Range"));
    if (!session || !range) {
      // The body is read and dropped before the error answer: 404 for an unknown session, 400 for
      // a Content-Range that cannot be parsed.
      call.read_body([](std::string_view) { return true; });
      answer_error(res, session ? 400 : 404, session ? "Bad Content-Range" : "No such session");
      return;
    }
    // The lock is held through the whole body read, so two PUTs to one session never hash at the
    // same time.
    std::lock_guard lock(session->mutex);
    if (range->first) {
      // A chunk starting past the held bytes would leave a gap in the hash. A chunk starting at or
      // before them is accepted, and its overlap is skipped.
      if (*range->first > session->held) {
        call.read_body([](std::string_view) { return true; });
        answer_error(res, 400, "Content-Range starts past the held bytes");
        return;
      }
      std::uint64_t position = *range->first;
      const bool whole = call.read_body([&](std::string_view bytes) {
        const std::uint64_t end = position + bytes.size();
        // For example, held = 100 and a piece of 50 bytes at position 60 give end = 110, skip =
        // 40, and the last 10 bytes hashed. A piece ending at or below `held`, or past the total,
        // is not hashed. The position advances in every case.
        if (end > session->held && end <= range->total) {
          // Only what the session does not hold yet, in order.
          const std::uint64_t skip = session->held - std::min(session->held, position);
          session->md5.update(bytes.substr(static_cast<std::size_t>(skip)));
          session->held = end;
        }
        position = end;
        return true;
      });
      // A body cut short answers 500, and the bytes hashed before the cut stay held for the next
      // PUT.
      if (!whole) {
        res.status = 500;
        return;
      }
    } else {
      call.read_body([](std::string_view) { return true; });
    }
    if (session->held < range->total) {
      res.status = 308;
      // For example, held = 262144 gives "bytes=0-262143". When nothing is held, the Range header
      // is left out.
      if (session->held > 0) res.set_header("Range", fmt::format("bytes=0-{}", session->held - 1));
      res.set_content("", "text/plain");
      return;
    }
    // An empty `md5_hex` marks the first PUT to reach the total. Later PUTs answer 200 again
    // without a second `finished` entry.
    if (session->md5_hex.empty()) {
      session->md5_hex = session->md5.finish_hex();
      // The state lock is taken inside the session lock. Other paths hold the state lock alone, so
      // the two locks are always taken in the same order.
      std::lock_guard state_lock(state->mutex);
      state->finished.push_back(Upload{session->name, session->held, session->md5_hex});
    }
    res.status = 200;
    res.set_content(nlohmann::json{{"kind", "drive#file"},
                                   {"id", "file-" + session->id},
                                   {"name", session->name},
                                   {"mimeType", session->mime_type},
                                   {"size", std::to_string(session->held)},
                                   {"md5Checksum", session->md5_hex}}
                        .dump(),
                    "application/json");
  });
}

// Returns a copy taken under the lock, so the caller reads it without holding the mutex.
std::vector<ResumableSink::Upload> ResumableSink::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

}  // namespace tessavon::bench
