#include "engine/download/hash_gate.hpp"

#include <algorithm>

namespace tessavon {

PrefixPoint PrefixCursor::advance(const std::vector<TransferSegment>& segments) {
  while (next_ < segments.size()) {
    const TransferSegment& s = segments[next_];
    if (s.start != whole_) return {whole_, s.index};  // a gap: the prefix stops before it
    const std::uint64_t length = s.end - s.start + 1;
    if (s.downloaded < length) return {whole_ + s.downloaded, s.index};
    whole_ += length;
    ++next_;
  }
  return {whole_, PrefixPoint::kNoSegment};
}

void HashGate::arm(Marks marks) {
  std::lock_guard lock(mutex_);
  if (disarmed_) return;
  armed_ = true;
  marks_ = marks;
  settle();
}

void HashGate::disarm() {
  {
    std::lock_guard lock(mutex_);
    disarmed_ = true;
    armed_ = false;
    shut_ = false;
  }
  changed_.notify_all();
}

void HashGate::hashed(std::uint64_t bytes, bool held_back) {
  std::lock_guard lock(mutex_);
  hashed_ = bytes;
  held_back_ = held_back;
  settle();
}

void HashGate::prefix(PrefixPoint point) {
  std::lock_guard lock(mutex_);
  const bool moved_on = point.segment != prefix_.segment;
  prefix_.bytes = std::max(prefix_.bytes, point.bytes);
  prefix_.segment = point.segment;
  settle();
  // A waiting stream may now hold the prefix.
  if (moved_on && waiting_ > 0) changed_.notify_all();
}

void HashGate::settle() {
  if (!armed_) return;
  const std::uint64_t ready = prefix_.bytes > hashed_ ? prefix_.bytes - hashed_ : 0;
  if (!shut_ && ready > marks_.engage && held_back_) {
    shut_ = true;
  } else if (shut_ && ready <= marks_.release) {
    shut_ = false;
    if (waiting_ > 0) changed_.notify_all();
  }
}

HashGate::Stream::Stream(HashGate& gate) : gate_(gate) {
  std::lock_guard lock(gate_.mutex_);
  ++gate_.streams_;
}

HashGate::Stream::~Stream() {
  {
    std::lock_guard lock(gate_.mutex_);
    --gate_.streams_;
  }
  // A waiting stream may now be the only one left to run.
  gate_.changed_.notify_all();
}

bool HashGate::pass(std::uint64_t index, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // `waiting_` counts this stream while it waits: it may go when no other
  // stream runs. The first waiter to see that goes and is counted out at
  // once, so the others see it run.
  if (!shut_ || index == prefix_.segment || waiting_ + 1 >= streams_) return true;
  ++waiting_;
  const bool go = changed_.wait(
      lock, stop, [&] { return !shut_ || index == prefix_.segment || waiting_ >= streams_; });
  --waiting_;
  return go;
}

bool HashGate::shut() {
  std::lock_guard lock(mutex_);
  return shut_;
}

unsigned HashGate::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace tessavon
