/*
 * One pending flag under a mutex: a wait takes it at once, or registers its own stop source so
 * that notify can cut the sleep short.
 */
#include "engine/wake_signal.hpp"

namespace tessavon {

void WakeSignal::notify() {
  std::lock_guard lock(mutex_);
  pending_ = true;
  if (waiter_) waiter_->request_stop();
}

bool WakeSignal::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

bool WakeSignal::wait(Clock& clock, std::chrono::nanoseconds timeout, std::stop_token stop) {
  std::stop_source interrupt;
  {
    std::lock_guard lock(mutex_);
    if (pending_) {
      pending_ = false;
      return true;
    }
    waiter_ = &interrupt;
  }
  {
    // The outer stop (shutdown) also ends the sleep.
    std::stop_callback on_stop(stop, [&interrupt] { interrupt.request_stop(); });
    clock.sleep_for(timeout, interrupt.get_token());
  }
  std::lock_guard lock(mutex_);
  waiter_ = nullptr;
  // A notify that landed during the sleep, or just after it, is reported here and consumed.
  const bool woken = pending_;
  pending_ = false;
  return woken;
}

}  // namespace tessavon
