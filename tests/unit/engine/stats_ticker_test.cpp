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
  // One period passes and the busy ticker has run its tick, sent or not.
  void pass() {
    const auto sleeps = h.clock->sleep_calls();
    h.clock->advance(300ms);
    ASSERT_TRUE(eventually([&] { return h.clock->sleep_calls() > sleeps; }));
    ASSERT_TRUE(h.clock->wait_for_blocked(1));
  }
  // A period passes and its tick goes out.
  void tick() {
    const auto n = h.sink->count(kTransferStatsEvent);
    pass();
    ASSERT_EQ(h.sink->count(kTransferStatsEvent), n + 1);
  }
  // Time passes while the ticker waits on a held queue: it has looked again
  // (`looks`) or not, sent or not.
  void held_pass(std::chrono::milliseconds d, bool looks) {
    const auto sleeps = h.clock->sleep_calls();
    h.clock->advance(d);
    if (looks) {
      ASSERT_TRUE(eventually([&] { return h.clock->sleep_calls() > sleeps; }));
    }
    ASSERT_TRUE(h.clock->wait_for_blocked(1));
    if (!looks) {
      EXPECT_EQ(h.clock->sleep_calls(), sleeps) << "the held ticker looked";
    }
  }
  // Something wakes the engine (a command that changed the queue does) and
  // the ticker has run at once, sent or not.
  void wake() {
    const auto sleeps = h.clock->sleep_calls();
    engine->wake();
    ASSERT_TRUE(eventually([&] { return h.clock->sleep_calls() > sleeps; }));
    ASSERT_TRUE(h.clock->wait_for_blocked(1));
  }
  // Time passes while the ticker sleeps idle: nothing goes out.
  void idle_for(std::chrono::milliseconds d) {
    const auto n = h.sink->count(kTransferStatsEvent);
    const auto sleeps = h.clock->sleep_calls();
    h.clock->advance(d);
    ASSERT_TRUE(h.clock->wait_for_blocked(1));
    EXPECT_EQ(h.clock->sleep_calls(), sleeps) << "the idle ticker ran";
    EXPECT_EQ(h.sink->count(kTransferStatsEvent), n);
  }
  std::string last_stats() { return h.sink->payloads(kTransferStatsEvent).back(); }
  std::vector<std::string> tooltips() {
    std::lock_guard lock(*h.tooltips_mutex);
    return *h.tooltips;
  }
  // As a progress write does: the speed with the time it was measured.
  void set(const std::string& id, S status, double speed) {
    auto live = engine->find_task(id);
    std::lock_guard lock(live->mutex);
    live->task.status = status;
    live->task.speedBps = speed;
    live->task.updatedAt = h.clock->unix_millis();
  }
  std::vector<std::string> updates_of(const std::string& id) {
    std::vector<std::string> found;
    for (const auto& p : h.sink->payloads(kTransferUpdateEvent))
      if (p.find("\"id\":\"" + id + "\"") != std::string::npos) found.push_back(p);
    return found;
  }
  static std::string stats(double up, double down, int au, int ad, int queued, bool h3,
                           std::int64_t ts, int paused = 0) {
    TransferStats s{up,
                    down,
                    static_cast<std::uint64_t>(au),
                    static_cast<std::uint64_t>(ad),
                    static_cast<std::uint64_t>(queued),
                    h3,
                    ts,
                    static_cast<std::uint64_t>(paused)};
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
                          R"("timestampMs":1700000000000,"pausedCount":1})");
  EXPECT_EQ(h.clock->elapsed(), 0ns);
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 0u);
  EXPECT_TRUE(h.keep_awake->calls().empty());
  EXPECT_EQ(tooltips(), std::vector<std::string>{"Tessavon — Sẵn sàng"});
  idle_for(300ms);
  wake();  // woken with nothing to report: nothing goes out
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 1u);
  EXPECT_EQ(tooltips().size(), 1u);  // the same text is not set again
}

TEST_F(StatsTickerTest, BusyPeriodEndsWithOneQueueFinished) {
  AppSettings s = default_settings();
  s.enableHttp3 = true;
  start(s);
  h.enqueue(h.make_task("u", D::Upload, S::Queued, 1));
  h.enqueue(h.make_task("d", D::Download, S::Paused, 2));
  const std::int64_t t0 = 1700000000000;

  wake();
  EXPECT_EQ(last_stats(), stats(0, 0, 0, 0, 1, true, t0, 1));
  EXPECT_EQ(tooltips().back(), "Tessavon — ↑ 0 B/s • ↓ 0 B/s (0 đang chạy)");

  set("u", S::Running, 1536);
  set("d", S::Hashing, 3 * 1048576.0);
  tick();
  EXPECT_EQ(last_stats(), stats(1536, 3 * 1048576.0, 1, 1, 0, true, t0 + 300));
  EXPECT_EQ(tooltips().back(), "Tessavon — ↑ 1.5 KB/s • ↓ 3.0 MB/s (2 đang chạy)");
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 0u);

  set("u", S::Completed, 0);
  set("d", S::Failed, 0);
  tick();
  const auto idle = stats(0, 0, 0, 0, 0, true, t0 + 600);
  EXPECT_EQ(last_stats(), idle);
  ASSERT_EQ(h.sink->count(kQueueFinishedEvent), 1u);
  EXPECT_EQ(h.sink->payloads(kQueueFinishedEvent)[0], idle);
  // Right after that tick's stats.
  const auto events = h.sink->events();
  EXPECT_EQ(events[events.size() - 2].name, kTransferStatsEvent);
  EXPECT_EQ(tooltips().back(), "Tessavon — Sẵn sàng");

  idle_for(300ms);
  wake();
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 1u);
}

// A transfer whose bytes stopped reports nothing more; after 3 s without
// progress its speed (and the totals) read 0, announced once, while one
// that still reports keeps its speed.
TEST_F(StatsTickerTest, ARunningTransferWithoutProgressForThreeSecondsShowsNoSpeed) {
  start();
  h.enqueue(h.make_task("held", D::Upload, S::Queued, 1));
  h.enqueue(h.make_task("moving", D::Download, S::Queued, 2));
  wake();
  set("held", S::Running, 465000);
  set("moving", S::Running, 2000);
  tick();
  const bool h3 = default_settings().enableHttp3;
  EXPECT_EQ(last_stats(), stats(465000, 2000, 1, 1, 0, h3, h.clock->unix_millis()));

  // 2.7 s after it: still within the bound. A moving transfer's speed
  // changes from one report to the next.
  for (int i = 0; i < 8; ++i) {
    set("moving", S::Running, 2001 + i);
    tick();
  }
  EXPECT_TRUE(updates_of("held").empty());
  EXPECT_EQ(engine->find_task("held")->task.speedBps, 465000);

  set("moving", S::Running, 2000);
  tick();  // 3.0 s after the last progress of "held"
  const auto updates = updates_of("held");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NE(updates[0].find("\"speedBps\":0.0,"), std::string::npos) << updates[0];
  EXPECT_NE(updates[0].find("\"etaSeconds\":null"), std::string::npos) << updates[0];
  EXPECT_EQ(last_stats(), stats(0, 2000, 1, 1, 0, h3, h.clock->unix_millis()));
  EXPECT_TRUE(updates_of("moving").empty());

  // Announced once, not on every tick; a new speed shows again.
  set("moving", S::Running, 1999);
  tick();
  EXPECT_EQ(updates_of("held").size(), 1u);
  set("held", S::Running, 1000);
  tick();
  EXPECT_EQ(engine->find_task("held")->task.speedBps, 1000);
}

// The server holds every running upload: once their speeds read 0 (each
// announced once), the totals say the same at every tick and nothing more
// goes out, however long the queue waits. The first byte that moves is a
// change again.
TEST_F(StatsTickerTest, AQueueHeldAtTheServerSendsNothingUntilBytesMove) {
  const std::int64_t t0 = 1700000000000;
  const bool h3 = default_settings().enableHttp3;
  start();
  const auto held = [](int i) { return "held-" + std::to_string(i); };
  for (int i = 0; i < 8; ++i) h.enqueue(h.make_task(held(i), D::Upload, S::Queued, i + 1));
  for (int i = 0; i < 40; ++i)
    h.enqueue(h.make_task("waiting-" + std::to_string(i), D::Upload, S::Queued, 100 + i));
  wake();
  for (int i = 0; i < 8; ++i) set(held(i), S::Running, 465000);
  tick();
  EXPECT_EQ(last_stats(), stats(8 * 465000.0, 0, 8, 0, 40, h3, t0 + 300));

  // 3 s after their last progress their speeds read 0: one tick says so.
  for (int i = 0; i < 9; ++i) pass();
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 4u);
  EXPECT_EQ(last_stats(), stats(0, 0, 8, 0, 40, h3, t0 + 3000));
  EXPECT_EQ(h.sink->count(kTransferUpdateEvent), 8u);

  // The same totals for 3 s more: the queue is held, and the ticker looks
  // at it once a second instead of every 300 ms.
  for (int i = 0; i < 10; ++i) pass();
  held_pass(999ms, false);
  held_pass(1ms, true);
  // A minute held: not one event.
  for (int i = 0; i < 60; ++i) held_pass(1s, true);
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 4u);
  EXPECT_EQ(h.sink->count(kTransferUpdateEvent), 8u);

  // A command wakes it at once (wake() waits for that look).
  wake();
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 4u);

  // Bytes move again: seen at the next look, and the ticks come every 300 ms.
  set(held(3), S::Running, 1000);
  held_pass(1s, true);
  EXPECT_EQ(last_stats(), stats(1000, 0, 8, 0, 40, h3, t0 + 68'000));
  set(held(3), S::Running, 2000);
  tick();
  EXPECT_EQ(last_stats(), stats(2000, 0, 8, 0, 40, h3, t0 + 68'300));
}

// Pausing empties the queue but finishes nothing: the run is announced only
// once its paused tasks have ended too. A task paused before the run (one
// that came back paused after a restart) does not hold it up.
TEST_F(StatsTickerTest, APauseIsNotTheEndOfTheRun) {
  h.store(h.make_task("old", D::Upload, S::Paused, 1));
  start();
  h.enqueue(h.make_task("only", D::Download, S::Queued, 2));
  set("only", S::Running, 1024);
  wake();
  set("only", S::Paused, 0);
  tick();
  idle_for(300ms);
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 0u);
  EXPECT_EQ(tooltips().back(), "Tessavon — Sẵn sàng");

  set("only", S::Running, 1024);
  wake();
  set("only", S::Completed, 0);
  tick();
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 1u);

  // A run whose every task is cancelled has ended as well.
  h.enqueue(h.make_task("next", D::Upload, S::Queued, 3));
  wake();
  set("next", S::Cancelled, 0);
  tick();
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 2u);
}

TEST_F(StatsTickerTest, TicksEvery300MsAndCatchUpWhenLate) {
  start();
  h.enqueue(h.make_task("r", D::Upload, S::Running, 1));
  wake();
  // A moving transfer: its speed differs at every tick, and every tick goes out.
  for (int i = 1; i <= 3; ++i) {
    set("r", S::Running, 1000.0 * i);
    tick();
  }
  auto payloads = h.sink->payloads(kTransferStatsEvent);
  ASSERT_EQ(payloads.size(), 5u);
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(payloads[i + 1].find("\"timestampMs\":" + std::to_string(1700000000000 + 300 * i)),
              std::string::npos);
  // Nothing between deadlines.
  set("r", S::Running, 4000);
  h.clock->advance(299ms);
  ASSERT_TRUE(h.clock->wait_for_blocked(1));
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 5u);
  // A late ticker catches up: three deadlines (1200, 1500 and 1800 ms) pass
  // at once, 100 ms late. They all see the same totals, sent once...
  h.clock->advance(701ms);
  wait_ticks(6);
  EXPECT_NE(last_stats().find("\"totalUploadBps\":4000.0,"), std::string::npos) << last_stats();
  // ...and the next tick keeps to its place (2100 ms), not 300 ms after the
  // late one.
  set("r", S::Running, 5000);
  h.clock->advance(199ms);
  ASSERT_TRUE(h.clock->wait_for_blocked(1));
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 6u);
  h.clock->advance(1ms);
  wait_ticks(7);
  EXPECT_NE(last_stats().find("\"timestampMs\":1700000002100"), std::string::npos) << last_stats();
}

TEST_F(StatsTickerTest, UnchangedTotalsAreNotSentAgain) {
  const std::int64_t t0 = 1700000000000;
  start();
  h.enqueue(h.make_task("q", D::Upload, S::Queued, 1));
  wake();  // the queue grew
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 2u);
  const auto queued = last_stats();
  for (int i = 0; i < 5; ++i) pass();
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 2u);
  EXPECT_EQ(last_stats(), queued);

  // Running without a byte moving: the start goes out, its repeats do not.
  set("q", S::Running, 0);
  tick();
  pass();
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 3u);
  EXPECT_EQ(last_stats(), stats(0, 0, 1, 0, 0, false, t0 + 6 * 300));

  set("q", S::Completed, 0);
  tick();  // the change to idle goes out, with the queue's end
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 1u);
  idle_for(300ms);
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 4u);

  AppSettings h3 = default_settings();
  h3.enableHttp3 = true;
  const auto sleeps = h.clock->sleep_calls();
  ASSERT_TRUE(engine->update_settings(h3));  // wakes the idle ticker itself
  ASSERT_TRUE(eventually([&] { return h.clock->sleep_calls() > sleeps; }));
  ASSERT_TRUE(h.clock->wait_for_blocked(1));
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 5u);  // a setting the page shows changed
  EXPECT_EQ(last_stats(), stats(0, 0, 0, 0, 0, true, t0 + 9 * 300));
}

// Idle, the ticker sleeps: minutes pass without a tick. A change that came
// without a wake-up is still seen within its longest sleep.
TEST_F(StatsTickerTest, IdleTickerSleepsUntilWokenOrItsLongestSleepEnds) {
  const std::int64_t t0 = 1700000000000;
  start();
  for (int i = 0; i < 20; ++i) idle_for(2s);
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 1u);

  h.enqueue(h.make_task("late", D::Upload, S::Queued, 1));
  h.clock->advance(TransferEngine::kStatsIdleWait - 40s);
  wait_ticks(2);
  EXPECT_EQ(last_stats(), stats(0, 0, 0, 0, 1, false, t0 + 60'000));
}

// A page that comes after the last tick asks for the totals instead: they
// are the ones the ticker holds back while nothing changes.
TEST_F(StatsTickerTest, TheTotalsCanBeAskedForWhileTheTickerSendsNothing) {
  const std::int64_t t0 = 1700000000000;
  AppSettings h3 = default_settings();
  h3.enableHttp3 = true;
  h.store(h.make_task("p", D::Upload, S::Paused, 1));
  start(h3);
  h.enqueue(h.make_task("q", D::Upload, S::Queued, 2));
  wake();  // the queue grew: its totals go out once
  for (int i = 0; i < 3; ++i) pass();
  EXPECT_EQ(h.sink->count(kTransferStatsEvent), 2u);  // a queue that waits sends nothing new
  EXPECT_EQ(transfer_stats_json(engine->current_stats()),
            stats(0, 0, 0, 0, 1, true, t0 + 3 * 300, 1));
  EXPECT_EQ(last_stats(), stats(0, 0, 0, 0, 1, true, t0, 1));
}

TEST_F(StatsTickerTest, KeepAwakeFollowsBusyTicksAndTheSetting) {
  start();
  h.enqueue(h.make_task("q", D::Upload, S::Queued, 1));
  wake();
  EXPECT_EQ(h.keep_awake->calls(), std::vector<bool>{true});
  pass();
  EXPECT_EQ(h.keep_awake->calls().size(), 1u);  // no call while unchanged

  AppSettings off = default_settings();
  off.keepAwake = false;
  ASSERT_TRUE(engine->update_settings(off));
  pass();
  EXPECT_EQ(h.keep_awake->calls(), (std::vector<bool>{true, false}));
  ASSERT_TRUE(engine->update_settings(default_settings()));
  pass();
  EXPECT_EQ(h.keep_awake->calls(), (std::vector<bool>{true, false, true}));

  set("q", S::Paused, 0);
  tick();  // idle: the request ends
  EXPECT_EQ(h.keep_awake->calls(), (std::vector<bool>{true, false, true, false}));
  idle_for(300ms);
  wake();
  EXPECT_EQ(h.keep_awake->calls().size(), 4u);
}

TEST_F(StatsTickerTest, KeepAwakeWithTheSettingOffNeverAsks) {
  AppSettings off = default_settings();
  off.keepAwake = false;
  start(off);
  h.enqueue(h.make_task("q", D::Upload, S::Queued, 1));
  wake();
  set("q", S::Paused, 0);
  tick();
  EXPECT_TRUE(h.keep_awake->calls().empty());
  EXPECT_EQ(h.sink->count(kQueueFinishedEvent), 0u) << "paused, not finished";
}

}  // namespace
}  // namespace tessavon
