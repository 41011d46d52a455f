// Running one piece of start-up on a thread with a stack of a chosen size,
// while the calling thread waits (building the built-in configuration needs
// more stack than a small main thread may have).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace tessavon {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `job` on a new thread with a stack of `stack_bytes` and joins it. The
// error is "unable to create thread with 8MiB stack: " and the system's text
// when the thread cannot be made.
std::expected<void, std::string> run_with_stack(std::size_t stack_bytes,
                                                const std::function<void()>& job);

}  // namespace tessavon
