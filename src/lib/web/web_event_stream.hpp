// GET /events: the engine's event ring as Server-Sent Events, each event
// as `id: SEQ` and `data: {the socket's notification}`, from `since` (or
// the Last-Event-ID a reconnecting browser sends) as subscribe does on the
// socket, engine:resync included, for as long as the stream's credential
// holds. A read-only stream gets only the events declared Read.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "lib/socket/event_hub.hpp"
#include "lib/web/web_http.hpp"

namespace tessavon {

struct EventStreamSetup {
  std::shared_ptr<EventHub> hub;
  // Set when the listener stops: every stream ends.
  const std::atomic<bool>* stopping = nullptr;
  // Asked before every batch of events and every keep-alive.
  std::function<bool()> still_signed_in;
  // Between two events a comment goes out this often.
  std::chrono::milliseconds keep_alive{};
  // A read-only token's stream: the Control events are skipped.
  bool read_only = false;
  bool tls = false;
};

// Answers the request on `c` with its stream (or 400 for a bad `since`).
MHD_Result queue_event_stream(MHD_Connection* c, EventStreamSetup setup);

}  // namespace tessavon
