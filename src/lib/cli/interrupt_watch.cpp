/*
 * A process-wide flag records the first SIGINT or SIGTERM while a watch lives: the constructor
 * clears it and installs one handler for both, the destructor restores the saved handlers.
 */
#include "lib/cli/interrupt_watch.hpp"

#include <atomic>

namespace tessavon::cli {

namespace {

// Written by the handler only; lock-free, so async-signal-safe.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int sig) {
  int none = 0;
  // Compare-exchange from 0 keeps the first signal; later ones never overwrite it.
  g_caught.compare_exchange_strong(none, sig);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  g_caught.store(0);
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, &old_int_);
  ::sigaction(SIGTERM, &action, &old_term_);
}

InterruptWatch::~InterruptWatch() {
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
}

int InterruptWatch::caught() const {
  return g_caught.load();
}

}  // namespace tessavon::cli
