/*
 * Fans each engine event out to an optional downstream sink and keeps its encoded notification
 * line, with the event's scope, in a ring bounded by count and by bytes. emit numbers, stores and
 * evicts under one mutex, then wakes waiters, forwards downstream and calls the listener outside
 * that mutex. from, next_seq and wait_for_event read the same state under the same mutex, so
 * readers see the numbers and the ring agree.
 */
#include "lib/socket/event_hub.hpp"

#include <chrono>

#include "commands/engine_methods.hpp"
#include "lib/socket/rpc_wire.hpp"

namespace tessavon {

EventHub::EventHub(std::shared_ptr<EventSink> downstream, std::uint64_t first_seq,
                   EventRingLimits limits)
    : downstream_(std::move(downstream)), limits_(limits), oldest_(first_seq), next_(first_seq) {}

void EventHub::emit(std::string_view event, std::string payload_json) {
  std::shared_ptr<std::function<void()>> listener;
  {
    std::lock_guard lock(mutex_);
    // Numbered and kept under one lock, so the ring is in number order.
    auto line = std::make_shared<const std::string>(rpc_event_line(next_, event, payload_json));
    ++next_;
    bytes_ += line->size();
    ring_.push_back(std::move(line));
    scopes_.push_back(event_scope(event));
    // Evicts from the front until both bounds hold, but the byte bound never empties the ring: a
    // lone 20 MiB line under the 16 MiB default stays, while a 4097th line drops the oldest
    // whatever its size.
    while (ring_.size() > limits_.max_events || (bytes_ > limits_.max_bytes && ring_.size() > 1)) {
      bytes_ -= ring_.front()->size();
      ring_.pop_front();
      scopes_.pop_front();
      ++oldest_;
    }
    // Copied under the lock, so a set_listener racing this call cannot destroy the function while
    // it runs below.
    listener = listener_;
  }
  arrived_.notify_all();
  if (downstream_) downstream_->emit(event, std::move(payload_json));
  if (listener && *listener) (*listener)();
}

void EventHub::set_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::make_shared<std::function<void()>>(std::move(listener));
}

EventHub::Slice EventHub::from(std::uint64_t from, std::size_t max_lines) const {
  std::lock_guard lock(mutex_);
  Slice slice;
  slice.oldest = oldest_;
  slice.next = next_;
  // from == next_ is complete with no lines; below oldest_ means evicted events, above next_ means
  // numbers never given.
  slice.complete = from >= oldest_ && from <= next_;
  const std::uint64_t begin = from < oldest_ ? oldest_ : from;
  for (std::uint64_t seq = begin; seq < next_ && slice.lines.size() < max_lines; ++seq) {
    // ring_ starts at number oldest_, so seq - oldest_ is the index; max_lines 0 yields only the
    // numbers and completeness.
    slice.lines.push_back(ring_[static_cast<std::size_t>(seq - oldest_)]);
    slice.scopes.push_back(scopes_[static_cast<std::size_t>(seq - oldest_)]);
  }
  return slice;
}

std::uint64_t EventHub::next_seq() const {
  std::lock_guard lock(mutex_);
  return next_;
}

bool EventHub::wait_for_event(std::uint64_t from, std::chrono::milliseconds timeout,
                              const std::atomic<bool>& stop) const {
  std::unique_lock lock(mutex_);
  // The trailing check makes a wake by stop, or a timeout, return false unless an event did
  // arrive.
  return arrived_.wait_for(lock, timeout, [&] { return next_ > from || stop.load(); }) &&
         next_ > from;
}

void EventHub::wake_waiters() const {
  // Taken so a waiter between its check and its wait does not miss it.
  std::lock_guard lock(mutex_);
  arrived_.notify_all();
}

std::uint64_t first_event_seq_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  // Clamped to 1 when the clock reads at or before the epoch.
  return micros > 0 ? static_cast<std::uint64_t>(micros) : 1;
}

}  // namespace tessavon
