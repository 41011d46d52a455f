/*
 * Runs the line protocol declared in its header: run reads requests, handle_line parses each one
 * and hands it to the dispatcher, and the reply callback writes the answer through write_line,
 * while emit writes events from any thread. A pending count is raised before each invoke and
 * lowered after each answer, which lets run and the destructor wait until every dispatched request
 * has been answered.
 */
#include "lib/bridge_loop.hpp"

#include <string>

namespace tessavon {

BridgeLoop::BridgeLoop(Dispatcher& dispatcher, std::ostream& out)
    : dispatcher_(dispatcher), out_(out) {}

BridgeLoop::~BridgeLoop() {
  wait_until_answered();
}

void BridgeLoop::run(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    // Drops a trailing carriage return so CRLF input parses like LF input; lines holding only
    // spaces or tabs are skipped without an answer.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    handle_line(line);
  }
  wait_until_answered();
}

void BridgeLoop::emit(std::string_view event, std::string payload_json) {
  // The payload is already compact JSON text from our own writers; splice it
  // in as is so records keep their field order.
  std::string line = "{\"event\":";
  line +=
      nlohmann::ordered_json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += ",\"payload\":";
  line += payload_json;
  line += "}\n";
  std::lock_guard lock(out_mutex_);
  out_ << line;
  out_.flush();
}

void BridgeLoop::handle_line(std::string_view line) {
  auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  // Unparsable text or a non-object gets an error answer with a null id, since no id can be read
  // from it.
  if (request.is_discarded() || !request.is_object()) {
    answer(nullptr, CommandReply::failure("invalid request: a line must hold one JSON object"));
    return;
  }
  nlohmann::json id = request.contains("id") ? request["id"] : nlohmann::json(nullptr);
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
    // Counted before invoke, so a reply that arrives at once never finds the count at zero and a
    // waiter cannot see zero while an answer is still owed.
    ++pending_;
  }
  dispatcher_.invoke(cmd->get<std::string>(), std::move(payload), [this, id](CommandReply reply) {
    answer(id, reply);
    std::lock_guard lock(pending_mutex_);
    if (--pending_ == 0) answered_.notify_all();
  });
}

void BridgeLoop::answer(const nlohmann::json& id, const CommandReply& reply) {
  nlohmann::ordered_json message;
  message["id"] = id;
  message[reply.ok ? "ok" : "err"] = reply.value;
  write_line(message);
}

void BridgeLoop::write_line(const nlohmann::ordered_json& message) {
  // Invalid UTF-8 in a value becomes U+FFFD rather than breaking the line.
  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(out_mutex_);
  out_ << text << '\n';
  out_.flush();
}

void BridgeLoop::wait_until_answered() {
  std::unique_lock lock(pending_mutex_);
  answered_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace tessavon
