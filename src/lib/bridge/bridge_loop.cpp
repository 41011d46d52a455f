/*
 * Runs the line-based JSON bridge. run() reads lines with a length cap, and handle_line parses
 * each one and hands the command to the facilities or the dispatcher with a reply callback.
 * Replies and events are written through one output mutex, a line at a time. A pending counter,
 * raised before dispatch and lowered after each answer, lets run() and the destructor wait until
 * every request has been answered.
 */
#include "lib/bridge/bridge_loop.hpp"

#include <fmt/format.h>

#include "base/json_value.hpp"
#include "base/json_write.hpp"

namespace tessavon {

namespace {

enum class LineRead { Line, Oversized, End };

// The next line without its "\n". A line longer than `max` is read away
// without being kept, so an endless line costs no memory.
LineRead read_line(std::istream& in, std::string& line, std::size_t max) {
  // Reads straight from the stream buffer, one byte at a time. A final line without a '\n' still
  // counts as a line, and End is returned only when no byte at all was read. Example with max 4:
  // "abcdef\n" keeps "abcd", switches to oversized at 'e' and returns Oversized at the newline.
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  bool oversized = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      if (!any) return LineRead::End;
      return oversized ? LineRead::Oversized : LineRead::Line;
    }
    any = true;
    if (c == '\n') return oversized ? LineRead::Oversized : LineRead::Line;
    if (oversized) continue;
    if (line.size() >= max) {
      oversized = true;
      // Swapping with an empty string frees the buffer's capacity, which clear() would keep.
      std::string().swap(line);
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

BridgeLoop::BridgeLoop(Dispatcher& dispatcher, std::ostream& out, std::size_t max_line)
    : dispatcher_(dispatcher), out_(out), max_line_(max_line) {}

BridgeLoop::~BridgeLoop() {
  wait_until_answered();
}

void BridgeLoop::run(std::istream& in) {
  std::string line;
  for (;;) {
    const LineRead read = read_line(in, line, max_line_);
    if (read == LineRead::End) break;
    if (read == LineRead::Oversized) {
      answer("null", CommandReply::failure(fmt::format(
                         "invalid request: a line may hold at most {} bytes", max_line_)));
      continue;
    }
    // A trailing '\r' is dropped so CRLF input works. Lines of only blanks and tabs are skipped
    // and get no answer.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    handle_line(line);
  }
  // Answers may still come from other threads after the input ends, so run() does not return until
  // every one has been written.
  wait_until_answered();
}

void BridgeLoop::emit(std::string_view event, std::string payload_json) {
  // The payload is already compact JSON text from our own writers; splice it
  // in as is so records keep their field order.
  std::string line = "{\"event\":";
  append_json_string(line, event);
  line += ",\"payload\":";
  line += payload_json;
  line += "}\n";
  write_line(std::move(line));
}

void BridgeLoop::send_channel(long long channel, std::string message_json) {
  write_line(fmt::format("{{\"channel\":{},\"message\":{}}}\n", channel, message_json));
}

void BridgeLoop::handle_line(std::string_view line) {
  auto parsed = json::parse_value(line);
  if (!parsed) {
    // Never the reader's own text: it would quote the line.
    const auto* lib = parsed.error().library_error();
    const bool too_deep = lib && lib->message == json::kRecursionLimitText;
    answer("null",
           CommandReply::failure(
               too_deep ? fmt::format("invalid request: values may nest at most {} deep",
                                      json::kMaxDepth)
                        : std::string("invalid request: a line must hold one JSON object")));
    return;
  }
  nlohmann::json& request = *parsed;
  if (!request.is_object()) {
    answer("null", CommandReply::failure("invalid request: a line must hold one JSON object"));
    return;
  }
  // The id is echoed as its own JSON text, whatever type it has. Without an id the answer carries
  // null, and an id over the limit is answered with id null so the oversized text is never echoed.
  std::string id = "null";
  if (auto it = request.find("id"); it != request.end()) {
    id = dump_json(*it);
    if (id.size() > kMaxBridgeId) {
      answer("null", CommandReply::failure(fmt::format(
                         "invalid request: `id` may take at most {} bytes", kMaxBridgeId)));
      return;
    }
  }
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    answer(id, CommandReply::failure("invalid request: `cmd` must be a text"));
    return;
  }
  CommandPayload payload;
  if (auto args = request.find("args"); args != request.end() && !args->is_null())
    payload.args = std::move(*args);

  {
    std::lock_guard lock(pending_mutex_);
    // The count is raised before dispatch, so a reply that runs at once or on another thread
    // cannot bring it below zero, and a waiter never sees 0 too early.
    ++pending_;
  }
  // The callback writes the answer before lowering the count, so once the waiters wake, every
  // answer has been flushed. It captures this, and the destructor's wait keeps the loop alive
  // until all callbacks have run.
  Responder reply = [this, id = std::move(id)](CommandReply answered) {
    answer(id, answered);
    std::lock_guard lock(pending_mutex_);
    if (--pending_ == 0) answered_.notify_all();
  };
  const std::string& name = cmd->get_ref<const std::string&>();
  if (name.starts_with("plugin:")) {
    static const Facilities none;
    (facilities_ ? *facilities_ : none).call(name, payload.args, std::move(reply));
    return;
  }
  dispatcher_.invoke(name, std::move(payload), std::move(reply));
}

void BridgeLoop::answer(const std::string& id_json, const CommandReply& reply) {
  // Written in its pieces: an answer may be megabytes (a picture), and a
  // joined copy of it would double what it holds while it waits its turn.
  std::lock_guard lock(out_mutex_);
  // The lock is held across the whole write, so answer, event and channel lines from different
  // threads never interleave.
  out_ << "{\"id\":" << id_json << (reply.ok ? ",\"ok\":" : ",\"err\":") << reply.json << "}\n";
  out_.flush();
}

void BridgeLoop::write_line(std::string line) {
  std::lock_guard lock(out_mutex_);
  out_ << line;
  out_.flush();
}

void BridgeLoop::wait_until_answered() {
  std::unique_lock lock(pending_mutex_);
  answered_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace tessavon
