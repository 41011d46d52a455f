// The scheduling priority of the calling thread alone, for work that should
// give way to another thread of the same process when they share cores.
#pragma once

namespace tessavon {

// Raises the calling thread's nice value by `steps` (a lower priority; no
// privilege is needed for that). Best effort: when the system refuses, the
// thread keeps running at the priority it had, which is only slower.
void lower_own_thread_priority(int steps);

}  // namespace tessavon
