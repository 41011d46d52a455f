// What a stop of the engine leaves behind and what the next start makes of
// it: who paused each task, which ones go on, what a restored download
// shows, what a resume answers for a task it cannot set going, and tasks
// queued before anyone signed in.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/boot_id.hpp"
#include "store/statement.hpp"
#include "store/transfer_rows.hpp"
#include "support/engine_fakes.hpp"
#include "support/eventually.hpp"

namespace tessavon {
namespace interrupted_tasks {
namespace {

using testing::EngineHarness;
using D = TransferDirection;
using S = TransferStatus;

std::optional<std::string> row_text(const Db& db, const std::string& column,
                                    const std::string& id) {
  auto guard = lock_db(db).value();
  auto stmt = guard.prepare("SELECT " + column + " FROM transfers WHERE id = ?1").value();
  EXPECT_TRUE(stmt.bind_all(id));
  if (!stmt.step().value()) return std::nullopt;
  return stmt.column_optional_text(0).value().value_or("(null)");
}

std::optional<std::string> row_paused_by(const Db& db, const std::string& id) {
  return row_text(db, "paused_by", id);
}

// The task as the commands answer it, parsed.
nlohmann::json listed(const TransferEngine& engine, const std::string& id) {
  for (auto& task : nlohmann::json::parse(engine.list_transfers_json()))
    if (task["id"] == id) return task;
  return nullptr;
}

bool eventually(const std::function<bool()>& done) {
  return testing::eventually(done, testing::kProcessBound);
}

TEST(InterruptedTasksTest, ARestoredTaskSaysWhetherTheStopOrAPersonPausedIt) {
  EngineHarness h;
  struct Row {
    const char* id;
    S stored;
    std::optional<std::string> wait;
    S restored;
    std::optional<std::string> paused_by;
  };
  const Row rows[] = {
      {"running", S::Running, std::nullopt, S::Paused, "restart"},
      {"hashing", S::Hashing, std::nullopt, S::Paused, "restart"},
      {"queued", S::Queued, std::nullopt, S::Paused, "restart"},
      {"paused", S::Paused, std::nullopt, S::Paused, "user"},
      // Waiting for a sign-in is no pause: it still waits.
      {"sign-in", S::Queued, "signIn", S::Queued, std::nullopt},
      {"failed", S::Failed, std::nullopt, S::Failed, std::nullopt},
      {"completed", S::Completed, std::nullopt, S::Completed, std::nullopt},
  };
  std::int64_t created = 1;
  for (const auto& r : rows) {
    TransferTask t = h.make_task(r.id, D::Upload, r.stored, created++);
    t.waitReason = r.wait;
    h.store(t);
  }
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const TransferTask t = engine->find_task(r.id)->task;
    EXPECT_EQ(t.status, r.restored);
    EXPECT_EQ(t.pausedBy, r.paused_by);
    EXPECT_EQ(row_paused_by(h.db, r.id), r.paused_by.value_or("(null)"));
    const auto record = listed(*engine, r.id);
    if (r.paused_by)
      EXPECT_EQ(record["pausedBy"], *r.paused_by);
    else
      EXPECT_FALSE(record.contains("pausedBy")) << record.dump();
  }
  EXPECT_EQ(engine->current_stats().pausedCount, 4u);
  EXPECT_EQ(engine->current_stats().queuedCount, 1u);
}

TEST(InterruptedTasksTest, ResumeInterruptedQueuesOnlyWhatTheStopPaused) {
  EngineHarness h;
  h.store(h.make_task("was-running", D::Upload, S::Running, 1));
  h.store(h.make_task("was-queued", D::Download, S::Queued, 2));
  h.store(h.make_task("held-by-person", D::Upload, S::Paused, 3));
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);

  auto resumed = engine->resume_interrupted();
  ASSERT_TRUE(resumed);
  EXPECT_EQ(*resumed, 2u);
  for (const char* id : {"was-running", "was-queued"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(engine->find_task(id)->task.status, S::Queued);
    EXPECT_FALSE(engine->find_task(id)->task.pausedBy);
    EXPECT_EQ(h.row_status(id), "queued");
    EXPECT_EQ(row_paused_by(h.db, id), "(null)");
  }
  EXPECT_EQ(engine->find_task("held-by-person")->task.status, S::Paused);
  EXPECT_EQ(row_paused_by(h.db, "held-by-person"), "user");
  EXPECT_EQ(h.sink->updates_for("was-running"), 1u);
  // Nothing is left to resume a second time.
  EXPECT_EQ(engine->resume_interrupted().value(), 0u);

  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("was-running"));
  ASSERT_TRUE(h.worker->wait_started("was-queued"));
  EXPECT_FALSE(engine->has_job("held-by-person"));
  h.worker->finish("was-running");
  h.worker->finish("was-queued");
}

// A clean stop ends the running jobs as interrupted; a person's pause that
// came before it stays theirs, through the stop and the next start.
TEST(InterruptedTasksTest, TheEnginesStopMarksItsRunningJobsAndKeepsAPersonsPause) {
  EngineHarness h;
  {
    auto engine = h.make_engine();
    ASSERT_TRUE(engine);
    h.enqueue(h.make_task("cut-off", D::Upload, S::Queued, 1));
    h.enqueue(h.make_task("paused-first", D::Download, S::Queued, 2));
    engine->scheduler_pass();
    ASSERT_TRUE(h.worker->wait_started("cut-off"));
    ASSERT_TRUE(h.worker->wait_started("paused-first"));
    ASSERT_TRUE(engine->pause_transfer("paused-first"));
    ASSERT_TRUE(eventually([&] { return !engine->has_job("paused-first"); }));
    EXPECT_EQ(h.task("paused-first")->pausedBy, "user");
    engine.reset();
    h.reset_engine();
  }
  EXPECT_EQ(h.row_status("cut-off"), "paused");
  EXPECT_EQ(row_paused_by(h.db, "cut-off"), "restart");
  EXPECT_EQ(row_paused_by(h.db, "paused-first"), "user");

  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->find_task("cut-off")->task.pausedBy, "restart");
  EXPECT_EQ(engine->find_task("paused-first")->task.pausedBy, "user");
  EXPECT_EQ(engine->resume_interrupted().value(), 1u);
  EXPECT_EQ(engine->find_task("paused-first")->task.status, S::Paused);
}

TEST(InterruptedTasksTest, APauseOfTheWholeQueueIsAPersonsAndAResumeClearsIt) {
  EngineHarness h;
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  h.enqueue(h.make_task("a", D::Upload, S::Queued, 1));
  ASSERT_TRUE(engine->pause_all_tasks());
  EXPECT_EQ(engine->find_task("a")->task.pausedBy, "user");
  EXPECT_EQ(row_paused_by(h.db, "a"), "user");
  EXPECT_EQ(engine->resume_interrupted().value(), 0u);
  ASSERT_TRUE(engine->resume_transfer("a"));
  EXPECT_FALSE(engine->find_task("a")->task.pausedBy);
  EXPECT_EQ(row_paused_by(h.db, "a"), "(null)");
  EXPECT_FALSE(listed(*engine, "a").contains("pausedBy"));
}

// The row's own count is written when a run stops cleanly; after a kill its
// segment rows are what the download kept, and what it resumes from.
TEST(InterruptedTasksTest, ARestoredDownloadShowsTheBytesItsCheckpointsKept) {
  EngineHarness h;
  const std::vector<TransferSegment> plan = {{0, 0, 499, 0, false}, {1, 500, 999, 0, false}};
  struct Row {
    const char* id;
    std::optional<std::string> boot;
    std::uint64_t restored;
  };
  const Row rows[] = {
      // Written in this boot: what write() returned is still in the page
      // cache, all of it counts (56 %).
      {"this-boot", current_boot_id(), 560},
      // Written before a reboot: only what reached the disk counts.
      {"other-boot", std::string("an-earlier-boot"), 100},
  };
  std::int64_t created = 1;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    h.store(h.make_task(r.id, D::Download, S::Running, created++));
    ASSERT_TRUE(save_download_chunks(h.db, r.id, plan));
    ASSERT_TRUE(update_chunk_progress(h.db, r.id, {0, 0, 499, 300, false}, r.boot));
    ASSERT_TRUE(update_chunk_progress(h.db, r.id, {1, 500, 999, 260, false}, r.boot));
    ASSERT_TRUE(update_chunks_synced(h.db, r.id, {{0, 100}}));
  }
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const TransferTask t = engine->find_task(r.id)->task;
    EXPECT_EQ(t.status, S::Paused);
    EXPECT_EQ(t.transferredBytes, r.restored);
    std::uint64_t in_segments = 0;
    for (const auto& s : t.segments) in_segments += s.downloaded;
    EXPECT_EQ(in_segments, r.restored);
  }
}

TEST(InterruptedTasksTest, AResumeThatCannotSetATaskGoingSaysWhy) {
  EngineHarness h;
  struct Row {
    const char* id;
    S status;
    std::optional<std::string> wait;
    std::string account;
    std::optional<std::string> error;  // nullopt: success
    S after;
  };
  const Row rows[] = {
      {"done", S::Completed, std::nullopt, "a@example.com",
       "Tác vụ done đã xong: không còn gì để tiếp tục.", S::Completed},
      {"skipped", S::Skipped, std::nullopt, "a@example.com",
       "Tác vụ skipped đã xong: không còn gì để tiếp tục.", S::Skipped},
      {"signed-out", S::Queued, "signIn", "a@example.com",
       "Tài khoản a@example.com cần đăng nhập lại trước khi tác vụ signed-out chạy tiếp.",
       S::Queued},
      {"no-account", S::Queued, "signIn", "",
       "Tác vụ no-account được xếp hàng khi chưa đăng nhập: hãy đăng nhập, nó sẽ chạy với tài "
       "khoản đó.",
       S::Queued},
      {"paused", S::Paused, std::nullopt, "a@example.com", std::nullopt, S::Queued},
      {"failed", S::Failed, std::nullopt, "a@example.com", std::nullopt, S::Queued},
      {"queued", S::Queued, std::nullopt, "a@example.com", std::nullopt, S::Queued},
  };
  std::int64_t created = 1;
  for (const auto& r : rows) {
    TransferTask t = h.make_task(r.id, D::Upload, r.status, created++);
    t.waitReason = r.wait;
    t.account = r.account;
    h.store(t);
  }
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  // A start tries a signed-out task once more; here it still waits.
  for (const auto& r : rows) {
    if (!r.wait) continue;
    auto live = engine->find_task(r.id);
    std::lock_guard lock(live->mutex);
    live->task.waitReason = r.wait;
  }
  // Stored as queued above, "queued" came back paused: queue it again.
  ASSERT_TRUE(engine->resume_transfer("queued"));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const auto answer = engine->resume_transfer(r.id);
    if (r.error) {
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.error().message().find(*r.error), std::string::npos)
          << answer.error().message();
    } else {
      EXPECT_TRUE(answer) << answer.error().message();
    }
    EXPECT_EQ(engine->find_task(r.id)->task.status, r.after);
  }
  // A running task is left running, and that is a success.
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("paused"));
  EXPECT_TRUE(engine->resume_transfer("paused"));
  EXPECT_TRUE(engine->has_job("paused"));
  EXPECT_EQ(engine->find_task("paused")->task.status, S::Running);
}

TEST(InterruptedTasksTest, TasksQueuedBeforeAnySignInTakeTheFirstAccountThatSignsIn) {
  EngineHarness h;
  struct Row {
    const char* id;
    S status;
    std::optional<std::string> wait;
    std::string account;
    std::string adopted;  // the account after the sign-in
    S after;
  };
  const Row rows[] = {
      {"waiting", S::Queued, "signIn", "", "first@example.com", S::Queued},
      {"paused", S::Paused, std::nullopt, "", "first@example.com", S::Paused},
      {"failed", S::Failed, std::nullopt, "", "first@example.com", S::Failed},
      // Finished tasks, and tasks of another account, are left alone.
      {"done", S::Completed, std::nullopt, "", "", S::Completed},
      {"theirs", S::Queued, "signIn", "other@example.com", "other@example.com", S::Queued},
  };
  std::int64_t created = 1;
  for (const auto& r : rows) {
    TransferTask t = h.make_task(r.id, D::Upload, r.status, created++);
    t.waitReason = r.wait;
    t.account = r.account;
    h.store(t);
  }
  auto engine = h.make_engine();
  ASSERT_TRUE(engine);
  // A start tries a signed-out task once more; here it still waits.
  for (const char* id : {"waiting", "theirs"}) {
    auto live = engine->find_task(id);
    std::lock_guard lock(live->mutex);
    live->task.waitReason = "signIn";
  }

  engine->account_signed_in("first@example.com");
  engine->account_signed_in("second@example.com");
  const std::string note = "Xếp hàng khi chưa đăng nhập; chạy với tài khoản first@example.com.";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    const TransferTask t = engine->find_task(r.id)->task;
    EXPECT_EQ(t.account, r.adopted);
    EXPECT_EQ(t.status, r.after);
    EXPECT_EQ(row_text(h.db, "account", r.id), r.adopted);
    const bool adopted = r.account.empty() && !r.adopted.empty();
    EXPECT_EQ(t.note, adopted ? std::optional<std::string>(note) : std::nullopt);
    EXPECT_EQ(row_text(h.db, "note", r.id), adopted ? note : "(null)");
  }
  // The adopted one no longer waits and runs; the other account's still
  // waits for its own sign-in.
  EXPECT_FALSE(engine->find_task("waiting")->task.waitReason);
  EXPECT_EQ(engine->find_task("theirs")->task.waitReason, "signIn");
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("waiting"));
  EXPECT_FALSE(engine->has_job("theirs"));
}

}  // namespace
}  // namespace interrupted_tasks
}  // namespace tessavon
