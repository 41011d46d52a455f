/*
 * Tests what the engine does when it is created over a database that already holds transfer rows.
 * That restore maps stored statuses to restored ones, loads segments, carries over or clamps
 * waits, skips unreadable rows and applies the given settings. Each test fills the harness
 * database first, through store and the store helpers, and only then calls make_engine, so the
 * restore runs inside engine creation. The checks compare the engine's tasks, the rows it rewrote,
 * and the park and ledger tables with what was stored.
 */
#include <gtest/gtest.h>

#include "base/boot_id.hpp"
#include "store/transfer_rows.hpp"
#include "store/upload_ledger.hpp"
#include "store/upload_park_rows.hpp"
#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

using testing::EngineHarness;
using D = TransferDirection;
using S = TransferStatus;

// Running, hashing and queued rows come back paused, while paused rows and every finished status
// are kept as stored.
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
  // Creation times rise from 1000 to 1007 in array order, so the newest-first listing is the array
  // reversed. Listing index i maps to rows[7 - i]; for example, index 0 is skipped with updated_at
  // 1007.
  std::int64_t created = 1000;
  for (const auto& r : rows) h.store(h.make_task(r.id, r.direction, r.stored, created++));
  const std::vector<TransferSegment> segments = {{0, 0, 499, 499, false}, {1, 500, 999, 500, true}};
  ASSERT_TRUE(save_download_chunks(h.db, "hashing", segments));
  // Written in this boot: the restore believes what the rows claim.
  for (const auto& s : segments)
    ASSERT_TRUE(update_chunk_progress(h.db, "hashing", s, current_boot_id()));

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
  // Only the hashing download got chunk rows, so its segments come back equal, while a task
  // without rows comes back with none.
  EXPECT_EQ(engine->find_task("hashing")->task.segments, segments);
  EXPECT_TRUE(engine->find_task("completed")->task.segments.empty());
  // Creation announces nothing and starts nothing.
  EXPECT_TRUE(h.sink->events().empty());
  // A pass right after the restore starts no job, because the restore left no task queued.
  engine->scheduler_pass();
  EXPECT_EQ(engine->job_count(), 0u);
}

TEST(EngineRestoreTest, TasksQueuedAfterARestartComeAfterTheRestoredOnesEvenIfTheClockWentBack) {
  EngineHarness h;
  const std::int64_t ahead = h.clock->unix_millis() + 60'000;
  h.store(h.make_task("before", D::Upload, S::Queued, ahead));
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  // next_created_at must exceed a stored creation time a minute ahead of the clock, so a task
  // added now still sorts after the restored ones.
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
  // A queued task keeps waitReason and retryAtMs only when the reason is a timed one (uploadCap,
  // storageFull, downloadQuota) and a time is set. A sign-in wait stays queued but loses both
  // fields. Every other row here is paused with both cleared.
  const Row rows[] = {
      {"cap", D::Upload, S::Queued, "uploadCap", 5'000, S::Queued, true},
      {"full", D::Upload, S::Queued, "storageFull", 6'000, S::Queued, true},
      {"quota", D::Download, S::Queued, "downloadQuota", 7'000, S::Queued, true},
      // A wait for a sign-in has no time; it is tried once after a start.
      {"sign-in", D::Upload, S::Queued, "signIn", std::nullopt, S::Queued, false},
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
    // keeps_wait decides whether the stored pair survives; otherwise both fields must be empty.
    EXPECT_EQ(t.waitReason, r.keeps_wait ? r.reason : std::nullopt);
    EXPECT_EQ(t.retryAtMs, r.keeps_wait ? r.retry_at : std::nullopt);
  }
}

// Waits written by a clock that ran ahead (or read after the clock was set
// back) are judged by the clock of now: none lasts longer than its reason.
TEST(EngineRestoreTest, AWaitFarAheadOfItsReasonsLongestWaitIsClampedAtRestore) {
  EngineHarness h;
  const std::int64_t now = h.clock->unix_millis();
  constexpr std::int64_t kYear = 365LL * 24 * 60 * 60 * 1000;
  constexpr std::int64_t kMinute = 60'000;
  struct Row {
    const char* id;
    D direction;
    const char* reason;
    std::int64_t stored;
    std::int64_t restored;
  };
  // Bounds traced from these rows: uploadCap clamps to now + 30 min, storageFull to now + 15 min,
  // and downloadQuota to now + 360 min, that is six hours. A time within its bound, or already
  // past, is kept as it is.
  const Row rows[] = {
      {"cap-years", D::Upload, "uploadCap", now + 3 * kYear, now + 30 * kMinute},
      {"full-years", D::Upload, "storageFull", now + kYear, now + 15 * kMinute},
      {"quota-years", D::Download, "downloadQuota", now + 2 * kYear, now + 360 * kMinute},
      // Within its bound (or already due), a wait keeps its time.
      {"quota-soon", D::Download, "downloadQuota", now + 60 * kMinute, now + 60 * kMinute},
      {"cap-due", D::Upload, "uploadCap", now - kMinute, now - kMinute},
  };
  std::int64_t created = 1;
  for (const auto& r : rows) {
    TransferTask t = h.make_task(r.id, r.direction, S::Queued, created++);
    t.waitReason = r.reason;
    t.retryAtMs = r.stored;
    h.store(t);
  }
  // The same restore clamps the parks and the ledger. The uploadCap park five years ahead drops to
  // now + 30 min, while the storageFull park ten minutes ahead is within its 15-minute bound and
  // stays.
  ASSERT_TRUE(save_upload_park(h.db, "a@example.com", "uploadCap", now + 5 * kYear));
  ASSERT_TRUE(save_upload_park(h.db, "b@example.com", "storageFull", now + 10 * kMinute));
  ASSERT_TRUE(record_uploaded_bytes(h.db, "a@example.com", now + kYear, 1000));

  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const TransferTask t = engine->find_task(r.id)->task;
    EXPECT_EQ(t.status, S::Queued);
    EXPECT_EQ(t.retryAtMs, r.restored);
  }
  // Stored clamped too: the next start does not find the old time again.
  auto stored = restore_transfer_rows(h.db);
  ASSERT_TRUE(stored);
  for (const auto& t : *stored) {
    const auto row = std::ranges::find_if(rows, [&](const Row& r) { return r.id == t.id; });
    ASSERT_NE(row, std::end(rows));
    EXPECT_EQ(t.retryAtMs, row->restored) << t.id;
  }
  const auto parks = engine->upload_parks().all();
  ASSERT_EQ(parks.size(), 2u);
  EXPECT_EQ(parks.at("a@example.com").retry_at_ms, now + 30 * kMinute);
  EXPECT_EQ(parks.at("b@example.com").retry_at_ms, now + 10 * kMinute);
  const auto park_rows = load_upload_parks(h.db);
  ASSERT_TRUE(park_rows);
  ASSERT_EQ(park_rows->size(), 2u);
  // Index 0 of the loaded parks is expected to be the uploadCap one whose stored time was clamped.
  EXPECT_EQ((*park_rows)[0].retry_at_ms, now + 30 * kMinute);
  // The upload counted a year ahead leaves the 24-hour window a day from now.
  EXPECT_EQ(uploaded_in_window(h.db, "a@example.com", now).oldest_at_ms, now);
  EXPECT_EQ(uploaded_in_window(h.db, "a@example.com", now + kLedgerWindowMs).bytes, 0u);
  // The download that was to wait for years starts once its six hours pass.
  engine->scheduler_pass();
  // Before the six hours pass, the clamped download is still waiting, so the first pass starts no
  // job for it.
  EXPECT_FALSE(engine->has_job("quota-years"));
  h.clock->advance(std::chrono::hours(6));
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("quota-years"));
  // quota-soon's one-hour wait also ran out within the six hours, so it started too. Both are
  // finished so no fake worker is left blocked.
  h.worker->finish("quota-years");
  h.worker->finish("quota-soon");
}

TEST(EngineRestoreTest, AnUnreadableRowIsLeftOutAndTheRestLoads) {
  EngineHarness h;
  h.store(h.make_task("a", D::Upload, S::Paused, 1));
  h.store(h.make_task("b", D::Download, S::Paused, 2));
  {
    // The guard from lock_db holds the database for the raw UPDATE. The block ends it before
    // make_engine needs the database.
    auto guard = lock_db(h.db).value();
    // Text in the total_bytes column makes row a unreadable. The restore drops that row, still
    // loads b, and engine creation succeeds.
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
  // The rate is 2.5 × 1024 × 1024 = 2621440, and the bucket starts full with that many tokens. The
  // two slot capacities are taken as given.
  EXPECT_EQ(engine->throttle()->rate(), 2621440);
  EXPECT_EQ(engine->throttle()->tokens(), 2621440);
  EXPECT_EQ(engine->upload_slots()->capacity(), 3u);
  EXPECT_EQ(engine->download_slots()->capacity(), 5u);
}

}  // namespace
}  // namespace tessavon
