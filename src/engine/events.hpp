// Where the engine's events and desktop side effects leave it. The window
// bridge, the tray and the platform layer implement these; tests record them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tessavon {

// Sends a named event with its payload (compact JSON text, keys already in the
// record's order) to every window of the interface. A failed emission is the
// sink's business: the engine never retries, reports or logs one. Called from
// any thread, with or without a task's lock held.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// An EventSink that drops everything (no window yet, or tests that do not look).
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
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
