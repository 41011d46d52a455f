#include <gtest/gtest.h>

#include "store/transfer_rows.hpp"
#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

using testing::EngineHarness;
using D = TransferDirection;
using S = TransferStatus;

TEST(EngineRestoreTest, UnfinishedRowsComeBackPausedNewestFirstWithSegments) {
  EngineHarness h;
  struct Row {
    const char* id;
    D direction;
    S stored;
    S restored;
  };
  const Row rows[] = {
      {"running", D::Upload, S::Running, S::Paused},
      {"hashing", D::Download, S::Hashing, S::Paused},
      {"queued", D::Upload, S::Queued, S::Paused},
      {"paused", D::Upload, S::Paused, S::Paused},
      {"completed", D::Download, S::Completed, S::Completed},
      {"failed", D::Upload, S::Failed, S::Failed},
      {"cancelled", D::Download, S::Cancelled, S::Cancelled},
      {"skipped", D::Upload, S::Skipped, S::Skipped},
  };
  std::int64_t created = 1000;
  for (const auto& r : rows) h.store(h.make_task(r.id, r.direction, r.stored, created++));
  const std::vector<TransferSegment> segments = {{0, 0, 499, 499, false}, {1, 500, 999, 500, true}};
  ASSERT_TRUE(save_download_chunks(h.db, "hashing", segments));

  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  const auto listed = engine->list_transfers();
  ASSERT_EQ(listed.size(), std::size(rows));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Row& r = rows[std::size(rows) - 1 - i];  // newest first
    EXPECT_EQ(listed[i].id, r.id);
    EXPECT_EQ(listed[i].status, r.restored) << r.id;
    EXPECT_EQ(h.row_status(r.id), transfer_status_word(r.restored)) << r.id;
    // The restore leaves updated_at alone.
    EXPECT_EQ(h.row_updated_at(r.id), 1000 + static_cast<std::int64_t>(std::size(rows) - 1 - i));
    EXPECT_EQ(listed[i].speedBps, 0.0);
    EXPECT_FALSE(listed[i].etaSeconds);
  }
  EXPECT_EQ(engine->find_task("hashing")->task.segments, segments);
  EXPECT_TRUE(engine->find_task("completed")->task.segments.empty());
  // Creation announces nothing and starts nothing.
  EXPECT_TRUE(h.sink->events().empty());
  engine->scheduler_pass();
  EXPECT_EQ(engine->job_count(), 0u);
}

TEST(EngineRestoreTest, TasksQueuedAfterARestartComeAfterTheRestoredOnesEvenIfTheClockWentBack) {
  EngineHarness h;
  const std::int64_t ahead = h.clock->unix_millis() + 60'000;
  h.store(h.make_task("before", D::Upload, S::Queued, ahead));
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  EXPECT_GT(engine->next_created_at(), ahead);
}

TEST(EngineRestoreTest, TasksThatWaitedForGoogleStillWaitWithTheirReasonAndTime) {
  EngineHarness h;
  struct Row {
    const char* id;
    D direction;
    S stored;
    std::optional<std::string> reason;
    std::optional<std::int64_t> retry_at;
    S restored;
    bool keeps_wait;
  };
  const Row rows[] = {
      {"cap", D::Upload, S::Queued, "uploadCap", 5'000, S::Queued, true},
      {"full", D::Upload, S::Queued, "storageFull", 6'000, S::Queued, true},
      {"quota", D::Download, S::Queued, "downloadQuota", 7'000, S::Queued, true},
      // Half a wait, or a word this program does not wait on, is no wait.
      {"no-time", D::Upload, S::Queued, "uploadCap", std::nullopt, S::Paused, false},
      {"no-reason", D::Download, S::Queued, std::nullopt, 8'000, S::Paused, false},
      {"unknown", D::Upload, S::Queued, "someday", 9'000, S::Paused, false},
      // Only a queued task waits; a running one stopped with the program.
      {"running", D::Upload, S::Running, "uploadCap", 5'000, S::Paused, false},
  };
  std::int64_t created = 1;
  for (const auto& r : rows) {
    TransferTask t = h.make_task(r.id, r.direction, r.stored, created++);
    t.waitReason = r.reason;
    t.retryAtMs = r.retry_at;
    h.store(t);
  }
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const TransferTask t = engine->find_task(r.id)->task;
    EXPECT_EQ(t.status, r.restored);
    EXPECT_EQ(h.row_status(r.id), transfer_status_word(r.restored));
    EXPECT_EQ(t.waitReason, r.keeps_wait ? r.reason : std::nullopt);
    EXPECT_EQ(t.retryAtMs, r.keeps_wait ? r.retry_at : std::nullopt);
  }
}

TEST(EngineRestoreTest, AnUnreadableRowIsLeftOutAndTheRestLoads) {
  EngineHarness h;
  h.store(h.make_task("a", D::Upload, S::Paused, 1));
  h.store(h.make_task("b", D::Download, S::Paused, 2));
  {
    auto guard = lock_db(h.db).value();
    ASSERT_TRUE(guard.exec("UPDATE transfers SET total_bytes = 'lots' WHERE id = 'a'"));
  }
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  const auto listed = engine->list_transfers();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "b");
  EXPECT_FALSE(engine->find_task("a"));
}

TEST(EngineRestoreTest, ThrottleAndSlotsFollowTheGivenSettings) {
  EngineHarness h;
  AppSettings s = default_settings();
  s.speedLimitMbps = 2.5;
  s.maxConcurrentUploads = 3;
  s.maxConcurrentDownloads = 5;
  auto engine = h.make_engine({.settings = s});
  EXPECT_EQ(engine->throttle()->rate(), 2621440);
  EXPECT_EQ(engine->throttle()->tokens(), 2621440);
  EXPECT_EQ(engine->upload_slots()->capacity(), 3u);
  EXPECT_EQ(engine->download_slots()->capacity(), 5u);
}

}  // namespace
}  // namespace tessavon
