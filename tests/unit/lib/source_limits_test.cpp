// The listener's per-source bounds on a clock the test moves: failed
// sign-ins over a sliding window, and the request rate's bucket.
#include "lib/web/source_limits.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(SignInLimiterTest, ASourceWaitsAfterItsFailuresWhileOthersStillTry) {
  auto clock = std::make_shared<FakeClock>();
  SignInLimiter limiter(clock, {.max_failures = 5, .window = 60s});
  for (int i = 0; i < 4; ++i) {
    limiter.record_failure("10.0.0.1");
    clock->advance(1s);
  }
  EXPECT_EQ(limiter.wait_for("10.0.0.1"), 0s) << "four failures: it may still try";
  limiter.record_failure("10.0.0.1");
  // The first failure was 4 s ago: it leaves the window in 56 s.
  EXPECT_EQ(limiter.wait_for("10.0.0.1"), 56s);
  EXPECT_EQ(limiter.wait_for("10.0.0.2"), 0s) << "never a lock for everyone";
  limiter.record_failure("10.0.0.2");
  EXPECT_EQ(limiter.wait_for("10.0.0.2"), 0s);
}

TEST(SignInLimiterTest, TheWindowSlidesSoNoWaitIsPermanent) {
  auto clock = std::make_shared<FakeClock>();
  SignInLimiter limiter(clock, {.max_failures = 3, .window = 60s});
  limiter.record_failure("a");
  clock->advance(20s);
  limiter.record_failure("a");
  limiter.record_failure("a");
  EXPECT_EQ(limiter.wait_for("a"), 40s);
  clock->advance(39s);
  EXPECT_EQ(limiter.wait_for("a"), 1s);
  clock->advance(1s);
  // The oldest failure left: two remain, below the limit.
  EXPECT_EQ(limiter.wait_for("a"), 0s);
  // One more failure puts it back at the limit until the next oldest leaves.
  limiter.record_failure("a");
  EXPECT_EQ(limiter.wait_for("a"), 20s);
  clock->advance(60s);
  EXPECT_EQ(limiter.wait_for("a"), 0s);
}

TEST(SignInLimiterTest, RemembersABoundedNumberOfSources) {
  auto clock = std::make_shared<FakeClock>();
  SignInLimiter limiter(clock, {.max_failures = 1, .window = 60s, .max_sources = 2});
  limiter.record_failure("a");
  clock->advance(1s);
  limiter.record_failure("b");
  clock->advance(1s);
  limiter.record_failure("c");  // "a", the one failed longest ago, is forgotten
  EXPECT_EQ(limiter.wait_for("a"), 0s);
  EXPECT_GT(limiter.wait_for("b"), 0s);
  EXPECT_GT(limiter.wait_for("c"), 0s);
}

TEST(RequestRateTest, AllowsABurstThenRefillsAtItsRate) {
  auto clock = std::make_shared<FakeClock>();
  RequestRate rate(clock, {.per_second = 2, .burst = 4});
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rate.take("a")) << i;
  EXPECT_FALSE(rate.take("a"));
  EXPECT_TRUE(rate.take("b")) << "each source has its own bucket";
  clock->advance(500ms);
  EXPECT_TRUE(rate.take("a"));
  EXPECT_FALSE(rate.take("a"));
  clock->advance(10s);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rate.take("a")) << "refilled up to the burst only";
  EXPECT_FALSE(rate.take("a"));
}

}  // namespace
}  // namespace tessavon
