// The scheduler's wake-up: at most one stored wake-up. A notify while nobody
// waits stays pending and ends the next wait at once; further notifies add
// nothing. Waits run on the injected clock so tests control the timer.
#pragma once

#include <chrono>
#include <mutex>
#include <stop_token>

#include "base/clock.hpp"

namespace tessavon {

class WakeSignal {
 public:
  void notify();

  // Waits until a wake-up arrives, `timeout` passes on `clock`, or `stop` is
  // requested. Returns true when it ended because of a wake-up (pending or new).
  bool wait(Clock& clock, std::chrono::nanoseconds timeout, std::stop_token stop = {});

  bool pending() const;

 private:
  mutable std::mutex mutex_;
  bool pending_ = false;
  // The running wait's own stop source: notify() ends its sleep early.
  std::stop_source* waiter_ = nullptr;
};

}  // namespace tessavon
