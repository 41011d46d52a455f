// How far ahead each of Google's waits may lie. A wait is set from the clock
// of the moment; one stored further ahead than its reason ever waits was
// written by a clock that ran ahead (or has been set back since) and would
// hold its tasks for as long, so every wait is kept within the bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessavon {

// The longest wait of `reason` (a kWait* word); nothing for a reason that
// has no time of its own.
std::optional<std::chrono::milliseconds> longest_wait(std::string_view reason);

// `until_ms`, or now plus the longest wait of `reason` when that is sooner.
// A reason without a bound keeps its time.
std::int64_t clamp_wait(std::string_view reason, std::int64_t until_ms, std::int64_t now_ms);

}  // namespace tessavon
