/*
 * Tests the engine's scheduler: which queued tasks a pass starts and in what order, how
 * per-direction slot semaphores limit and hand back permits, and how a job turns its worker's
 * result into the task's final state. It also covers how pause, cancel and remove reach running or
 * just-started jobs, and the timed loop. The fixture owns one EngineHarness whose FakeWorker holds
 * each started job until the test calls finish, so a test controls when jobs end. Jobs end on
 * other threads, so the helpers poll with eventually for the job count, free permits and running
 * workers before state is checked.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

using testing::EngineHarness;
using testing::eventually;
using testing::FakeWorker;
using D = TransferDirection;
using S = TransferStatus;

AppSettings limits(std::uint64_t uploads, std::uint64_t downloads) {
  AppSettings s = default_settings();
  s.maxConcurrentUploads = uploads;
  s.maxConcurrentDownloads = downloads;
  return s;
}

class SchedulerTest : public ::testing::Test {
 protected:
  // Polls until the engine's job count equals n; a plain check right after finish could run before
  // the job thread has left the set.
  void wait_jobs(std::size_t n) {
    ASSERT_TRUE(eventually([&] { return h.engine->job_count() == n; }))
        << "jobs: " << h.engine->job_count();
  }
  // A job leaves the running set before it gives its permit back, so a
  // permit is awaited on its own.
  static void wait_available(const std::shared_ptr<Slots>& slots, std::size_t n) {
    ASSERT_TRUE(eventually([&] { return slots->available() == n; }))
        << "available: " << slots->available();
  }
  // Counts workers still inside their body, which can differ from job_count while a job is
  // starting or ending.
  void wait_worker_running(std::size_t n) {
    ASSERT_TRUE(eventually([&] { return h.worker->running() == n; }))
        << "running: " << h.worker->running();
  }
  EngineHarness h;
};

TEST_F(SchedulerTest, OldestQueuedFirstInEachDirection) {
  // With 2 upload slots and 1 download slot, the pass must start the two oldest uploads, u-e
  // (1000) and u-d (1001), plus the oldest download, d-b (1005). The paused task p is never picked
  // despite its creation time of 1.
  auto engine = h.make_engine({.settings = limits(2, 1)});
  // Ids sort against creation order, so the map's order is not the answer.
  h.enqueue(h.make_task("u-a", D::Upload, S::Queued, 1004));
  h.enqueue(h.make_task("u-b", D::Upload, S::Queued, 1003));
  h.enqueue(h.make_task("u-c", D::Upload, S::Queued, 1002));
  h.enqueue(h.make_task("u-d", D::Upload, S::Queued, 1001));
  h.enqueue(h.make_task("u-e", D::Upload, S::Queued, 1000));
  h.enqueue(h.make_task("d-a", D::Download, S::Queued, 1006));
  h.enqueue(h.make_task("d-b", D::Download, S::Queued, 1005));
  h.enqueue(h.make_task("p", D::Upload, S::Paused, 1));

  engine->scheduler_pass();
  wait_worker_running(3);
  auto started = h.worker->started();
  // Jobs start on their own threads, so the start order is sorted before comparing.
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"d-b", "u-d", "u-e"}));

  // Finishing u-e frees one upload permit. The next pass takes the next oldest, u-c (1002), and
  // leaves the upload semaphore empty again.
  h.worker->finish("u-e");
  wait_jobs(2);
  EXPECT_EQ(h.task("u-e")->status, S::Completed);
  wait_available(engine->upload_slots(), 1);
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("u-c"));
  EXPECT_EQ(h.worker->started().size(), 4u);
  EXPECT_EQ(engine->upload_slots()->available(), 0u);
}

// One slot and a queue longer than a pass puts in order at once: twenty
// downloads waiting for Drive come first and are passed over, and the rest
// start one by one by age, equal ages by id, whatever order the ids have.
TEST_F(SchedulerTest, ALongQueueStartsByAgePastTheTasksThatWait) {
  auto engine = h.make_engine({.settings = limits(1, 1)});
  for (int i = 0; i < 20; ++i) {
    auto waiting = h.make_task(fmt::format("w{:02}", i), D::Download, S::Queued, 100 + i);
    waiting.waitReason = std::string(kWaitDownloadQuota);
    // The retry time is the largest int64, so these waits never come due; at ages 100..119 they
    // are older than every other task.
    waiting.retryAtMs = std::numeric_limits<std::int64_t>::max();
    h.enqueue(waiting);
  }
  std::vector<std::pair<std::int64_t, std::string>> expected;
  for (int i = 0; i < 30; ++i) {
    // Ids against the ages: the later a task, the smaller its id.
    const std::string id = fmt::format("d{:02}", 29 - i);
    // For i = 0..29 the ages are 200..209, three each, and the ids run from d29 down to d00.
    // Within an age the smaller id comes first: age 200 holds d29, d28 and d27, and d27 starts
    // first.
    const std::int64_t created = 200 + i / 3;  // three of each age
    h.enqueue(h.make_task(id, D::Download, S::Queued, created));
    expected.emplace_back(created, id);
  }
  std::sort(expected.begin(), expected.end());

  // Each round waits for the job to leave and the permit to return before the next pass, so start
  // order equals pass order.
  for (const auto& [created, id] : expected) {
    engine->scheduler_pass();
    ASSERT_TRUE(h.worker->wait_started(id)) << id;
    EXPECT_EQ(h.worker->started().back(), id);
    h.worker->finish(id);
    wait_jobs(0);
    wait_available(engine->download_slots(), 1);
  }
  EXPECT_EQ(h.worker->started().size(), expected.size());
  // A waiting task is still queued after all thirty passes.
  EXPECT_EQ(h.task("w00")->status, S::Queued);
}

TEST_F(SchedulerTest, AFullDirectionDoesNotHoldBackTheOther) {
  // up1 takes the only upload slot, yet the download still starts. Only one download is queued, so
  // one of its two permits stays free.
  auto engine = h.make_engine({.settings = limits(1, 2)});
  h.enqueue(h.make_task("up1", D::Upload, S::Queued, 1));
  h.enqueue(h.make_task("up2", D::Upload, S::Queued, 2));
  h.enqueue(h.make_task("up3", D::Upload, S::Queued, 3));
  h.enqueue(h.make_task("down", D::Download, S::Queued, 4));
  engine->scheduler_pass();
  wait_worker_running(2);
  auto started = h.worker->started();
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"down", "up1"}));
  EXPECT_EQ(h.task("up2")->status, S::Queued);
  EXPECT_EQ(engine->download_slots()->available(), 1u);
}

TEST_F(SchedulerTest, LimitsFollowUpdateSettingsWhileTasksRun) {
  auto engine = h.make_engine({.settings = limits(2, 6)});
  for (int i = 0; i < 9; ++i)
    h.enqueue(h.make_task("t" + std::to_string(i), D::Upload, S::Queued, 100 + i));
  engine->scheduler_pass();
  wait_worker_running(2);
  // The semaphore is kept to show that update_settings replaces it with a new object (grown
  // compares unequal) rather than resizing it.
  const auto first = engine->upload_slots();

  // Growing: the two running jobs keep the old permits; three new ones start.
  ASSERT_TRUE(engine->update_settings(limits(3, 6)));
  const auto grown = engine->upload_slots();
  EXPECT_NE(first, grown);
  engine->scheduler_pass();
  wait_worker_running(5);
  EXPECT_EQ(first->available(), 0u);
  // t0 and t1 hold the first semaphore's 2 permits, and t2..t4 hold the grown one's 3, so both
  // read 0.
  EXPECT_EQ(grown->available(), 0u);

  // Shrinking: nothing running is stopped; one more may start.
  ASSERT_TRUE(engine->update_settings(limits(1, 6)));
  const auto shrunk = engine->upload_slots();
  engine->scheduler_pass();
  // The new one-permit semaphore lets t5 start although six jobs already exceed the limit of 1.
  // The second pass finds that permit taken and starts nothing.
  wait_worker_running(6);
  engine->scheduler_pass();
  EXPECT_EQ(h.worker->running(), 6u);

  // Permits go back to the semaphore they came from.
  h.worker->finish("t0");  // started under the first limit
  wait_jobs(5);
  wait_available(first, 1);
  EXPECT_EQ(grown->available(), 0u);
  EXPECT_EQ(shrunk->available(), 0u);
  h.worker->finish("t2");  // started under the grown limit
  wait_jobs(4);
  wait_available(grown, 1);
  EXPECT_EQ(shrunk->available(), 0u);
  engine->scheduler_pass();  // only the shrunk semaphore counts for new starts
  EXPECT_EQ(h.worker->running(), 4u);
  // t5 took the shrunk semaphore's permit, so finishing it is what lets t6 start.
  h.worker->finish("t5");
  wait_jobs(3);
  wait_available(shrunk, 1);
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("t6"));
}

TEST_F(SchedulerTest, JobHandsItsWorkerASettingsSnapshot) {
  AppSettings s = limits(1, 1);
  // The value set before the engine was made must reach the worker unchanged through the snapshot.
  s.uploadChunkMb = 64;
  auto engine = h.make_engine({.settings = s});
  h.enqueue(h.make_task("a", D::Upload, S::Queued, 1));
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("a"));
  EXPECT_EQ(h.worker->settings_of("a")->uploadChunkMb, 64u);
}

TEST_F(SchedulerTest, WorkerErrorsBecomeTheFinalState) {
  auto engine = h.make_engine({.settings = limits(4, 4)});
  h.enqueue(h.make_task("fail", D::Download, S::Queued, 1));
  h.enqueue(h.make_task("drive", D::Upload, S::Queued, 2));
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("fail"));
  ASSERT_TRUE(h.worker->wait_started("drive"));
  // The clock moves 5 s before the jobs end, so updatedAt must be the finish time, not the start
  // time.
  h.clock->advance(std::chrono::seconds(5));
  h.worker->finish("fail", FakeWorker::Outcome::Fail);
  // A plain Fail carries the fake worker's default error, while this one carries a Drive API error
  // with code 403. Each error's text becomes errorMessage and the row's error.
  h.worker->finish("drive", FakeWorker::Outcome::Fail, AppError::drive_api(403, "quota"));
  wait_jobs(0);

  auto failed = *h.task("fail");
  EXPECT_EQ(failed.status, S::Failed);
  EXPECT_EQ(failed.errorMessage, "Dữ liệu đầu vào không hợp lệ: Thiếu drive_file_id");
  EXPECT_EQ(failed.speedBps, 0.0);
  EXPECT_FALSE(failed.etaSeconds);
  EXPECT_EQ(failed.updatedAt, h.clock->unix_millis());
  EXPECT_EQ(h.row_status("fail"), "failed");
  EXPECT_EQ(h.row_error("fail"), "Dữ liệu đầu vào không hợp lệ: Thiếu drive_file_id");
  EXPECT_EQ(h.task("drive")->errorMessage, "Lỗi Google Drive API (403): quota");
  // running (from the worker) and failed (from the job)
  EXPECT_EQ(h.sink->updates_for("fail"), 2u);
  // A job gives its slot back last, just after it has left the job list.
  wait_available(engine->upload_slots(), 4);
  // Control is released along with the job, so no later command reaches it.
  EXPECT_FALSE(engine->has_control("fail"));
}

TEST_F(SchedulerTest, FailedFinalWriteStillFreesTheSlot) {
  auto engine = h.make_engine({.settings = limits(1, 1)});
  h.enqueue(h.make_task("a", D::Upload, S::Queued, 1));
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("a"));
  // The broken table makes the final write fail. The job still ends, memory says failed, the row
  // keeps running and the permit comes back.
  h.break_table("transfers");
  h.worker->finish("a", FakeWorker::Outcome::Fail);
  wait_jobs(0);
  EXPECT_EQ(h.task("a")->status, S::Failed);
  EXPECT_EQ(h.row_status("a"), "running");
  wait_available(engine->upload_slots(), 1);
  EXPECT_FALSE(engine->has_control("a"));
}

TEST_F(SchedulerTest, AFinalStateThatCannotBeStoredFailsTheTaskWithTheReason) {
  auto engine = h.make_engine({.settings = limits(1, 1)});
  h.enqueue(h.make_task("a", D::Upload, S::Queued, 1));
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("a"));
  h.break_table("transfers");
  h.sink->clear();
  // Paused, but the row still says running: it must not look paused.
  h.worker->finish("a", FakeWorker::Outcome::Fail, AppError::paused());
  wait_jobs(0);
  auto task = *h.task("a");
  EXPECT_EQ(task.status, S::Failed);
  ASSERT_TRUE(task.errorMessage);
  // The reason shown is the storage error's text, checked by its prefix, so the pause is replaced
  // by the failure to store it.
  EXPECT_EQ(task.errorMessage->rfind("Lỗi cơ sở dữ liệu SQLite: ", 0), 0u) << *task.errorMessage;
  EXPECT_EQ(h.sink->updates_for("a"), 1u) << "the failure is announced";
  EXPECT_EQ(h.row_status("a"), "running");
}

TEST_F(SchedulerTest, AnExceptionFromAWorkerFailsTheTaskAndTheProcessGoesOn) {
  auto engine = h.make_engine({.settings = limits(1, 1)});
  // The job catches an exception thrown by its worker and fails the task with a message that
  // includes the exception text. It stores failed and frees the slot.
  h.worker->body = [](WorkerContext&) -> Status { throw std::runtime_error("library threw"); };
  h.enqueue(h.make_task("a", D::Upload, S::Queued, 1));
  engine->scheduler_pass();
  wait_jobs(0);
  auto task = *h.task("a");
  EXPECT_EQ(task.status, S::Failed);
  EXPECT_EQ(task.errorMessage, "Dữ liệu đầu vào không hợp lệ: Lỗi tác vụ nền: library threw");
  EXPECT_EQ(h.row_status("a"), "failed");
  wait_available(engine->upload_slots(), 1);
}

TEST_F(SchedulerTest, PausingARunningTaskEndsItPausedThroughItsJob) {
  auto engine = h.make_engine();
  auto t = h.make_task("a", D::Upload, S::Queued, 1);
  t.transferredBytes = 300;
  h.enqueue(t);
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("a"));
  // has_control must hold before pausing, so the pause reaches the job's control rather than a
  // queued task.
  ASSERT_TRUE(eventually([&] { return engine->has_control("a"); }));
  h.sink->clear();
  ASSERT_TRUE(engine->pause_transfer("a"));
  // The job ends on the pause and writes paused itself, with one update, keeping the 300
  // transferred bytes.
  wait_jobs(0);
  auto paused = *h.task("a");
  EXPECT_EQ(paused.status, S::Paused);
  EXPECT_EQ(paused.transferredBytes, 300u);
  EXPECT_EQ(h.row_status("a"), "paused");
  EXPECT_EQ(h.sink->updates_for("a"), 1u);

  // Resumed, it runs again under a new job and control.
  ASSERT_TRUE(engine->resume_transfer("a"));
  engine->scheduler_pass();
  ASSERT_TRUE(eventually([&] { return h.worker->started().size() == 2; }));
}

TEST_F(SchedulerTest, CancellingARunningDownloadRemovesItsPartialFile) {
  auto engine = h.make_engine();
  auto t = h.make_task("a", D::Download, S::Queued, 1);
  h.enqueue(t);
  const std::string part = partial_file_path(t.localPath);
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("a"));
  { std::ofstream(part) << "partial"; }
  ASSERT_TRUE(eventually([&] { return engine->has_control("a"); }));
  ASSERT_TRUE(engine->cancel_transfer("a"));
  wait_jobs(0);
  EXPECT_EQ(h.task("a")->status, S::Cancelled);
  EXPECT_EQ(h.row_status("a"), "cancelled");
  EXPECT_FALSE(std::filesystem::exists(part));
}

// A pause that lands between the scheduler's pick and the job's start is
// never lost, whichever of the two gets to the task first.
TEST_F(SchedulerTest, PauseRacingTheJobStartIsNeverLost) {
  auto engine = h.make_engine({.settings = limits(16, 12)});
  // 200 rounds repeat a pause issued right after the pass, so both orders of the race between the
  // pick and the job start occur. Each round must end paused in memory and in the row, with no
  // worker left running.
  for (int round = 0; round < 200; ++round) {
    const std::string id = "r" + std::to_string(round);
    h.enqueue(h.make_task(id, D::Upload, S::Queued, round));
    engine->scheduler_pass();
    ASSERT_TRUE(engine->pause_transfer(id));
    wait_jobs(0);
    ASSERT_EQ(h.task(id)->status, S::Paused) << id;
    ASSERT_EQ(h.row_status(id), "paused") << id;
    ASSERT_EQ(h.worker->running(), 0u);
  }
}

TEST_F(SchedulerTest, CancelRacingTheJobStartIsNeverLost) {
  auto engine = h.make_engine({.settings = limits(16, 12)});
  for (int round = 0; round < 200; ++round) {
    const std::string id = "r" + std::to_string(round);
    h.enqueue(h.make_task(id, D::Download, S::Queued, round));
    engine->scheduler_pass();
    ASSERT_TRUE(engine->cancel_transfer(id));
    wait_jobs(0);
    ASSERT_EQ(h.task(id)->status, S::Cancelled) << id;
    ASSERT_EQ(h.row_status(id), "cancelled") << id;
  }
}

TEST_F(SchedulerTest, ARemovedTaskDoesNotComeBack) {
  auto engine = h.make_engine();
  auto t = h.make_task("a", D::Download, S::Queued, 1);
  h.enqueue(t);
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("a"));
  ASSERT_TRUE(eventually([&] { return engine->has_control("a"); }));
  h.sink->clear();
  // Removing a running task stops its job. The test checks that no later write brings the row back
  // or sends an update for it.
  ASSERT_TRUE(engine->remove_transfer("a"));
  wait_jobs(0);
  EXPECT_FALSE(h.row_status("a"));
  EXPECT_EQ(h.sink->updates_for("a"), 0u);
  EXPECT_TRUE(engine->list_transfers().empty());
}

TEST_F(SchedulerTest, AWorkerFinishingAfterRemovalWritesNothing) {
  auto engine = h.make_engine();
  // The body spins until go is set, so both removals happen while the jobs are still inside the
  // worker. Then one writes completed itself and one fails, and neither may reach the database or
  // the sink.
  std::atomic<bool> go{false};
  // This worker ignores its stop and then completes or fails.
  h.worker->body = [&](WorkerContext& ctx) -> Status {
    while (!go) std::this_thread::yield();
    std::lock_guard lock(ctx.task->mutex);
    if (ctx.task_id == "complete") {
      ctx.task->task.status = S::Completed;
      return store_and_announce(*ctx.task, ctx.db, *ctx.events);
    }
    return fail(AppError::drive_api(500, "boom"));
  };
  h.enqueue(h.make_task("complete", D::Upload, S::Queued, 1));
  h.enqueue(h.make_task("failing", D::Upload, S::Queued, 2));
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("complete"));
  ASSERT_TRUE(h.worker->wait_started("failing"));
  ASSERT_TRUE(engine->remove_transfer("complete"));
  ASSERT_TRUE(engine->remove_transfer("failing"));
  h.sink->clear();
  go = true;
  wait_jobs(0);
  EXPECT_FALSE(h.row_status("complete"));
  EXPECT_FALSE(h.row_status("failing"));
  EXPECT_TRUE(h.sink->events().empty());
}

TEST_F(SchedulerTest, LoopPassesOnWakeAndEvery600Ms) {
  auto engine = h.make_engine();
  engine->start_scheduler();
  // start_scheduler runs a first pass and then blocks on the fake clock; wait_for_blocked(1)
  // returns once the loop waits again.
  ASSERT_TRUE(h.clock->wait_for_blocked(1));  // the first pass is done
  h.enqueue(h.make_task("a", D::Upload, S::Queued, 1));
  engine->wake();  // starts without waiting for the timer
  ASSERT_TRUE(h.worker->wait_started("a"));
  // The start caused by wake() happens with zero fake time elapsed.
  EXPECT_EQ(h.clock->elapsed(), std::chrono::nanoseconds(0));

  // Without a wake-up the next timed pass finds a newly queued task.
  ASSERT_TRUE(h.clock->wait_for_blocked(1));
  h.enqueue(h.make_task("b", D::Upload, S::Queued, 2));
  // At 599 ms the loop is still blocked and b has not started. The extra millisecond reaches 600,
  // and the timed pass starts b.
  h.clock->advance(std::chrono::milliseconds(599));
  ASSERT_TRUE(h.clock->wait_for_blocked(1));
  EXPECT_EQ(h.worker->started().size(), 1u);
  h.clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(h.worker->wait_started("b"));
}

TEST_F(SchedulerTest, DestroyingTheEngineStopsRunningJobsAsPaused) {
  auto engine = h.make_engine();
  engine->start();
  h.enqueue(h.make_task("a", D::Upload, S::Queued, 1));
  engine->wake();
  ASSERT_TRUE(h.worker->wait_started("a"));
  // Destroying the engine while a runs must leave its row paused, so the next restore finds it
  // paused rather than running.
  engine.reset();
  h.reset_engine();
  EXPECT_EQ(h.row_status("a"), "paused");
}

}  // namespace
}  // namespace tessavon
