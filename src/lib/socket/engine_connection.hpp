// A client of the engine that runs in another process for the same data
// folder: JSON-RPC 2.0 over its Unix socket, one JSON text per line. The
// command line and a window that attaches to a running engine both use it.
//
// Calls take the command table's names and arguments and answer as the
// in-process dispatcher does: a CommandReply whose text is the result, or the
// command's own error text as one JSON string. Events the engine streams after
// subscribe() go to the handler given at connect(). Answers and events are
// delivered on the connection's reader thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.hpp"
#include "commands/dispatcher.hpp"

namespace tessavon {

// The longest line the client reads from the engine: a listing of a large
// queue is one line.
inline constexpr std::size_t kMaxEngineAnswerLine = 256 * 1024 * 1024;

// The error text a call answers with when the connection ends before its
// answer came.
inline constexpr std::string_view kEngineConnectionLostText =
    "Mất kết nối với dịch vụ Tessavon chạy nền.";

struct EngineEvent {
  std::uint64_t seq = 0;
  std::string event;
  std::string payload_json;
};

struct EngineConnectionHandlers {
  // Each event after subscribe(), in the order the engine sent them. A
  // notice that events were missed arrives as the event "engine:resync".
  std::function<void(EngineEvent)> on_event;
  // Once, when the engine closes the connection or a line cannot be read.
  std::function<void()> on_closed;
};

class EngineConnection {
 public:
  // Connects to the socket at `socket_path`; the error is the system's text
  // (ENOENT and ECONNREFUSED mean no engine serves there).
  static std::expected<std::unique_ptr<EngineConnection>, std::string> connect(
      const std::filesystem::path& socket_path, EngineConnectionHandlers handlers = {});
  // Answers the calls still owed as failed with kEngineConnectionLostText.
  ~EngineConnection();
  EngineConnection(const EngineConnection&) = delete;
  EngineConnection& operator=(const EngineConnection&) = delete;

  // Sends one call; `respond` gets its answer exactly once.
  void invoke(std::string_view name, CommandPayload payload, Responder respond);
  // The same, waiting for the answer.
  CommandReply call(std::string_view name, nlohmann::json args = nlohmann::json::object());

  // Asks for the engine's events from `since` on (all it still has when
  // given, else only new ones); answers whether the engine took it.
  CommandReply subscribe(std::optional<std::uint64_t> since = std::nullopt);

  // Ends the connection from this side: the calls still owed answer
  // kEngineConnectionLostText and on_closed follows, on the reader thread.
  void close();

  // The engine's process, as the kernel names the socket's peer.
  pid_t engine_pid() const { return peer_pid_; }
  bool open() const;

 private:
  EngineConnection(UniqueFd fd, pid_t peer, EngineConnectionHandlers handlers);
  void read_loop();
  void handle_line(std::string_view line);
  void fail_pending();
  bool send_line(const std::string& line);

  UniqueFd fd_;
  pid_t peer_pid_ = 0;
  EngineConnectionHandlers handlers_;
  std::mutex send_mutex_;
  mutable std::mutex pending_mutex_;
  std::map<std::uint64_t, Responder> pending_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
  std::jthread reader_;
};

}  // namespace tessavon
