// Ctrl-C and SIGTERM noticed rather than obeyed, while a verb has something
// to undo first (a sign-in waiting in the engine must be cancelled there, or
// its listener would hold the port and block the next try). The previous
// handlers come back when the watch goes.
#pragma once

#include <signal.h>

namespace tessavon::cli {

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // SIGINT or SIGTERM once one has come, else 0.
  int caught() const;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace tessavon::cli
