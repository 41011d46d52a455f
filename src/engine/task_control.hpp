// How commands stop a running job. The pause flag is written before the stop is
// requested, so a worker that sees the stop reads why it was asked to stop.
#pragma once

#include <atomic>
#include <stop_token>

#include "base/error.hpp"

namespace tessavon {

class TaskControl {
 public:
  void pause() {
    paused_.store(true);
    stop_.request_stop();
  }
  // Cancel and remove both end the job as cancelled.
  void cancel() {
    paused_.store(false);
    stop_.request_stop();
  }

  std::stop_token token() const { return stop_.get_token(); }
  bool stop_requested() const { return stop_.stop_requested(); }
  bool paused() const { return paused_.load(); }

  // The error a stopped worker returns: Paused when the flag is set at this
  // moment, Cancelled otherwise.
  AppError stop_error() const { return paused() ? AppError::paused() : AppError::cancelled(); }

 private:
  std::stop_source stop_;
  std::atomic<bool> paused_{false};
};

}  // namespace tessavon
