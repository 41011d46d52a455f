/*
 * Implements the test clock: all time is one elapsed duration under one mutex, moved by advance
 * or, in AutoAdvance mode, by sleep_for itself. Manual-mode sleepers join a list and wait on one
 * condition variable. Every change of time or of that list notifies it, so wait_for_blocked on the
 * test thread sees sleepers arrive and leave.
 */
#include "support/fake_clock.hpp"

namespace tessavon::testing {

FakeClock::FakeClock(Mode mode, std::int64_t unix_start_ms)
    : mode_(mode), unix_start_ms_(unix_start_ms) {}

Clock::Instant FakeClock::now() {
  std::lock_guard lock(mutex_);
  // Instants begin one day past Instant{}, so code that subtracts up to a day from now() does not
  // go below the clock's zero.
  return Instant{} + std::chrono::hours(24) + elapsed_;
}

std::int64_t FakeClock::unix_millis() {
  std::lock_guard lock(mutex_);
  return unix_start_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_).count();
}

std::chrono::nanoseconds FakeClock::elapsed() {
  std::lock_guard lock(mutex_);
  return elapsed_;
}

bool FakeClock::sleep_for(std::chrono::nanoseconds d, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++sleep_calls_;
  if (stop.stop_requested()) return false;
  if (d <= std::chrono::nanoseconds::zero()) return true;
  if (mode_ == Mode::AutoAdvance) {
    elapsed_ += d;
    changed_.notify_all();
    return true;
  }
  const auto deadline = elapsed_ + d;
  // The sleeper is listed before waiting, so blocked_sleepers and wait_for_blocked count it while
  // it waits, and it is erased once it wakes.
  auto me = sleepers_.insert(sleepers_.end(), Sleeper{deadline, stop});
  changed_.notify_all();
  changed_.wait(lock, stop, [&] { return elapsed_ >= deadline; });
  sleepers_.erase(me);
  changed_.notify_all();
  // True when the deadline was reached, even if a stop also arrived; false only when a stop came
  // before the deadline.
  return !stop.stop_requested() || elapsed_ >= deadline;
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  elapsed_ += d;
  changed_.notify_all();
}

std::size_t FakeClock::count_blocked() const {
  std::size_t n = 0;
  for (const auto& s : sleepers_)
    if (s.deadline > elapsed_ && !s.stop.stop_requested()) ++n;
  return n;
}

std::size_t FakeClock::blocked_sleepers() {
  std::lock_guard lock(mutex_);
  return count_blocked();
}

std::size_t FakeClock::sleep_calls() {
  std::lock_guard lock(mutex_);
  return sleep_calls_;
}

bool FakeClock::wait_for_blocked(std::size_t n, std::chrono::milliseconds timeout) {
  // Waiting on the same condition variable with a real deadline: this is the
  // test thread waiting for worker threads to reach their sleep, not a sleep
  // of the code under test.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return count_blocked() >= n; });
}

}  // namespace tessavon::testing
