// A time limit on a blocking GLib call. GIO's sync calls (libsecret's, a bus
// handshake) wait as long as the peer makes them; they all take a
// GCancellable, which a timer thread cancels once the time is up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/glib_handles.hpp"

namespace tessavon {

class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds timeout);
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;
  ~CallDeadline() { finish(); }

  // Pass this to the call that must end in time.
  GCancellable* cancellable() const { return cancellable_.get(); }

  // Stops the timer; answers whether the time had run out (and the
  // cancellable was cancelled).
  bool finish();

 private:
  glib::Object<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool expired_ = false;
  std::jthread timer_;  // last: started after, and joined before, the members above go
};

}  // namespace tessavon
