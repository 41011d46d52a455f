// Where the engine's events and desktop side effects leave it. The window
// bridge, the tray and the platform layer implement these; tests record them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessavon {

// Sends a named event with its payload to every window of the interface. A
// failed emission is the sink's business: the engine never retries, reports
// or logs one.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

// An EventSink that drops everything (no window yet, or tests that do not look).
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

// Asks the system to stay awake (not the display) while active.
class KeepAwakeControl {
 public:
  virtual ~KeepAwakeControl() = default;
  virtual void set_active(bool active) = 0;
};

// Sets the tray icon's tooltip text; failures are dropped by the callee.
using TooltipSetter = std::function<void(const std::string&)>;

inline constexpr std::string_view kTransferUpdateEvent = "transfer:update";
inline constexpr std::string_view kTransferStatsEvent = "transfer:stats";
inline constexpr std::string_view kQueueFinishedEvent = "transfer:queue_finished";

}  // namespace tessavon
