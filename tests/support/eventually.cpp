/*
 * Polls `done` about once per real millisecond on the steady clock; `done` is tested before the
 * deadline, so a success found late still answers true.
 */
#include "support/eventually.hpp"

#include <thread>

namespace tessavon::testing {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tessavon::testing
