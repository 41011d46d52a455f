// Reading a file through a mapping raises SIGBUS, not an error, when another
// program cuts the file short while it is mapped: the pages past the new end
// are gone. The guard turns such a fault into a false return for code that
// runs inside it and touches the region it names. Any other SIGBUS (another
// thread, an address outside the region, a signal sent with kill) goes on to
// the handler that was installed before, or ends the process as it always did.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

namespace tessavon {

class BusErrorGuard {
 public:
  // The process's one guard. A signal handler belongs to the whole process,
  // so its owner is too: it is installed on the first call and handed back to
  // the previous one when the process ends.
  static BusErrorGuard& process();
  ~BusErrorGuard();
  BusErrorGuard(const BusErrorGuard&) = delete;
  BusErrorGuard& operator=(const BusErrorGuard&) = delete;

  // Runs `body`; false when it faulted on `region` (the file under it was cut
  // short), in which case `body` was left where it faulted. `body` must hold
  // nothing that needs releasing at that point (no lock, no owner of memory):
  // a fault skips the rest of it.
  template <class F>
  bool run(std::span<const std::uint8_t> region, F&& body) {
    using Body = std::remove_reference_t<F>;
    return run_raw(
        region, [](void* b) { (*static_cast<Body*>(b))(); }, &body);
  }

 private:
  BusErrorGuard();
  bool run_raw(std::span<const std::uint8_t> region, void (*call)(void*), void* body);
};

}  // namespace tessavon
