// How commands stop a running job. The pause flag is written before the stop is
// requested, so a worker that sees the stop reads why it was asked to stop.
#pragma once

#include <atomic>
#include <stop_token>
#include <string_view>

#include "base/error.hpp"
#include "store/transfer_task.hpp"

namespace tessavon {

class TaskControl {
 public:
  // A person's (or a command's) pause.
  void pause() {
    by_restart_.store(false);
    paused_.store(true);
    stop_.request_stop();
  }
  // The engine's own stop: the task ends paused, marked as interrupted by
  // it, so the next start may resume it. A person's pause that came first
  // stays theirs.
  void pause_for_shutdown() {
    if (!paused_.load()) {
      by_restart_.store(true);
      paused_.store(true);
    }
    stop_.request_stop();
  }
  // Cancel and remove both end the job as cancelled.
  void cancel() {
    paused_.store(false);
    by_restart_.store(false);
    stop_.request_stop();
  }

  std::stop_token token() const { return stop_.get_token(); }
  bool stop_requested() const { return stop_.stop_requested(); }
  bool paused() const { return paused_.load(); }
  // Who paused the job (a kPausedBy* word), once paused() is true.
  std::string_view paused_by() const {
    return by_restart_.load() ? kPausedByRestart : kPausedByUser;
  }

  // The error a stopped worker returns: Paused when the flag is set at this
  // moment, Cancelled otherwise.
  AppError stop_error() const { return paused() ? AppError::paused() : AppError::cancelled(); }

 private:
  std::stop_source stop_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> by_restart_{false};
};

}  // namespace tessavon
