// The headless bridge's line protocol. Each input line is one request
//   {"id": <any JSON>, "cmd": "<name>", "args": {...}}
// and gets one answer line, with the same texts the window receives:
//   {"id": <id>, "ok": <value>}   or   {"id": <id>, "err": <value>}
// Events are lines of their own: {"event": "<name>", "payload": <value>},
// and so are messages to one of the page's channels:
// {"channel": <number>, "message": <value>}. A "plugin:..." command goes to
// the facilities the bridge serves (see serve_facilities), any other to the
// command table. Requests run concurrently, so answers come in the order
// they finish.
//
// A line is outside input: it may hold at most kMaxBridgeLine bytes, values
// nested at most json::kMaxDepth deep, and an id of at most kMaxBridgeId
// bytes (it is echoed in the answer). A line that breaks a limit is answered
// with a short error (id null) and the bridge goes on with the next line.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "base/event_sink.hpp"
#include "commands/dispatcher.hpp"
#include "lib/facilities/facilities.hpp"

namespace tessavon {

inline constexpr std::size_t kMaxBridgeLine = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxBridgeId = 1024;

class BridgeLoop final : public EventSink {
 public:
  BridgeLoop(Dispatcher& dispatcher, std::ostream& out, std::size_t max_line = kMaxBridgeLine);
  // Waits for answers still owed.
  ~BridgeLoop() override;
  BridgeLoop(const BridgeLoop&) = delete;
  BridgeLoop& operator=(const BridgeLoop&) = delete;

  // Reads requests until the input ends, then waits until each has been
  // answered.
  void run(std::istream& in);

  void emit(std::string_view event, std::string payload_json) override;
  void send_channel(long long channel, std::string message_json);

  // The shell facilities this bridge offers; set before run(). Without them
  // every "plugin:..." command is answered as not found.
  void serve_facilities(const Facilities* facilities) { facilities_ = facilities; }

 private:
  void handle_line(std::string_view line);
  // `id_json` and the reply's value are JSON text, spliced in as they are.
  void answer(const std::string& id_json, const CommandReply& reply);
  void write_line(std::string line);
  void wait_until_answered();

  Dispatcher& dispatcher_;
  const Facilities* facilities_ = nullptr;
  std::ostream& out_;
  const std::size_t max_line_;
  std::mutex out_mutex_;  // one line at a time, from any thread

  std::mutex pending_mutex_;
  std::condition_variable answered_;
  std::size_t pending_ = 0;
};

}  // namespace tessavon
