// Polling in real time for what other threads or processes of the code under
// test will get to; never a way to wait for time itself to pass.
#pragma once

#include <chrono>
#include <functional>

namespace tessavon::testing {

// True once `done` holds; false after `timeout`.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Other processes start, sign in and move bytes; on a loaded two-core
// machine that takes longer than a thread of this one.
inline constexpr std::chrono::seconds kProcessBound{60};

}  // namespace tessavon::testing
