#include <gtest/gtest.h>

#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::EngineHarness;
using testing::eventually;
using D = TransferDirection;
using S = TransferStatus;

class StatsTickerTest : public ::testing::Test {
 protected:
  void start(AppSettings settings = default_settings()) {
    engine = h.make_engine({.settings = settings});
    engine->start_stats_ticker();
    wait_ticks(1);
  }
  // Waits until `n` ticks have gone out and the ticker sleeps again.
  void wait_ticks(std::size_t n) {
    ASSERT_TRUE(eventually([&] { return h.sink->count(kTransferStatsEvent) >= n; }));
    ASSERT_TRUE(h.clock->wait_for_blocked(1));
    ASSERT_EQ(h.sink->count(kTransferStatsEvent), n);
  }
  void tick() {
    const auto n = h.sink->count(kTransferStatsEvent);
    h.clock->advance(300ms);
    wait_ticks(n + 1);
  }
  std::string last_stats() { return h.sink->payloads(kTransferStatsEvent).back(); }
  std::vector<std::string> tooltips() {
    std::lock_guard lock(*h.tooltips_mutex);
    return *h.tooltips;
  }
  void set(const std::string& id, S status, double speed) {
    auto live = engine->find_task(id);
    std::lock_guard lock(live->mutex);
    live->task.status = status;
    live->task.speedBps = speed;
  }
  static std::string stats(double up, double down, int au, int ad, int queued, bool h3,
                           std::int64_t ts) {
    TransferStats s{up,
                    down,
                    static_cast<std::uint64_t>(au),
                    static_cast<std::uint64_t>(ad),
                    static_cast<std::uint64_t>(queued),
                    h3,
                    ts};
    return transfer_stats_json(s);
  }

  EngineHarness h;
  std::shared_ptr<TransferEngine> engine;
};

TEST_F(StatsTickerTest, FirstTickAtOnceWithZerosWhenNothingIsActive) {
  h.store(h.make_task("p", D::Upload, S::Paused, 1));
  h.store(h.make_task("c", D::Download, S::Completed, 2));
  start();
  EXPECT_EQ(last_stats(), R"({"totalUploadBps":0.0,"totalDownloadBps":0.0,"activeUploads":0,)"
                          R"("activeDownloads":0,"queuedCount":0,"http3Enabled":false,)"
                          R"("timestampMs":1700000000000})");
  EXPECT_EQ(h.clock->elapsed(), 0ns);
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 0u);
  EXPECT_TRUE(h.keep_awake->calls().empty());
  EXPECT_EQ(tooltips(), std::vector<std::string>{"Tessavon — Sẵn sàng"});
  tick();
  EXPECT_EQ(tooltips().size(), 1u);  // the same text is not set again
}

TEST_F(StatsTickerTest, BusyPeriodEndsWithOneQueueFinished) {
  AppSettings s = default_settings();
  s.enableHttp3 = true;
  start(s);
  h.enqueue(h.make_task("u", D::Upload, S::Queued, 1));
  h.enqueue(h.make_task("d", D::Download, S::Paused, 2));
  const std::int64_t t0 = 1700000000000;

  tick();
  EXPECT_EQ(last_stats(), stats(0, 0, 0, 0, 1, true, t0 + 300));
  EXPECT_EQ(tooltips().back(), "Tessavon — ↑ 0 B/s • ↓ 0 B/s (0 đang chạy)");

  set("u", S::Running, 1536);
  set("d", S::Hashing, 3 * 1048576.0);
  tick();
  EXPECT_EQ(last_stats(), stats(1536, 3 * 1048576.0, 1, 1, 0, true, t0 + 600));
  EXPECT_EQ(tooltips().back(), "Tessavon — ↑ 1.5 KB/s • ↓ 3.0 MB/s (2 đang chạy)");
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 0u);

  set("u", S::Completed, 0);
  set("d", S::Failed, 0);
  tick();
  const auto idle = stats(0, 0, 0, 0, 0, true, t0 + 900);
  EXPECT_EQ(last_stats(), idle);
  ASSERT_EQ(h.sink->count(kQueueFinishedEvent), 1u);
  EXPECT_EQ(h.sink->payloads(kQueueFinishedEvent)[0], idle);
  // Right after that tick's stats.
  const auto events = h.sink->events();
  EXPECT_EQ(events[events.size() - 2].name, kTransferStatsEvent);
  EXPECT_EQ(tooltips().back(), "Tessavon — Sẵn sàng");

  tick();
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 1u);
}

// Pausing empties the queue but finishes nothing: the run is announced only
// once its paused tasks have ended too. A task paused before the run (one
// that came back paused after a restart) does not hold it up.
TEST_F(StatsTickerTest, APauseIsNotTheEndOfTheRun) {
  h.store(h.make_task("old", D::Upload, S::Paused, 1));
  start();
  h.enqueue(h.make_task("only", D::Download, S::Queued, 2));
  set("only", S::Running, 1024);
  tick();
  set("only", S::Paused, 0);
  tick();
  tick();
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 0u);
  EXPECT_EQ(tooltips().back(), "Tessavon — Sẵn sàng");

  set("only", S::Running, 1024);
  tick();
  set("only", S::Completed, 0);
  tick();
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 1u);

  // A run whose every task is cancelled has ended as well.
  h.enqueue(h.make_task("next", D::Upload, S::Queued, 3));
  tick();
  set("next", S::Cancelled, 0);
  tick();
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 2u);
}

TEST_F(StatsTickerTest, TicksEvery300MsAndCatchUpWhenLate) {
  start();
  for (int i = 1; i <= 3; ++i) tick();
  auto payloads = h.sink->payloads(kTransferStatsEvent);
  ASSERT_EQ(payloads.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(payloads[i].find("\"timestampMs\":" + std::to_string(1700000000000 + 300 * i)),
              std::string::npos);
  // Nothing between deadlines.
  h.clock->advance(299ms);
  ASSERT_TRUE(h.clock->wait_for_blocked(1));
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 4u);
  // A late ticker catches up: three deadlines passed at once give three ticks.
  h.clock->advance(601ms);
  wait_ticks(7);
}

TEST_F(StatsTickerTest, KeepAwakeFollowsBusyTicksAndTheSetting) {
  start();
  h.enqueue(h.make_task("q", D::Upload, S::Queued, 1));
  tick();
  EXPECT_EQ(h.keep_awake->calls(), std::vector<bool>{true});
  tick();
  EXPECT_EQ(h.keep_awake->calls().size(), 1u);  // no call while unchanged

  AppSettings off = default_settings();
  off.keepAwake = false;
  ASSERT_TRUE(engine->update_settings(off));
  tick();
  EXPECT_EQ(h.keep_awake->calls(), (std::vector<bool>{true, false}));
  ASSERT_TRUE(engine->update_settings(default_settings()));
  tick();
  EXPECT_EQ(h.keep_awake->calls(), (std::vector<bool>{true, false, true}));

  set("q", S::Paused, 0);
  tick();  // idle: the request ends
  EXPECT_EQ(h.keep_awake->calls(), (std::vector<bool>{true, false, true, false}));
  tick();
  EXPECT_EQ(h.keep_awake->calls().size(), 4u);
}

TEST_F(StatsTickerTest, KeepAwakeWithTheSettingOffNeverAsks) {
  AppSettings off = default_settings();
  off.keepAwake = false;
  start(off);
  h.enqueue(h.make_task("q", D::Upload, S::Queued, 1));
  tick();
  set("q", S::Paused, 0);
  tick();
  EXPECT_TRUE(h.keep_awake->calls().empty());
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 0u) << "paused, not finished";
}

}  // namespace
}  // namespace tessavon
