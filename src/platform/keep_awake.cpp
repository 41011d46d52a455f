/*
 * A test double that keeps the wanted state under a mutex and logs each real change.
 */
#include "platform/keep_awake.hpp"

namespace tessavon {

void RecordingKeepAwake::set_active(bool active) {
  std::lock_guard lock(mutex_);
  // Repeats are not logged: true, true, false records two changes.
  if (active == active_) return;
  active_ = active;
  changes_.push_back(active);
}

bool RecordingKeepAwake::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

std::vector<bool> RecordingKeepAwake::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

}  // namespace tessavon
