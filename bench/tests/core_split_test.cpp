// Where the benchmark's threads and children run: the CPU list it reads and
// the moves between the server's cores and the measured ones.
#include "core_split.hpp"

#include <pthread.h>

#include <thread>

#include <gtest/gtest.h>

namespace tessavon::bench {
namespace {

std::vector<int> thread_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
  std::vector<int> out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
  return out;
}

TEST(CoreSplit, ReadsCpuLists) {
  struct Case {
    const char* text;
    bool ok;
    const char* server;  // describe()'s server part
  };
  for (const Case& c :
       {Case{"3", true, "CPU 3,"}, Case{"2-4", true, "CPU 2-4,"},
        Case{"1,3-4,6", true, "CPU 1,3-4,6,"}, Case{"x", false, ""}, Case{"3,", false, ""},
        Case{"4-2", false, ""}, Case{"-1", false, ""}, Case{"3x", false, ""}}) {
    SCOPED_TRACE(c.text);
    const auto split = CoreSplit::from_list(c.text);
    ASSERT_EQ(split.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(split->active());
    EXPECT_NE(split->describe().find(c.server), std::string::npos) << split->describe();
  }
  const auto none = CoreSplit::from_list("");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->active());
}

// On a thread of its own, so the test's main thread keeps its cores.
TEST(CoreSplit, ChildrenStartOnTheMeasuredCoresAndTheThreadGoesBack) {
  std::thread([] {
    const std::vector<int> given = thread_cpus();
    if (given.size() < 2) GTEST_SKIP() << "needs two CPUs";
    const auto split = CoreSplit::from_list(std::to_string(given.back()));
    ASSERT_TRUE(split.has_value());
    split->move_here_to_server();
    EXPECT_EQ(thread_cpus(), std::vector<int>{given.back()});
    const std::vector<int> inside = split->on_measured([] { return thread_cpus(); });
    EXPECT_EQ(inside, given);
    EXPECT_EQ(thread_cpus(), std::vector<int>{given.back()});
    // A thread started on the server's cores inherits them.
    std::vector<int> started;
    std::thread([&] { started = thread_cpus(); }).join();
    EXPECT_EQ(started, std::vector<int>{given.back()});
  }).join();
}

TEST(CoreSplit, WithoutASplitNothingMoves) {
  std::thread([] {
    const std::vector<int> given = thread_cpus();
    const auto split = CoreSplit::from_list("");
    ASSERT_TRUE(split.has_value());
    split->move_here_to_server();
    EXPECT_EQ(thread_cpus(), given);
    EXPECT_EQ(split->on_measured([] { return thread_cpus(); }), given);
  }).join();
}

}  // namespace
}  // namespace tessavon::bench
