/*
 * Tests the token-bucket throttle against a fake clock. A limit in MiB/s becomes a byte rate, and
 * the bucket starts full with one second of that rate but never less than 64 KiB. throttle_wait
 * takes tokens and sleeps on the clock while they fall short. Most cases use AutoAdvance, so
 * sleeps move fake time and elapsed() reads the wait. The threaded cases advance time by hand and
 * use wait_for_blocked to know the waiter sleeps before changing the limit or stopping it.
 */
#include "engine/throttle.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace throttle_test {

using namespace std::chrono_literals;
using testing::FakeClock;

constexpr double kMiB = 1048576.0;

double seconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double>(d).count();
}

TEST(ThrottleTest, LimitInMebibytesBecomesRate) {
  auto clock = std::make_shared<FakeClock>();
  struct Case {
    double mbps;
    double rate;
  };
  // 2.5 × 1048576 = 2621440 and 1.5 × 1048576 = 1572864. Zero, negative and NaN limits all give
  // rate 0, meaning no limit.
  const Case cases[] = {{2.5, 2621440}, {1.5, 1572864}, {0, 0}, {-3, 0}, {std::nan(""), 0}};
  for (const auto& c : cases) {
    Throttle throttle(clock, c.mbps);
    EXPECT_EQ(throttle.rate(), c.rate) << c.mbps;
    EXPECT_EQ(throttle.tokens(), c.rate) << c.mbps;  // a full bucket at start
  }
}

TEST(ThrottleTest, NoLimitAndEmptyRequestsReturnAtOnce) {
  auto clock = std::make_shared<FakeClock>(FakeClock::Mode::AutoAdvance);
  Throttle off(clock, 0);
  // With rate 0 even a 1 TiB request returns true without sleeping.
  EXPECT_TRUE(throttle_wait(off, 1ull << 40));
  Throttle on(clock, 1);
  EXPECT_TRUE(throttle_wait(on, 0));
  EXPECT_EQ(on.tokens(), kMiB);  // nothing taken
  EXPECT_EQ(clock->elapsed(), 0ns);
  EXPECT_EQ(clock->sleep_calls(), 0u);
}

TEST(ThrottleTest, FullBucketServesOneSecondThenWaits) {
  auto clock = std::make_shared<FakeClock>(FakeClock::Mode::AutoAdvance);
  Throttle throttle(clock, 1);
  // Four quarter-MiB requests spend the 1 MiB bucket without a wait.
  for (int i = 0; i < 4; ++i) throttle_wait(throttle, 262144);
  EXPECT_EQ(clock->elapsed(), 0ns);
  throttle_wait(throttle, 262144);
  // The fifth finds the bucket empty and waits 262144 / 1048576 = 0.25 s.
  EXPECT_NEAR(seconds(clock->elapsed()), 0.25, 0.01);
}

TEST(ThrottleTest, FiveTimesTheRateTakesFiveSecondsOnceTheBucketIsDrained) {
  auto clock = std::make_shared<FakeClock>(FakeClock::Mode::AutoAdvance);
  const double n = 3 * kMiB;
  Throttle throttle(clock, 3);
  throttle_wait(throttle, static_cast<std::uint64_t>(n));  // the full bucket
  EXPECT_EQ(clock->elapsed(), 0ns);
  // 240 blocks of 64 KiB are 15 MiB, five seconds at 3 MiB/s.
  for (int block = 0; block < 5 * 48; ++block) throttle_wait(throttle, 65536);
  EXPECT_NEAR(seconds(clock->elapsed()), 5.0, 0.05);
}

TEST(ThrottleTest, LargeRequestIsGrantedInPartsWithShortSleeps) {
  auto clock = std::make_shared<FakeClock>(FakeClock::Mode::AutoAdvance);
  Throttle throttle(clock, 1);
  throttle_wait(throttle, 8 * 1048576);
  // The first MiB came from the full bucket; each sleep is at most 250 ms.
  EXPECT_NEAR(seconds(clock->elapsed()), 7.0, 0.01);
  // 7 MiB owed at 1 MiB/s is 7 s; at 250 ms per sleep at most, that needs at least 28 sleeps.
  EXPECT_GE(clock->sleep_calls(), 28u);
}

TEST(ThrottleTest, CapacityIsOneSecondButAtLeast64KiB) {
  // Below 64 KiB per second the capacity is raised to 65536; at 1 MiB/s it is the rate itself.
  EXPECT_EQ(Throttle::capacity_for(10000), 65536);
  EXPECT_EQ(Throttle::capacity_for(kMiB), kMiB);

  auto clock = std::make_shared<FakeClock>(FakeClock::Mode::AutoAdvance);
  Throttle slow(clock, 10000.0 / kMiB);
  throttle_wait(slow, 10000);  // drain the initial bucket
  clock->advance(30s);
  // Thirty seconds refill only up to 65536, not 300000, so this burst passes without a sleep and
  // empties the bucket.
  throttle_wait(slow, 65536);  // a burst of 64 KiB after a long pause
  EXPECT_EQ(clock->elapsed(), 30s);
  EXPECT_EQ(slow.tokens(), 0);
  throttle_wait(slow, 10000);
  // 10000 bytes at 10000 B/s take one more second: 31 s.
  EXPECT_NEAR(seconds(clock->elapsed()), 31.0, 0.01);

  Throttle fast(clock, 1);
  clock->advance(10s);
  throttle_wait(fast, 1);
  // Ten idle seconds still leave a full bucket of one MiB, so one byte leaves kMiB − 1.
  EXPECT_EQ(fast.tokens(), kMiB - 1);  // never more than one second's worth
}

TEST(ThrottleTest, SwitchingTheLimitOffReleasesAWaiterWithin250Ms) {
  auto clock = std::make_shared<FakeClock>();
  Throttle throttle(clock, 1);
  throttle_wait(throttle, 1048576);
  std::atomic<bool> done{false};
  std::jthread waiter([&] {
    throttle_wait(throttle, 100 * 1048576);
    done = true;
  });
  // Eight 250 ms sleeps are 2 s; the waiter still owes most of 100 MiB at 1 MiB/s.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(clock->wait_for_blocked(1));
    clock->advance(250ms);
  }
  ASSERT_TRUE(clock->wait_for_blocked(1));
  EXPECT_FALSE(done);
  // The change is seen when the current sleep ends, so one more 250 ms advance releases the waiter
  // at 2250 ms.
  throttle.set_limit_mbps(0);
  clock->advance(250ms);
  waiter.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(clock->elapsed(), 2250ms);
}

TEST(ThrottleTest, ARaisedLimitAppliesAtOnce) {
  auto clock = std::make_shared<FakeClock>(FakeClock::Mode::AutoAdvance);
  Throttle throttle(clock, 1);
  throttle_wait(throttle, 1048576);
  throttle_wait(throttle, 1048576);
  EXPECT_NEAR(seconds(clock->elapsed()), 1.0, 0.01);
  // Raising the limit refills the bucket to the new capacity, so the next 4 MiB pass with no wait.
  throttle.set_limit_mbps(4);  // a full bucket of 4 MiB at the new rate
  throttle_wait(throttle, 4 * 1048576);
  EXPECT_NEAR(seconds(clock->elapsed()), 1.0, 0.01);
  // The bucket is empty now: 4 MiB at 4 MiB/s take one second.
  throttle_wait(throttle, 4 * 1048576);
  EXPECT_NEAR(seconds(clock->elapsed()), 2.0, 0.01);
}

TEST(ThrottleTest, StopTokenEndsTheWaitEarly) {
  auto clock = std::make_shared<FakeClock>();
  Throttle throttle(clock, 1);
  throttle_wait(throttle, 1048576);
  std::stop_source stop;
  std::atomic<int> result{-1};
  std::jthread waiter([&] { result = throttle_wait(throttle, 1048576, stop.get_token()); });
  ASSERT_TRUE(clock->wait_for_blocked(1));
  stop.request_stop();
  waiter.join();
  // A stopped wait returns false.
  EXPECT_EQ(result, 0);
}

}  // namespace throttle_test
}  // namespace tessavon
