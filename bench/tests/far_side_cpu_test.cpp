// Reading the far side's busy share from /proc/stat text.
#include "far_side_cpu.hpp"

#include <gtest/gtest.h>

namespace tessavon::bench {
namespace {

cpu_set_t cpus_of(std::initializer_list<int> list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : list) CPU_SET(c, &set);
  return set;
}

// user nice system idle iowait irq softirq steal guest guest_nice
constexpr std::string_view kStat =
    "cpu  900 0 900 900 0 0 0 0 0 0\n"
    "cpu0 100 0 100 700 0 0 0 0 0 0\n"
    "cpu2 10 1 20 60 5 2 1 1 0 0\n"
    "cpu12 300 0 0 100 0 0 0 0 0 0\n"
    "intr 12345 0 0\n";

TEST(BenchFarSideCpuTest, SumsTheChosenCpusLinesOnly) {
  const auto two = cpu_ticks(kStat, cpus_of({2}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->busy, 35u);  // user, nice, system, irq, softirq, steal
  EXPECT_EQ(two->total, 100u);
  // cpu1 must not match cpu12's line, nor the machine's "cpu " line.
  const auto both = cpu_ticks(kStat, cpus_of({2, 12}));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->busy, 335u);
  EXPECT_EQ(both->total, 500u);
}

TEST(BenchFarSideCpuTest, ACpuWithoutALineGivesNothing) {
  EXPECT_FALSE(cpu_ticks(kStat, cpus_of({1})));
  EXPECT_FALSE(cpu_ticks(kStat, cpus_of({0, 3})));
}

TEST(BenchFarSideCpuTest, BusyShareBetweenTwoReadings) {
  EXPECT_DOUBLE_EQ(busy_share({100, 400}, {175, 500}), 0.75);
  EXPECT_DOUBLE_EQ(busy_share({100, 400}, {100, 400}), 0.0);
}

TEST(BenchFarSideCpuTest, TheRunningSystemHasTheCpuThisThreadMayUse) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  const auto ticks = cpu_ticks_now(mine);
  ASSERT_TRUE(ticks);
  EXPECT_GT(ticks->total, 0u);
  EXPECT_LE(ticks->busy, ticks->total);
}

}  // namespace
}  // namespace tessavon::bench
