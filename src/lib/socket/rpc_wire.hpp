// The engine's local wire: JSON-RPC 2.0 over a Unix stream socket, one JSON
// text per line in each direction (see lib/socket/rpc_server.hpp for the socket).
//
// Requests: {"jsonrpc":"2.0","id":ID,"method":NAME,"params":{...}}
//   NAME is a command of the command table (or one of the wire's own
//   methods below); `params` is its arguments object (absent or null: no
//   arguments). ID is a number, a text or null, echoed in the answer; a
//   request without "id" is a notification and gets no answer.
// Answers: {"jsonrpc":"2.0","id":ID,"result":VALUE}, VALUE being the
//   command's answer exactly as the command table writes it, or
//   {"jsonrpc":"2.0","id":ID,"error":{"code":C,"message":TEXT}}, TEXT being
//   the command's own error text. Codes: -32700 a line that is not JSON
//   (the connection is then closed), -32600 not a request, -32601 an unknown
//   method ("Command {name} not found"), -32602 params that are not an
//   object or do not fit the method, -32000 the command failed, -32001 the
//   engine refused the connection (too many clients, a line too long; the
//   connection is then closed), -32003 the caller may not do that (a door
//   that tells callers apart: the HTTP listener).
// Events, after `subscribe`, are notifications:
//   {"jsonrpc":"2.0","method":"event","params":{"seq":N,"event":NAME,"payload":{...}}}
//   N grows by one per event; the first event of an engine's run is numbered
//   from the time it started (microseconds since 1970), so the numbers of a
//   later run are always larger than those of an earlier one.
//
// The wire's own methods:
//   subscribe {"since": N} (optional): answers {"seq": L}, L being the last
//     event's number so far, then streams every later event. With `since`,
//     the events after N that the engine still holds come first; when some
//     of them are gone (N is older than the ring, from an earlier run, or
//     unknown), one notice comes instead:
//       {"jsonrpc":"2.0","method":"event","params":{"seq":L,
//        "event":"engine:resync","payload":{"since":N,"oldestSeq":F}}}
//     and the client must read the state again (list_transfers, ...); F is
//     the oldest event still held. Events after L follow as usual.
//   unsubscribe: stops the stream; answers null.
//   engine_info: {"pid","dataDir","version","host","wireVersion"} where host
//     is "daemon", "window" or "bridge", and wireVersion is kWireVersion.
//   list_methods: every method the door answers with its scope and
//     arguments (commands/command_catalog.hpp, method_list_json).
//   stop_engine: the daemon stops as on SIGTERM (answers null first); other
//     hosts answer an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/json_record.hpp"
#include "commands/dispatcher.hpp"

namespace tessavon {

inline constexpr std::size_t kMaxRpcLine = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxRpcId = 1024;

enum RpcErrorCode : int {
  kRpcParseError = -32700,
  kRpcInvalidRequest = -32600,
  kRpcMethodNotFound = -32601,
  kRpcInvalidParams = -32602,
  kRpcCommandFailed = -32000,
  kRpcRefused = -32001,
  // The caller may not do that: its scope, or a path outside the listener's
  // upload roots.
  kRpcForbidden = -32003,
};

inline constexpr std::string_view kEventMethod = "event";
inline constexpr std::string_view kResyncEvent = "engine:resync";

// Splits what a client sends into lines, holding at most `max_line` bytes
// of a line that has not ended yet.
class RpcLineReader {
 public:
  explicit RpcLineReader(std::size_t max_line = kMaxRpcLine) : max_line_(max_line) {}

  // Adds bytes; false once a line is longer than the limit (nothing more
  // should be read from that client).
  bool append(std::string_view bytes);
  // The next whole line without its "\n" (and a "\r" before it); lines of
  // blanks only are skipped.
  std::optional<std::string> next_line();
  std::size_t buffered() const { return buffer_.size() - start_; }
  // Bytes of the line that has not ended yet.
  std::size_t open_bytes() const { return buffer_.size() - open_start_; }
  // The memory the buffer takes.
  std::size_t storage() const { return buffer_.capacity(); }
  // Storage kept however little is held: a client's ordinary lines fit.
  static constexpr std::size_t kKeptStorage = 64 * 1024;

 private:
  std::size_t max_line_;
  std::string buffer_;
  std::size_t start_ = 0;       // where the next line to hand out begins
  std::size_t open_start_ = 0;  // where the line that has not ended yet begins
};

struct RpcRequest {
  std::optional<std::string> id_json;  // nullopt: a notification
  std::string method;
  nlohmann::json params = nlohmann::json::object();
};

struct RpcFault {
  std::string id_json = "null";
  int code = kRpcInvalidRequest;
  std::string message;
  bool close = false;  // the line was not JSON: the connection ends after the answer
};

// One line as a request, or what to answer instead.
std::variant<RpcRequest, RpcFault> parse_rpc_request(std::string_view line);

// One answer of the wire, whichever door carries it: the socket frames it
// as a line, the HTTP listener as a body with a status.
struct RpcAnswer {
  std::optional<std::string> id_json;      // nullopt: to a notification, nothing is sent
  std::optional<std::string> result_json;  // set: the result; else the error below
  int code = 0;
  std::string message;
  // The caller may not do this (its scope or a path it named).
  bool refused = false;
  // The caller has all the long work running it may: later, not never.
  bool busy = false;

  static RpcAnswer result(std::optional<std::string> id, std::string json);
  static RpcAnswer error(std::optional<std::string> id, int code, std::string message);
  // A command's answer: its result, or its error text with kRpcCommandFailed.
  static RpcAnswer from_reply(std::optional<std::string> id, const CommandReply& reply);
};

// The answer as one JSON text, without a line end (the HTTP body).
std::string rpc_answer_text(const RpcAnswer& answer);
// The answer as the socket's line.
std::string rpc_answer_line(const RpcAnswer& answer);

std::string rpc_result_line(std::string_view id_json, std::string_view result_json);
std::string rpc_error_line(std::string_view id_json, int code, std::string_view message);
// A command's answer: its result, or its error text (the reply's JSON string
// read back into text) with kRpcCommandFailed.
std::string rpc_reply_line(std::string_view id_json, const CommandReply& reply);
// The text of a failed reply (its JSON string read back), for error.message.
std::string command_error_text(const CommandReply& reply);
// engine_info's answer, which the command line reads back.
// The wire's own version, raised when a method or a record changes in a way
// an older client would misread.
inline constexpr std::uint32_t kWireVersion = 1;

struct EngineInfo {
  std::int64_t pid = 0;
  std::string dataDir;
  std::string version;
  std::string host;  // "daemon", "window" or "bridge"
  // 0 when an engine from before the wire had a version answers.
  std::uint32_t wireVersion = 0;

  bool operator==(const EngineInfo&) const = default;
};
const json::Record<EngineInfo>& json_record(std::type_identity<EngineInfo>);

// engine_info's answer: {"pid","dataDir","version","host","wireVersion"}.
std::string engine_info_json(std::string_view host, const std::string& data_dir);
// stop_engine's error on a host that a person closes (the window).
inline constexpr std::string_view kCannotStopText =
    "Tessavon đang chạy trong cửa sổ; hãy đóng cửa sổ để dừng.";

std::string rpc_event_line(std::uint64_t seq, std::string_view event,
                           std::string_view payload_json);

}  // namespace tessavon
