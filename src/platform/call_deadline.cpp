/*
 * Runs a timer thread that waits on the condition variable until it is stopped or the timeout
 * passes; on timeout it sets expired_ and cancels the cancellable. finish stops and joins the
 * thread before it reads expired_.
 */
#include "platform/call_deadline.hpp"

namespace tessavon {

CallDeadline::CallDeadline(std::chrono::milliseconds timeout)
    : cancellable_(g_cancellable_new()), timer_([this, timeout](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, stop, timeout, [] { return false; });
        if (!stop.stop_requested()) {
          expired_ = true;
          g_cancellable_cancel(cancellable_.get());  // safe from any thread
        }
      }) {}

bool CallDeadline::finish() {
  if (timer_.joinable()) {
    timer_.request_stop();
    timer_.join();
  }
  return expired_;
}

}  // namespace tessavon
