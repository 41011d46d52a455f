/*
 * Checks that lower_own_thread_priority raises the nice value of the calling thread only. The call
 * runs in a new thread, the thread's nice is compared before and after with the kernel's limit
 * applied, and the main thread must keep its own value.
 */
#include "base/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

int own_nice() {
  // On Linux, PRIO_PROCESS with a thread id reads that one thread's nice, not the whole process's.
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

TEST(ThreadPriorityTest, LowersOnlyTheCallingThread) {
  struct Case {
    int steps;
  };
  // 40 goes past the lowest priority there is, which the kernel caps at 19.
  for (const Case c : {Case{3}, Case{40}}) {
    const int before = own_nice();
    int thread_before = 0;
    int thread_after = 0;
    std::thread([&] {
      thread_before = own_nice();
      lower_own_thread_priority(c.steps);
      thread_after = own_nice();
    }).join();
    // Worked example: with a starting nice of 0, three steps give 3, and forty steps stop at 19.
    EXPECT_EQ(thread_after, std::min(thread_before + c.steps, 19)) << c.steps;
    EXPECT_EQ(own_nice(), before) << c.steps;
  }
}

}  // namespace
}  // namespace tessavon
