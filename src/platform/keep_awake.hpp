// Keeping the computer from sleeping while transfers run.
#pragma once

#include <mutex>
#include <vector>

namespace tessavon {

class KeepAwake {
 public:
  virtual ~KeepAwake() = default;

  // Asks the system to stay awake (true) or ends that request (false). Acts
  // only when the wanted state differs from the last one. Never fails: with
  // no service to ask, nothing is requested and the state is still recorded.
  virtual void set_active(bool active) = 0;
  // The last wanted state.
  virtual bool active() const = 0;
};

// Records every change for tests of the code that drives keep-awake.
class RecordingKeepAwake final : public KeepAwake {
 public:
  void set_active(bool active) override;
  bool active() const override;
  // The states set, one per change actually made.
  std::vector<bool> changes() const;

 private:
  mutable std::mutex mutex_;
  bool active_ = false;
  std::vector<bool> changes_;
};

}  // namespace tessavon
