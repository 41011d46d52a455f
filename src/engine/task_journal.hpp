// The journal's line for each task outcome. A person reading the service's
// log after a night of transfers wants to know what finished, what failed and
// why, without turning on debug output: one info line when a task completes
// (name, the bytes this run moved of the whole, its time and speed), is skipped, fails (the reason)
// or is cancelled.
//
// It sits in front of the engine's event sink and reads the "transfer:update"
// events every change of a task already goes out as, so no path that ends a
// task can forget to say so. Everything is passed on unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.hpp"
#include "base/event_sink.hpp"

namespace tessavon {

class TaskJournal final : public EventSink {
 public:
  TaskJournal(std::shared_ptr<EventSink> next, std::shared_ptr<Clock> clock);

  void emit(std::string_view event, std::string payload_json) override;

 private:
  struct Seen {
    std::string status;
    // When this process first saw the task transferring, and how many of its
    // bytes were already there (a resumed task's time and speed count only
    // what this run moved).
    std::optional<Clock::Instant> started;
    std::uint64_t bytes_at_start = 0;
  };

  void note(const std::string& payload_json);

  std::shared_ptr<EventSink> next_;
  std::shared_ptr<Clock> clock_;
  std::mutex mutex_;
  std::map<std::string, Seen, std::less<>> seen_;
};

}  // namespace tessavon
