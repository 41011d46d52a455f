// Ending the process once the program is done: transfers, the scheduler and
// commands still running stop with it, and their rows come back paused at
// the next start. Nothing is torn down first, so no destructor waits for a
// running task and no thread meets a half-destroyed global.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tessavon {

[[noreturn]] inline void end_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tessavon
