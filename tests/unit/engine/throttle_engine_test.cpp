// The speed limit as a worker meets it through the engine.

#include <gtest/gtest.h>

#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

using testing::EngineHarness;
using testing::eventually;
using testing::FakeClock;

// Each throttle_wait asks for one 64 KiB block, so a byte count is spent in whole blocks.
constexpr std::uint64_t kBlock = 65536;

// Rounds n up to a multiple of kBlock; every size used here is already a multiple, so the tokens
// taken equal n exactly.
void move_bytes(WorkerContext& ctx, std::uint64_t n) {
  for (std::uint64_t done = 0; done < n; done += kBlock) throttle_wait(*ctx.throttle, kBlock);
}

double seconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double>(d).count();
}

TEST(ThrottleEngineTest, WorkerMovingFiveSecondsOfBytesTakesFiveSeconds) {
  EngineHarness h;
  AppSettings s = default_settings();
  s.speedLimitMbps = 2;  // N = 2 MiB/s
  // With an auto-advancing clock the throttle's sleeps move fake time instead of blocking, so
  // elapsed() is the time the limit imposed.
  auto engine = h.make_engine({.settings = s, .clock_mode = FakeClock::Mode::AutoAdvance});
  const std::uint64_t n = 2 * 1048576;
  std::vector<double> marks;
  h.worker->body = [&](WorkerContext& ctx) -> Status {
    move_bytes(ctx, 5 * n);  // the first second comes from the full bucket
    marks.push_back(seconds(h.clock->elapsed()));
    move_bytes(ctx, 5 * n);  // the bucket is empty now
    marks.push_back(seconds(h.clock->elapsed()));
    // Ending with a paused error takes the job off the engine; the test waits for job_count 0
    // before reading marks.
    return fail(AppError::paused());
  };
  h.enqueue(h.make_task("a", TransferDirection::Upload, TransferStatus::Queued, 1));
  engine->scheduler_pass();
  ASSERT_TRUE(eventually([&] { return engine->job_count() == 0; }));
  ASSERT_EQ(marks.size(), 2u);
  // The bucket holds one second, n, so only 4n is owed at n per second: 4 s.
  EXPECT_NEAR(marks[0], 4.0, 0.05);
  // The bucket starts empty now, so all 5n are paid at n per second: 5 s.
  EXPECT_NEAR(marks[1] - marks[0], 5.0, 0.05);
}

TEST(ThrottleEngineTest, LimitChangedMidTransferAppliesAtOnce) {
  EngineHarness h;
  AppSettings s = default_settings();
  s.speedLimitMbps = 1;
  auto engine = h.make_engine({.settings = s, .clock_mode = FakeClock::Mode::AutoAdvance});
  std::vector<double> marks;
  h.worker->body = [&](WorkerContext& ctx) -> Status {
    move_bytes(ctx, 2 * 1048576);  // 1 MiB free, 1 MiB in a second
    marks.push_back(seconds(h.clock->elapsed()));
    AppSettings faster = s;
    faster.speedLimitMbps = 2;
    // The running worker's throttle follows the new setting at once.
    EXPECT_TRUE(engine->update_settings(faster));
    move_bytes(ctx, 4 * 1048576);  // 2 MiB free again, 2 MiB in a second
    marks.push_back(seconds(h.clock->elapsed()));
    AppSettings off = s;
    off.speedLimitMbps = 0;
    EXPECT_TRUE(engine->update_settings(off));
    move_bytes(ctx, 100 * 1048576);
    marks.push_back(seconds(h.clock->elapsed()));
    return fail(AppError::paused());
  };
  h.enqueue(h.make_task("a", TransferDirection::Download, TransferStatus::Queued, 1));
  engine->scheduler_pass();
  ASSERT_TRUE(eventually([&] { return engine->job_count() == 0; }));
  ASSERT_EQ(marks.size(), 3u);
  // 1 MiB from the full bucket, 1 MiB paid at 1 MiB/s: 1.0 s.
  EXPECT_NEAR(marks[0], 1.0, 0.05);
  // Of 4 MiB, 2 MiB come from the refilled bucket and 2 MiB take one second at 2 MiB/s: 2.0 s in
  // all.
  EXPECT_NEAR(marks[1], 2.0, 0.05);
  // EXPECT_EQ rather than NEAR: without a limit not a single sleep happens.
  EXPECT_EQ(marks[2], marks[1]);  // no limit: nothing waits
}

}  // namespace
}  // namespace tessavon
