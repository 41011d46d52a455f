// The speed meter's sampling rule and the progress reporter's event spacing.
#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "engine/progress.hpp"
#include "support/engine_fakes.hpp"
#include "support/fake_clock.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::RecordingSink;

// The first sample is bytes over elapsed time: 1,000,000 / 0.5 s = 2,000,000 B/s. The second raw
// rate is 400,000 / 0.4 s = 1,000,000, blended 35 % new to 65 % old into 1,650,000.
TEST(SpeedMeterTest, FirstSampleIsTakenAsItIsThenBlended) {
  FakeClock clock;
  SpeedMeter m = SpeedMeter::started_at(clock.now());
  add_pending_bytes(m, 1'000'000);
  clock.advance(500ms);
  EXPECT_TRUE(sample_speed(m, clock.now()));
  EXPECT_DOUBLE_EQ(m.speed, 2'000'000.0);
  EXPECT_EQ(m.pending_bytes, 0u);

  add_pending_bytes(m, 400'000);
  clock.advance(400ms);
  EXPECT_TRUE(sample_speed(m, clock.now()));
  EXPECT_DOUBLE_EQ(m.speed, 0.35 * 1'000'000 + 0.65 * 2'000'000);
}

// At 399 ms no sample is taken: the pending bytes are kept for the next try and the speed stays
// zero.
TEST(SpeedMeterTest, NoSampleBefore400Ms) {
  FakeClock clock;
  SpeedMeter m = SpeedMeter::started_at(clock.now());
  add_pending_bytes(m, 5000);
  clock.advance(399ms);
  EXPECT_FALSE(sample_speed(m, clock.now()));
  EXPECT_EQ(m.pending_bytes, 5000u);
  EXPECT_EQ(m.speed, 0.0);
}

// The sum clamps at the largest value instead of wrapping round to a small count.
TEST(SpeedMeterTest, PendingBytesSaturate) {
  SpeedMeter m;
  add_pending_bytes(m, std::numeric_limits<std::uint64_t>::max() - 1);
  add_pending_bytes(m, 10);
  EXPECT_EQ(m.pending_bytes, std::numeric_limits<std::uint64_t>::max());
}

TEST(SpeedMeterTest, TickSamplesDecaysOrKeeps) {
  FakeClock clock;
  SpeedMeter m = SpeedMeter::started_at(clock.now());
  m.speed = 1000.0;
  // Bytes pending but only 0.3 s: nothing changes.
  add_pending_bytes(m, 600);
  clock.advance(300ms);
  // The 600 bytes are pending after 0.5 s, giving a raw rate of 1,200 B/s, blended with 1,000 into
  // 1,070.
  EXPECT_DOUBLE_EQ(tick_speed_meter(m, clock.now()), 1000.0);
  EXPECT_EQ(m.pending_bytes, 600u);
  // 0.5 s with bytes pending: a sample.
  clock.advance(200ms);
  EXPECT_DOUBLE_EQ(tick_speed_meter(m, clock.now()), 0.35 * 1200.0 + 0.65 * 1000.0);
  // Nothing pending for 2.5 s: halves and restarts the wait.
  const double before = m.speed;
  clock.advance(2500ms);
  EXPECT_DOUBLE_EQ(tick_speed_meter(m, clock.now()), before * 0.5);
  // 1.9 s after the halving the speed is unchanged, so the idle wait counts from the halving, not
  // from the last sample.
  clock.advance(1900ms);
  EXPECT_DOUBLE_EQ(tick_speed_meter(m, clock.now()), before * 0.5);
}

TEST(SpeedMeterTest, EtaRule) {
  EXPECT_EQ(eta_seconds(3, 1.5), 2u);
  EXPECT_EQ(eta_seconds(100, 1.0), std::nullopt);
  EXPECT_EQ(eta_seconds(0, 100.0), std::nullopt);
  // The estimate is rounded up: 1000 / 3 = 333.3 gives 334; no estimate is given at 1.0 B/s or
  // when nothing remains.
  EXPECT_EQ(eta_seconds(1000, 3.0), 334u);
  // (2^64 - 1) / 2 is 2^63 - 0.5, rounded up to 2^63 without overflowing.
  EXPECT_EQ(eta_seconds(std::numeric_limits<std::uint64_t>::max(), 2.0), 1ull << 63);
}

class ReporterTest : public ::testing::Test {
 protected:
  // The clock is built by its member initializer before this body runs, so the meter can start
  // from its time.
  ReporterTest() {
    TransferTask t;
    t.id = "task-1";
    t.totalBytes = kTotal;
    task = std::make_shared<LiveTask>(t);
    meter = std::make_shared<ProgressMeter>(clock->now());
  }

  // The copy is taken under the task's mutex, so the test never reads fields that the reporter is
  // writing.
  TransferTask snapshot() {
    std::lock_guard lock(task->mutex);
    return task->task;
  }

  static constexpr std::uint64_t kTotal = 100'000'000;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  SharedTask task;
  std::shared_ptr<ProgressMeter> meter;
};

TEST_F(ReporterTest, FirstBlockEmitsAtOnceWithoutSpeed) {
  auto report = chunk_progress_reporter(meter, task, sink, clock, 33'554'432, kTotal);
  report(0);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 0u);
  // The chunk starts at 33,554,432, so the task shows 33,554,432 + 262,144 = 33,816,576 bytes;
  // with no time elapsed there is no sample yet, hence no speed and no ETA.
  report(262'144);
  ASSERT_EQ(sink->count(kTransferUpdateEvent), 1u);
  auto t = snapshot();
  EXPECT_EQ(t.transferredBytes, 33'816'576u);
  EXPECT_EQ(t.speedBps, 0.0);
  EXPECT_EQ(t.etaSeconds, std::nullopt);
  EXPECT_EQ(t.updatedAt, clock->unix_millis());
}

TEST_F(ReporterTest, EventsAreSpacedBy180Ms) {
  auto report = chunk_progress_reporter(meter, task, sink, clock, 0, kTotal);
  report(1000);
  clock->advance(100ms);
  report(2000);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 1u);
  clock->advance(79ms);  // 179 ms since the event
  // 100 + 79 = 179 ms since the first event: one millisecond short of the spacing, so nothing is
  // sent.
  report(3000);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 1u);
  clock->advance(1ms);
  report(4000);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 2u);
  EXPECT_EQ(snapshot().transferredBytes, 4000u);
}

// The last bytes of a request are acknowledged while nothing new comes: the
// count the spacing held back shows at the next call with the same count.
TEST_F(ReporterTest, ACountHeldBackByTheSpacingShowsAtTheNextCall) {
  auto report = chunk_progress_reporter(meter, task, sink, clock, 0, kTotal);
  report(1000);
  clock->advance(100ms);
  report(2000);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 1u);
  clock->advance(100ms);
  // 200 ms have passed since the event, so the unchanged count of 2000, held back before, is now
  // sent.
  report(2000);
  ASSERT_EQ(sink->count(kTransferUpdateEvent), 2u);
  EXPECT_EQ(snapshot().transferredBytes, 2000u);
  // Once shown, the same count is not announced again.
  clock->advance(1s);
  report(2000);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 2u);
}

TEST_F(ReporterTest, ZeroResetsTheAttemptWithoutEmitting) {
  auto report = chunk_progress_reporter(meter, task, sink, clock, 0, kTotal);
  report(1'000'000);
  // Clearing the sink leaves only events after the reset to count.
  sink->clear();
  clock->advance(1s);
  report(0);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 0u);
  report(262'144);
  std::lock_guard lock(meter->mutex);
  // The reset made the 262,144 bytes of the new attempt count: the sample
  // 1 s after the meter's start holds 1,000,000 + 262,144 bytes.
  EXPECT_DOUBLE_EQ(meter->meter.speed, 1'262'144.0);
}

TEST_F(ReporterTest, BusyTaskSkipsTheEventAndDelaysTheNext) {
  auto report = chunk_progress_reporter(meter, task, sink, clock, 0, kTotal);
  {
    // The test holds the task's lock on its own thread, so report must not wait for it; it skips
    // the event instead.
    std::lock_guard lock(task->mutex);
    report(1000);
  }
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 0u);
  clock->advance(100ms);
  // Only 100 ms after the skipped event, still inside the spacing it started, so nothing is sent
  // until 180 ms.
  report(2000);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 0u);
  clock->advance(80ms);
  report(3000);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 1u);
}

TEST_F(ReporterTest, WholeFileBodyAlwaysShowsItsEnd) {
  auto report = whole_file_progress_reporter(meter, task, sink, clock, 5000);
  report(4000);
  clock->advance(20ms);
  // Only 20 ms later, yet reaching the body's end is sent anyway, with no ETA once nothing
  // remains.
  report(5000);
  ASSERT_EQ(sink->count(kTransferUpdateEvent), 2u);
  auto t = snapshot();
  EXPECT_EQ(t.transferredBytes, 5000u);
  EXPECT_EQ(t.etaSeconds, std::nullopt);
}

TEST_F(ReporterTest, TheLastChunkAlwaysShowsTheFileEnd) {
  auto report = chunk_progress_reporter(meter, task, sink, clock, kTotal - 5000, kTotal);
  report(4000);
  clock->advance(20ms);
  report(4500);  // inside the spacing: not shown
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 1u);
  // The chunk's end reaches the file's total, so it is sent despite the spacing.
  report(5000);
  ASSERT_EQ(sink->count(kTransferUpdateEvent), 2u);
  auto t = snapshot();
  EXPECT_EQ(t.transferredBytes, kTotal);
  EXPECT_EQ(t.etaSeconds, std::nullopt);
}

TEST_F(ReporterTest, ProgressBeyondTotalIsCapped) {
  auto report = chunk_progress_reporter(meter, task, sink, clock, kTotal - 10, kTotal);
  // 50 bytes reported where only 10 remained: the total is shown, never more.
  report(50);
  auto t = snapshot();
  EXPECT_EQ(t.transferredBytes, kTotal);
  EXPECT_EQ(t.etaSeconds, std::nullopt);
}

TEST_F(ReporterTest, EtaFollowsTheMeter) {
  auto report = chunk_progress_reporter(meter, task, sink, clock, 0, kTotal);
  clock->advance(1s);
  report(10'000'000);  // 10 MB in 1 s
  auto t = snapshot();
  EXPECT_DOUBLE_EQ(t.speedBps, 10'000'000.0);
  // 90,000,000 bytes remain at 10,000,000 B/s, so the ETA is 9 seconds.
  EXPECT_EQ(t.etaSeconds, 9u);
}

TEST_F(ReporterTest, RemovedTaskIsNotAnnounced) {
  {
    std::lock_guard lock(task->mutex);
    task->removed = true;
  }
  auto report = chunk_progress_reporter(meter, task, sink, clock, 0, kTotal);
  // The task was marked removed before the reporter was made, so no update is sent for it.
  report(1000);
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 0u);
}

}  // namespace
}  // namespace tessavon
