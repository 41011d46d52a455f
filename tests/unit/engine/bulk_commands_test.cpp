/*
 * Tests the TransferEngine's bulk commands (pause all, requeue of paused or failed tasks, cancel
 * all and clear finished) through an EngineHarness. The harness holds the tasks, their database
 * rows, a fake clock, an event sink and a fake worker. A table of every status in both directions
 * goes through each command, and `expected` gives the status each task must reach, or none when
 * the task must stay exactly as it was. The other tests cover the twenty-change limit on per-task
 * events, commands that have nothing to do, database failures, running jobs stopped through their
 * controls, and what clear_finished removes.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "store/transfer_rows.hpp"
#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

using testing::EngineHarness;
using testing::eventually;
using D = TransferDirection;
using S = TransferStatus;

// Every status appears once, so each command meets every starting state.
constexpr S kAll[] = {S::Queued,    S::Hashing, S::Running,   S::Paused,
                      S::Completed, S::Failed,  S::Cancelled, S::Skipped};

// The four commands that share one table; clear_finished has tests of its own.
enum class Bulk { PauseAll, ResumeAll, RetryFailed, CancelAll };

// Gives the status a command must move a task to, or nullopt when the task must stay untouched.
// Pause moves only queued tasks, resume only paused ones and retry only failed ones. Cancel moves
// everything except completed, cancelled and skipped.
std::optional<S> expected(Bulk b, S from) {
  switch (b) {
    case Bulk::PauseAll:
      return from == S::Queued ? std::optional(S::Paused) : std::nullopt;
    case Bulk::ResumeAll:
      return from == S::Paused ? std::optional(S::Queued) : std::nullopt;
    case Bulk::RetryFailed:
      return from == S::Failed ? std::optional(S::Queued) : std::nullopt;
    case Bulk::CancelAll:
      if (from == S::Completed || from == S::Cancelled || from == S::Skipped) return std::nullopt;
      return S::Cancelled;
  }
  return std::nullopt;
}

// What the command answers: the count of tasks it set going for the two
// that requeue, none for the others.
Result<std::optional<std::size_t>> run(TransferEngine& e, Bulk b) {
  // Turns a count into the shared answer type and passes any error through.
  auto counted = [](Result<std::size_t> r) -> Result<std::optional<std::size_t>> {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional(*r);
  };
  // Turns a bare Status into an answer that carries no count.
  auto bare = [](Status s) -> Result<std::optional<std::size_t>> {
    if (!s) return std::unexpected(std::move(s.error()));
    return std::nullopt;
  };
  switch (b) {
    case Bulk::PauseAll:
      return bare(e.pause_all_tasks());
    case Bulk::ResumeAll:
      return counted(e.requeue_tasks(S::Paused));
    case Bulk::RetryFailed:
      return counted(e.requeue_tasks(S::Failed));
    case Bulk::CancelAll:
      return bare(e.cancel_all());
  }
  return std::nullopt;
}

TEST(BulkCommandsTest, WhatEachBulkCommandChanges) {
  for (Bulk b : {Bulk::PauseAll, Bulk::ResumeAll, Bulk::RetryFailed, Bulk::CancelAll}) {
    SCOPED_TRACE(static_cast<int>(b));
    // A fresh harness for each command keeps one command's changes from reaching the next.
    EngineHarness h;
    auto engine = h.make_engine();
    std::vector<TransferTask> before;
    int n = 0;
    // Sixteen tasks, one for each status and direction, named by the status word and the direction
    // word.
    for (S from : kAll) {
      for (D d : {D::Upload, D::Download}) {
        auto t = h.make_task(
            std::string(transfer_status_word(from)) + "-" + std::string(transfer_direction_word(d)),
            d, from, ++n);
        // The error text, speed, progress and resume URI are set so the test can see which fields
        // each command resets and which it keeps.
        t.errorMessage = "earlier";
        t.speedBps = 9;
        t.transferredBytes = 10;
        t.resumableUri = "https://upload.example/s";
        h.enqueue(t);
        // A partial file beside each task shows which commands delete it.
        std::ofstream(partial_file_path(t.localPath)) << "partial";
        before.push_back(t);
      }
    }
    // Moving the clock on makes `now` later than the time the tasks were enqueued, so a touched
    // row can be told from an untouched one.
    h.clock->advance(std::chrono::seconds(3));
    const auto now = h.clock->unix_millis();
    const auto answered = run(*engine, b);
    ASSERT_TRUE(answered);

    std::size_t changed = 0;
    for (const auto& t : before) {
      SCOPED_TRACE(t.id);
      const auto after = *h.task(t.id);
      const auto want = expected(b, t.status);
      const std::string part = partial_file_path(t.localPath);
      // An untouched task must equal its saved copy, and its row must keep its status and
      // timestamp, and its partial file must stay.
      if (!want) {
        EXPECT_EQ(after, t);
        EXPECT_EQ(h.row_status(t.id), transfer_status_word(t.status));
        EXPECT_EQ(h.row_updated_at(t.id), t.updatedAt);
        EXPECT_TRUE(std::filesystem::exists(part));
        continue;
      }
      ++changed;
      EXPECT_EQ(after.status, *want);
      EXPECT_EQ(after.updatedAt, now);
      EXPECT_EQ(h.row_status(t.id), transfer_status_word(*want));
      EXPECT_EQ(h.row_updated_at(t.id), now);
      const bool requeue = b == Bulk::ResumeAll || b == Bulk::RetryFailed;
      // Requeueing clears the error text in memory and in the row, while pause and cancel keep it.
      EXPECT_EQ(after.errorMessage, requeue ? std::nullopt : t.errorMessage);
      EXPECT_EQ(h.row_error(t.id), requeue ? std::nullopt : t.errorMessage);
      // Only cancel zeroes the speed, and no command resets the progress or the resume URI.
      EXPECT_EQ(after.speedBps, b == Bulk::CancelAll ? 0.0 : 9.0);
      EXPECT_EQ(after.transferredBytes, 10u);
      EXPECT_EQ(after.resumableUri, t.resumableUri);
      // Cancel deletes the partial file of downloads only; uploads keep theirs.
      const bool deleted = b == Bulk::CancelAll && t.direction == D::Download;
      EXPECT_EQ(std::filesystem::exists(part), !deleted);
    }
    // Every command moves some task: pause moves the two queued tasks, and cancel moves ten (five
    // statuses in both directions).
    EXPECT_GT(changed, 0u);
    if (b == Bulk::ResumeAll || b == Bulk::RetryFailed) {
      // The returned count equals the tasks moved: for resume, the two paused tasks.
      EXPECT_EQ(*answered, changed);
    }
    // Few enough changes: one event per changed task.
    EXPECT_EQ(h.sink->count(kTransferUpdateEvent), changed);
  }
}

TEST(BulkCommandsTest, TwentyChangesAreAnnouncedTwentyOneAreNot) {
  for (int count : {20, 21}) {
    EngineHarness h;
    auto engine = h.make_engine();
    for (int i = 0; i < count; ++i)
      h.enqueue(h.make_task("t" + std::to_string(i), D::Upload, S::Queued, i));
    ASSERT_TRUE(engine->pause_all_tasks());
    // With twenty changes each task gets its own event, and with twenty-one no per-task event is
    // sent, though every row still changes.
    EXPECT_EQ(h.sink->count(kTransferUpdateEvent), count == 20 ? 20u : 0u);
    for (int i = 0; i < count; ++i) EXPECT_EQ(h.row_status("t" + std::to_string(i)), "paused");

    h.sink->clear();
    ASSERT_TRUE(engine->requeue_tasks(S::Paused));
    EXPECT_EQ(h.sink->count(kTransferUpdateEvent), count == 20 ? 20u : 0u);

    h.sink->clear();
    ASSERT_TRUE(engine->cancel_all());
    EXPECT_EQ(h.sink->count(kTransferUpdateEvent), count == 20 ? 20u : 0u);
    for (int i = 0; i < count; ++i) EXPECT_EQ(h.row_status("t" + std::to_string(i)), "cancelled");
  }
}

TEST(BulkCommandsTest, NothingToChangeWritesAndEmitsNothing) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("done", D::Upload, S::Completed, 1));
  // Since any write would fail, calls that succeed show that no write was tried.
  h.break_table("transfers");  // any write would fail the call
  EXPECT_TRUE(engine->pause_all_tasks());
  // Nothing to do is said as a count of none, never as a bare success.
  EXPECT_EQ(engine->requeue_tasks(S::Paused), 0u);
  EXPECT_EQ(engine->requeue_tasks(S::Failed), 0u);
  EXPECT_TRUE(engine->cancel_all());
  EXPECT_TRUE(h.sink->events().empty());
}

TEST(BulkCommandsTest, DatabaseFailureKeepsMemoryChangesAndEmitsNothing) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("p", D::Upload, S::Paused, 1));
  h.break_table("transfers");
  auto result = engine->requeue_tasks(S::Paused);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Database));
  // The task is already queued in memory although the write failed, and no event is sent.
  EXPECT_EQ(h.task("p")->status, S::Queued);
  EXPECT_TRUE(h.sink->events().empty());
  h.repair_table("transfers");
  // After the repair the row still says paused, so memory and the database now disagree.
  EXPECT_EQ(h.row_status("p"), "paused");
  // The next pass still finds it queued in memory.
  engine->scheduler_pass();
  // The scheduler starts the task from its status in memory.
  EXPECT_TRUE(h.worker->wait_started("p"));
}

TEST(BulkCommandsTest, RunningJobsAreStoppedThroughTheirControls) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("a", D::Upload, S::Queued, 1));
  h.enqueue(h.make_task("b", D::Download, S::Queued, 2));
  // One pass starts both tasks, and the test waits for their controls and for both to run before
  // it issues the command.
  engine->scheduler_pass();
  ASSERT_TRUE(eventually([&] { return engine->has_control("a") && engine->has_control("b"); }));
  ASSERT_TRUE(h.worker->wait_started("a"));
  ASSERT_TRUE(h.worker->wait_started("b"));
  ASSERT_TRUE(eventually(
      [&] { return h.task("a")->status == S::Running && h.task("b")->status == S::Running; }));
  h.sink->clear();
  ASSERT_TRUE(engine->pause_all_tasks());
  // Pausing goes through each job's control, so the test waits for the jobs to end instead of
  // checking at once.
  ASSERT_TRUE(eventually([&] { return engine->job_count() == 0; }));
  EXPECT_EQ(h.task("a")->status, S::Paused);
  EXPECT_EQ(h.task("b")->status, S::Paused);
  // Each job announced its own end; the command itself announced nothing.
  EXPECT_EQ(h.sink->count(kTransferUpdateEvent), 2u);

  ASSERT_TRUE(engine->requeue_tasks(S::Paused));
  engine->scheduler_pass();
  // Requeued tasks run again only after another scheduler pass.
  ASSERT_TRUE(eventually([&] { return h.worker->running() == 2; }));
  ASSERT_TRUE(eventually([&] { return engine->has_control("a") && engine->has_control("b"); }));
  ASSERT_TRUE(engine->cancel_all());
  ASSERT_TRUE(eventually([&] { return engine->job_count() == 0; }));
  EXPECT_EQ(h.task("a")->status, S::Cancelled);
  EXPECT_EQ(h.row_status("b"), "cancelled");
}

TEST(BulkCommandsTest, ClearFinishedRemovesFinishedRowsAndTasks) {
  EngineHarness h;
  auto engine = h.make_engine();
  int n = 0;
  for (S s : kAll) {
    auto t = h.make_task(std::string(transfer_status_word(s)), D::Download, s, ++n);
    h.enqueue(t);
    // Each task gets one chunk row and a partial file, so the test can see what clearing removes.
    ASSERT_TRUE(save_download_chunks(h.db, t.id, {{0, 0, 9, 0, false}}));
    std::ofstream(partial_file_path(t.localPath)) << "partial";
  }
  ASSERT_TRUE(engine->clear_finished());
  for (S s : kAll) {
    const std::string id(transfer_status_word(s));
    const bool gone = is_finished(s);
    EXPECT_EQ(engine->find_task(id) == nullptr, gone) << id;
    EXPECT_EQ(h.row_status(id).has_value(), !gone) << id;
    EXPECT_EQ(h.chunk_rows(id), gone ? 0 : 1) << id;
    // No partial file is touched.
    EXPECT_TRUE(
        std::filesystem::exists(partial_file_path(h.make_task(id, D::Download, s, 0).localPath)));
  }
  // Five of the eight tasks stay, so three statuses count as finished.
  EXPECT_EQ(engine->list_transfers().size(), 5u);
  // Clearing sends no event.
  EXPECT_TRUE(h.sink->events().empty());
}

TEST(BulkCommandsTest, ClearFinishedFailureLeavesEverythingListed) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("done", D::Upload, S::Completed, 1));
  h.enqueue(h.make_task("skip", D::Upload, S::Skipped, 2));
  h.break_table("transfers");
  auto result = engine->clear_finished();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Database));
  // When the database write fails, the list in memory is not cleared.
  EXPECT_EQ(engine->list_transfers().size(), 2u);
}

}  // namespace
}  // namespace tessavon
