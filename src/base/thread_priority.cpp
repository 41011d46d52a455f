#include "base/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tessavon {

void lower_own_thread_priority(int steps) {
  // On Linux the nice value belongs to the thread, so PRIO_PROCESS with the
  // thread's own id leaves the process's other threads as they are.
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, self);
  if (current == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, self, current + steps);
}

}  // namespace tessavon
