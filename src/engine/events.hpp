// Where the engine's events and desktop side effects leave it. The window
// bridge, the tray and the platform layer implement these; tests record them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/event_sink.hpp"
#include "platform/keep_awake.hpp"

namespace tessavon {

// Sets the tray icon's tooltip text; failures are dropped by the callee.
using TooltipSetter = std::function<void(const std::string&)>;

inline constexpr std::string_view kTransferUpdateEvent = "transfer:update";
inline constexpr std::string_view kTransferStatsEvent = "transfer:stats";
inline constexpr std::string_view kQueueFinishedEvent = "transfer:queue_finished";

}  // namespace tessavon
