// Where the back end's events go: the page in the window, or the output of
// the headless bridge. Safe to call from any thread, with or without a task's
// lock held; a failed emission is the sink's business and is never reported.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessavon {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `event` is an area and an event joined by a colon ("transfer:update");
  // `payload_json` is compact JSON text, so records keep their field order.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// For payloads built as JSON values in code.
inline void emit_json(EventSink& sink, std::string_view event,
                      const nlohmann::ordered_json& payload) {
  sink.emit(event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Drops everything (no window yet, or tests that do not look).
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace tessavon
