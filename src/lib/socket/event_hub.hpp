// The engine's events for more than one listener: the host's own sink (the
// window's page, the bridge's output) gets each event as before, and a
// bounded ring keeps the latest ones, numbered, for the clients of the
// engine's socket, so a client that reconnects can ask for what it missed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.hpp"
#include "commands/dispatcher.hpp"

namespace tessavon {

struct EventRingLimits {
  std::size_t max_events = 4096;
  std::size_t max_bytes = 16 * 1024 * 1024;
};

class EventHub final : public EventSink {
 public:
  // `downstream` gets every event first (null: nobody); the first event is
  // numbered `first_seq`.
  EventHub(std::shared_ptr<EventSink> downstream, std::uint64_t first_seq,
           EventRingLimits limits = {});

  void emit(std::string_view event, std::string payload_json) override;

  // Called after each event is kept, on the emitting thread, without the
  // hub's lock: it must not block (the socket's server only wakes its loop).
  void set_listener(std::function<void()> listener);

  struct Slice {
    // False when events from `from` on are no longer all held (or `from`
    // lies beyond the next number): the caller has missed some.
    bool complete = true;
    std::uint64_t oldest = 0;  // the oldest event held (next when none is)
    std::uint64_t next = 0;    // the number the next event will get
    // The wire's notification lines of the events from max(from, oldest) on.
    std::vector<std::shared_ptr<const std::string>> lines;
    // The scope each line's event needs (engine_methods.hpp's event_scope):
    // a read-only stream skips the Control ones.
    std::vector<Scope> scopes;
  };
  // The events numbered `from` and later, at most `max_lines` of them.
  Slice from(std::uint64_t from, std::size_t max_lines = SIZE_MAX) const;
  // The number the next event will get.
  std::uint64_t next_seq() const;

  // For a reader on a thread of its own (the HTTP listener's event
  // streams): waits until an event numbered `from` or later is kept, `stop`
  // is set (then call wake_waiters) or `timeout` passes; true when one is.
  bool wait_for_event(std::uint64_t from, std::chrono::milliseconds timeout,
                      const std::atomic<bool>& stop) const;
  void wake_waiters() const;

 private:
  std::shared_ptr<EventSink> downstream_;
  const EventRingLimits limits_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::deque<std::shared_ptr<const std::string>> ring_;
  std::deque<Scope> scopes_;  // ring_'s events' scopes
  std::uint64_t oldest_;      // the number of ring_.front()
  std::uint64_t next_;
  std::size_t bytes_ = 0;
  std::shared_ptr<std::function<void()>> listener_;
};

// The first number of this run's events: the time now, in microseconds since
// 1970, so numbers never repeat across restarts while the clock goes forward.
std::uint64_t first_event_seq_now();

}  // namespace tessavon
