// The headless bridge's line protocol. Each input line is one request
//   {"id": <any JSON>, "cmd": "<name>", "args": {...}}
// and gets one answer line, with the same texts the window receives:
//   {"id": <id>, "ok": <value>}   or   {"id": <id>, "err": <value>}
// Events are lines of their own: {"event": "<name>", "payload": <value>}.
// Requests run concurrently, so answers come in the order they finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <istream>
#include <mutex>
#include <ostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/event_sink.hpp"
#include "commands/dispatcher.hpp"

namespace tessavon {

class BridgeLoop final : public EventSink {
 public:
  BridgeLoop(Dispatcher& dispatcher, std::ostream& out);
  // Waits for answers still owed.
  ~BridgeLoop() override;
  BridgeLoop(const BridgeLoop&) = delete;
  BridgeLoop& operator=(const BridgeLoop&) = delete;

  // Reads requests until the input ends, then waits until each has been
  // answered.
  void run(std::istream& in);

  void emit(std::string_view event, std::string payload_json) override;

 private:
  void handle_line(std::string_view line);
  void write_line(const nlohmann::ordered_json& message);
  void answer(const nlohmann::json& id, const CommandReply& reply);
  void wait_until_answered();

  Dispatcher& dispatcher_;
  std::ostream& out_;
  std::mutex out_mutex_;  // one line at a time, from any thread

  std::mutex pending_mutex_;
  std::condition_variable answered_;
  std::size_t pending_ = 0;
};

}  // namespace tessavon
