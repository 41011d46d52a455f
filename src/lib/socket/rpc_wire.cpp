/*
 * Splits a client's bytes into request lines, turns each line into a request or the fault to
 * answer instead, and writes answers and events as JSON-RPC lines. RpcLineReader keeps one buffer
 * with two cursors: append scans only new bytes for line ends and moves open_start_ past each, and
 * next_line hands out lines up to open_start_. Every answer builder produces an RpcAnswer that
 * rpc_answer_text frames. Ids travel as already-written JSON text, so answers paste them in
 * without encoding them again.
 */
#include "lib/socket/rpc_wire.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "base/json_value.hpp"
#include "base/json_write.hpp"
#include "lib/app/app_config.hpp"

namespace tessavon {

bool RpcLineReader::append(std::string_view bytes) {
  // Drop the lines already handed out before the buffer grows again.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // Compaction happens only once at least half the buffer is already handed out, so erasing
    // costs no more than the appends did. For example, with 100 bytes and start_ at 60, 60 bytes
    // go and open_start_ shifts by the same 60.
    buffer_.erase(0, start_);
    open_start_ -= start_;
    start_ = 0;
  }
  // No "\n" lies between open_start_ and the old end, so only the new bytes need searching.
  const std::size_t from = buffer_.size();
  buffer_.append(bytes);
  for (std::size_t pos = buffer_.find('\n', from); pos != std::string::npos;
       pos = buffer_.find('\n', pos + 1)) {
    // The line's length excludes its "\n": with max_line_ 4, "abcde\n" gives 5 - 0 = 5 > 4 and
    // fails.
    if (pos - open_start_ > max_line_) return false;
    open_start_ = pos + 1;
  }
  // The unfinished tail must fit too; exactly max_line_ bytes is still accepted.
  return buffer_.size() - open_start_ <= max_line_;
}

std::optional<std::string> RpcLineReader::next_line() {
  // Every "\n" before open_start_ is known; none lies after it.
  while (start_ < open_start_) {
    // This cannot return npos, because a "\n" lies before open_start_.
    const std::size_t end = buffer_.find('\n', start_);
    std::string_view line(buffer_.data() + start_, end - start_);
    start_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines, and a lone "\r" once stripped, are skipped here as well.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    return std::string(line);
  }
  // All handed out: one long line must not leave its storage behind for as
  // long as the client stays connected.
  if (buffer_.capacity() > kKeptStorage && buffered() < buffer_.capacity() / 4) {
    // The copy holds only the bytes from start_ on, so the swap lets the large buffer go.
    std::string kept(buffer_, start_);
    buffer_.swap(kept);
    open_start_ -= start_;
    start_ = 0;
  }
  return std::nullopt;
}

namespace {

RpcFault fault(std::string id_json, int code, std::string message, bool close = false) {
  return RpcFault{std::move(id_json), code, std::move(message), close};
}

}  // namespace

std::variant<RpcRequest, RpcFault> parse_rpc_request(std::string_view line) {
  auto parsed = json::parse_value(line);
  if (!parsed) {
    // Never the parser's own text: it would quote the line.
    const auto* lib = parsed.error().library_error();
    // Only the recursion limit is told apart, by matching the library's message text.
    const bool too_deep = lib && lib->message == json::kRecursionLimitText;
    return fault("null", kRpcParseError,
                 too_deep
                     ? fmt::format("Parse error: values may nest at most {} deep", json::kMaxDepth)
                     : std::string("Parse error: a line must hold one JSON text"),
                 /*close=*/true);
  }
  nlohmann::json& request = *parsed;
  // No id has been read yet, so the fault carries null.
  if (!request.is_object())
    return fault("null", kRpcInvalidRequest, "Invalid Request: one request object per line");

  RpcRequest out;
  if (auto it = request.find("id"); it != request.end()) {
    // Booleans, arrays and objects are refused as ids.
    if (!it->is_string() && !it->is_number() && !it->is_null())
      return fault("null", kRpcInvalidRequest, "Invalid Request: `id` must be a number or a text");
    // The id is kept as JSON text (7 stays 7, "a" stays "a" with quotes). An explicit null gives
    // "null" but is still set, so such a request is answered, unlike one with no id.
    std::string id = dump_json(*it);
    if (id.size() > kMaxRpcId) {
      return fault("null", kRpcInvalidRequest,
                   fmt::format("Invalid Request: `id` may take at most {} bytes", kMaxRpcId));
    }
    out.id_json = std::move(id);
  }
  // From here on, faults carry the request's own id, or null for a notification.
  const std::string id_json = out.id_json.value_or("null");
  // Only the string "2.0" passes; the number 2.0 fails.
  if (auto version = request.find("jsonrpc");
      version == request.end() || !version->is_string() || *version != "2.0")
    return fault(id_json, kRpcInvalidRequest, "Invalid Request: `jsonrpc` must be \"2.0\"");
  auto method = request.find("method");
  if (method == request.end() || !method->is_string())
    return fault(id_json, kRpcInvalidRequest, "Invalid Request: `method` must be a text");
  out.method = method->get<std::string>();
  // A null params counts as absent and leaves the default empty object.
  if (auto params = request.find("params"); params != request.end() && !params->is_null()) {
    if (!params->is_object())
      return fault(id_json, kRpcInvalidParams, "Invalid params: `params` must be an object");
    out.params = std::move(*params);
  }
  return out;
}

RpcAnswer RpcAnswer::result(std::optional<std::string> id, std::string json) {
  RpcAnswer answer;
  answer.id_json = std::move(id);
  answer.result_json = std::move(json);
  return answer;
}

RpcAnswer RpcAnswer::error(std::optional<std::string> id, int code, std::string message) {
  RpcAnswer answer;
  answer.id_json = std::move(id);
  answer.code = code;
  answer.message = std::move(message);
  return answer;
}

RpcAnswer RpcAnswer::from_reply(std::optional<std::string> id, const CommandReply& reply) {
  // A successful reply's JSON becomes the result exactly as written.
  if (reply.ok) return result(std::move(id), reply.json);
  return error(std::move(id), kRpcCommandFailed, command_error_text(reply));
}

std::string rpc_answer_text(const RpcAnswer& answer) {
  // An answer without an id is written with a null id.
  const std::string_view id = answer.id_json ? std::string_view(*answer.id_json) : "null";
  std::string text;
  if (answer.result_json) {
    text.reserve(40 + id.size() + answer.result_json->size());
    text += R"({"jsonrpc":"2.0","id":)";
    text += id;
    text += R"(,"result":)";
    text += *answer.result_json;
    text += "}";
    return text;
  }
  text = R"({"jsonrpc":"2.0","id":)";
  text += id;
  // The doubled braces are fmt escapes for literal braces.
  text += fmt::format(R"(,"error":{{"code":{},"message":)", answer.code);
  // The message is escaped as a JSON string, while result_json above is inserted raw.
  append_json_string(text, answer.message);
  text += "}}";
  return text;
}

std::string rpc_answer_line(const RpcAnswer& answer) {
  std::string line = rpc_answer_text(answer);
  line += "\n";
  return line;
}

std::string rpc_result_line(std::string_view id_json, std::string_view result_json) {
  return rpc_answer_line(RpcAnswer::result(std::string(id_json), std::string(result_json)));
}

std::string rpc_error_line(std::string_view id_json, int code, std::string_view message) {
  return rpc_answer_line(RpcAnswer::error(std::string(id_json), code, std::string(message)));
}

std::string command_error_text(const CommandReply& reply) {
  // A failed command answers its text as one JSON string; anything else is
  // passed on as the text it is.
  auto value = json::parse_value(reply.json);
  // For example, the reply "\"disk full\"" gives disk full. An object, or text that does not
  // parse, is returned unchanged.
  return value && value->is_string() ? value->get<std::string>() : reply.json;
}

std::string rpc_reply_line(std::string_view id_json, const CommandReply& reply) {
  return rpc_answer_line(RpcAnswer::from_reply(std::string(id_json), reply));
}

const json::Record<EngineInfo>& json_record(std::type_identity<EngineInfo>) {
  // Built once. Because wireVersion is defaulted, an answer without it reads back as 0.
  static const auto record = json::Record<EngineInfo>("EngineInfo")
                                 .required("pid", &EngineInfo::pid)
                                 .required("dataDir", &EngineInfo::dataDir)
                                 .required("version", &EngineInfo::version)
                                 .required("host", &EngineInfo::host)
                                 .defaulted("wireVersion", &EngineInfo::wireVersion);
  return record;
}

std::string engine_info_json(std::string_view host, const std::string& data_dir) {
  return json::write_json(EngineInfo{::getpid(), data_dir, std::string(app_version()),
                                     std::string(host), kWireVersion});
}

std::string rpc_event_line(std::uint64_t seq, std::string_view event,
                           std::string_view payload_json) {
  std::string line;
  line.reserve(80 + event.size() + payload_json.size());
  line += R"({"jsonrpc":"2.0","method":"event","params":{"seq":)";
  line += std::to_string(seq);
  line += R"(,"event":)";
  append_json_string(line, event);
  line += R"(,"payload":)";
  // An empty payload is written as null so the line stays valid JSON.
  line += payload_json.empty() ? std::string_view("null") : payload_json;
  // This closes params and the message object, then ends the line.
  line += "}}\n";
  return line;
}

}  // namespace tessavon
