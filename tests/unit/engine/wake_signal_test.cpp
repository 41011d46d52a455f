/*
 * Tests WakeSignal against a FakeClock. A notify stores at most one wake-up, and the next wait
 * consumes it without the clock moving. A wait with nothing stored times out only when the
 * injected clock reaches the full timeout. A notify ends a blocked wait with true. Each test first
 * confirms through wait_for_blocked that the waiter is parked before it advances the clock or
 * notifies.
 */
#include "engine/wake_signal.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(WakeSignalTest, StoresOneWakeUp) {
  FakeClock clock;
  WakeSignal wake;
  wake.notify();
  wake.notify();
  EXPECT_TRUE(wake.wait(clock, 600ms));  // the stored one, at once
  EXPECT_FALSE(wake.pending());          // the second added nothing
  EXPECT_EQ(clock.elapsed(), 0ns);
}

TEST(WakeSignalTest, TimesOutOnTheInjectedClock) {
  FakeClock clock;
  WakeSignal wake;
  std::atomic<int> result{-1};
  std::jthread waiter([&] { result = wake.wait(clock, 600ms); });
  ASSERT_TRUE(clock.wait_for_blocked(1));
  clock.advance(599ms);
  // After 599ms of the 600ms timeout the waiter must still be blocked; only the last 1ms makes
  // wait return false.
  ASSERT_TRUE(clock.wait_for_blocked(1));
  clock.advance(1ms);
  waiter.join();
  EXPECT_EQ(result, 0);
}

TEST(WakeSignalTest, NotifyEndsARunningWait) {
  FakeClock clock;
  WakeSignal wake;
  std::atomic<int> result{-1};
  std::jthread waiter([&] { result = wake.wait(clock, 600ms); });
  ASSERT_TRUE(clock.wait_for_blocked(1));
  wake.notify();
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(wake.pending());
}

}  // namespace
}  // namespace tessavon
