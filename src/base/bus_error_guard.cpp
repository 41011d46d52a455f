#include "base/bus_error_guard.hpp"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>

namespace tessavon {

namespace {

struct GuardedRegion {
  sigjmp_buf jump;
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// The region the calling thread is running a guarded body on, if any. Read
// in the handler, on the thread that faulted.
thread_local GuardedRegion* t_region = nullptr;
// What SIGBUS did before the guard was installed; written once before.
struct sigaction g_previous {};

bool sent_by_someone(const siginfo_t* info) {
  return info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE;
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
  if (GuardedRegion* region = t_region; region && !sent_by_someone(info)) {
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    if (at >= region->begin && at < region->end) {
      t_region = nullptr;
      siglongjmp(region->jump, 1);
    }
  }
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previous.sa_handler == SIG_IGN && sent_by_someone(info)) return;
  if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) {
    // The default action, as if no handler had been there: the signal is
    // delivered again when this returns (a fault also repeats itself).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    raise(signal);
    return;
  }
  g_previous.sa_handler(signal);
}

}  // namespace

BusErrorGuard& BusErrorGuard::process() {
  static BusErrorGuard guard;
  return guard;
}

BusErrorGuard::BusErrorGuard() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &g_previous) != 0) std::abort();
}

BusErrorGuard::~BusErrorGuard() {
  sigaction(SIGBUS, &g_previous, nullptr);
}

bool BusErrorGuard::run_raw(std::span<const std::uint8_t> region, void (*call)(void*), void* body) {
  GuardedRegion guarded;
  guarded.begin = region.data();
  guarded.end = region.data() + region.size();
  // The signal mask is saved with the jump, so SIGBUS is unblocked again
  // after a jump out of its handler.
  if (sigsetjmp(guarded.jump, 1) != 0) return false;
  t_region = &guarded;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  call(body);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_region = nullptr;
  return true;
}

}  // namespace tessavon
