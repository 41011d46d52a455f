/*
 * Tests the engine's one-task commands (pause, resume, cancel, remove) and its listing against an
 * EngineHarness that supplies a fake clock, database, event sink and worker. Each test builds a
 * fresh harness, stores or enqueues tasks through it, makes an engine, issues commands and then
 * checks three places together: the task the engine holds in memory, its row in the transfers
 * table, and the update events the sink captured. The main table test walks every command over
 * every status and both directions. It uses expected() as the reference for the status change and
 * run() to dispatch the command, so a new status must be added to kAll and to expected().
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "store/transfer_rows.hpp"
#include "support/engine_fakes.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace queue_commands_test {

using testing::EngineHarness;
using testing::eventually;
using D = TransferDirection;
using S = TransferStatus;

// Every status the table test walks; a status left out of this array is never checked for any
// command.
constexpr S kAll[] = {S::Queued,    S::Hashing, S::Running,   S::Paused,
                      S::Completed, S::Failed,  S::Cancelled, S::Skipped};

// Selects which engine call run() makes; expected() and run() must both handle each value the
// table test's loop lists.
enum class Command { Pause, Resume, Cancel };

// What each command does to a task without a running job; nullopt: unchanged.
std::optional<S> expected(Command c, S from) {
  // Pause moves only a queued task, and resume reopens paused, failed and cancelled ones. Cancel
  // moves everything except completed and skipped, including a task that is already cancelled, so
  // a second cancel still counts as a change.
  switch (c) {
    case Command::Pause:
      return from == S::Queued ? std::optional(S::Paused) : std::nullopt;
    case Command::Resume:
      if (from == S::Paused || from == S::Failed || from == S::Cancelled) return S::Queued;
      return std::nullopt;
    case Command::Cancel:
      if (from == S::Completed || from == S::Skipped) return std::nullopt;
      return S::Cancelled;
  }
  return std::nullopt;
}

// Returns the engine's Status unchanged, so the caller can compare success against the refused
// case.
Status run(TransferEngine& e, Command c, const std::string& id) {
  switch (c) {
    case Command::Pause:
      return e.pause_transfer(id);
    case Command::Resume:
      return e.resume_transfer(id);
    case Command::Cancel:
      return e.cancel_transfer(id);
  }
  return {};
}

// Runs 3 commands × 8 statuses × 2 directions = 48 cases, each on a fresh harness so no event, row
// or file carries over between cases.
TEST(QueueCommandsTest, EveryStateChangeOfTheOneTaskCommands) {
  for (Command c : {Command::Pause, Command::Resume, Command::Cancel}) {
    for (S from : kAll) {
      for (D direction : {D::Upload, D::Download}) {
        SCOPED_TRACE(::testing::Message()
                     << "command " << static_cast<int>(c) << " from " << transfer_status_word(from)
                     << " " << transfer_direction_word(direction));
        EngineHarness h;
        auto t = h.make_task("t", direction, from, 1000);
        // The task carries an error text, speed, progress, a resumable URI and one segment, so the
        // checks after the command can tell which fields a command touches.
        t.errorMessage = "earlier";
        t.speedBps = 5;
        t.transferredBytes = 400;
        t.resumableUri = "https://upload.example/session";
        t.segments = {{0, 0, 999, 400, false}};
        h.store(t);
        if (direction == D::Download) {
          ASSERT_TRUE(save_download_chunks(h.db, "t", t.segments));
        }
        auto engine = h.make_engine();
        // Put the record in the wanted state (the restore paused unfinished ones).
        engine->add_task(t);
        // A partial file exists in every case, so the file check can tell a cancelled download,
        // which loses it, from every other case, which keeps it.
        const std::string part = partial_file_path(t.localPath);
        { std::ofstream(part) << "partial"; }
        // Moving the clock 7 s past the stored time makes the updatedAt checks meaningful: a
        // changed task must carry the new clock time.
        h.clock->advance(std::chrono::seconds(7));

        // Nothing is left to resume of a finished task: the answer says so.
        const bool refused = c == Command::Resume && (from == S::Completed || from == S::Skipped);
        // Resume on a completed or skipped task answers an error. Every other case answers
        // success, including no-ops such as pausing a running-status record that has no job.
        ASSERT_EQ(static_cast<bool>(run(*engine, c, "t")), !refused);
        const auto after = *h.task("t");
        const auto want = expected(c, from);
        // A no-op leaves the record equal to what was added, emits no update and keeps the partial
        // file, even when the command answered success.
        if (!want) {
          EXPECT_EQ(after, t);
          EXPECT_EQ(h.sink->count(kTransferUpdateEvent), 0u);
          EXPECT_TRUE(std::filesystem::exists(part));
          continue;
        }
        // A change is written to memory and to the row with the clock's current time, and it is
        // announced exactly once with the JSON of the in-memory task.
        EXPECT_EQ(after.status, *want);
        EXPECT_EQ(after.updatedAt, h.clock->unix_millis());
        EXPECT_EQ(h.row_status("t"), transfer_status_word(*want));
        EXPECT_EQ(h.row_updated_at("t"), h.clock->unix_millis());
        ASSERT_EQ(h.sink->count(kTransferUpdateEvent), 1u);
        EXPECT_EQ(h.sink->payloads(kTransferUpdateEvent)[0], transfer_task_json(after));
        // Untouched by every command.
        EXPECT_EQ(after.transferredBytes, 400u);
        EXPECT_EQ(after.segments, t.segments);
        EXPECT_EQ(after.resumableUri, t.resumableUri);
        // Resume clears the error text in memory and in the row; pause and cancel keep it.
        EXPECT_EQ(after.errorMessage, c == Command::Resume ? std::nullopt : t.errorMessage);
        EXPECT_EQ(h.row_error("t"), c == Command::Resume ? std::nullopt : t.errorMessage);
        // Cancel zeroes the speed; pause and resume leave it at 5.
        EXPECT_EQ(after.speedBps, c == Command::Cancel ? 0.0 : 5.0);
        const bool part_deleted = c == Command::Cancel && direction == D::Download;
        EXPECT_EQ(std::filesystem::exists(part), !part_deleted);
      }
    }
  }
}

// Cancelling an already cancelled task writes the row and emits an update again, so two updates
// are counted and updated_at follows the clock after the one-second step.
TEST(QueueCommandsTest, CancellingTwiceWritesAndAnnouncesTwice) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("t", D::Download, S::Paused, 1));  // no partial file: no error
  ASSERT_TRUE(engine->cancel_transfer("t"));
  h.clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(engine->cancel_transfer("t"));
  EXPECT_EQ(h.sink->updates_for("t"), 2u);
  EXPECT_EQ(h.row_updated_at("t"), h.clock->unix_millis());
}

// Remove deletes the in-memory task, the row and the chunk rows without emitting any event, for
// every status. The partial file goes unless the task was completed, and the file at localPath is
// kept in all cases.
TEST(QueueCommandsTest, RemoveDropsTaskRowSegmentsAndPartialFile) {
  for (S from : kAll) {
    SCOPED_TRACE(transfer_status_word(from));
    EngineHarness h;
    auto engine = h.make_engine();
    auto t = h.make_task("t", D::Download, from, 1);
    h.enqueue(t);
    ASSERT_TRUE(save_download_chunks(h.db, "t", {{0, 0, 999, 0, false}}));
    const std::string part = partial_file_path(t.localPath);
    { std::ofstream(part) << "partial"; }
    { std::ofstream(t.localPath) << "done"; }
    ASSERT_TRUE(engine->remove_transfer("t"));
    EXPECT_FALSE(engine->find_task("t"));
    EXPECT_FALSE(h.row_status("t"));
    EXPECT_EQ(h.chunk_rows("t"), 0);
    // A completed download's files are left alone.
    EXPECT_EQ(std::filesystem::exists(part), from == S::Completed);
    EXPECT_TRUE(std::filesystem::exists(t.localPath));
    EXPECT_TRUE(h.sink->events().empty());
  }
}

// A caller that names no task is told so: success would let a typing error
// (or a page that is behind) pass for done.
TEST(QueueCommandsTest, UnknownIdsAreNotFoundAndChangeNothing) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("t", D::Upload, S::Queued, 1));
  using Call = Status (TransferEngine::*)(const std::string&);
  // Ids differing from "t" only by case or a leading space, ids never added, and the empty id must
  // all miss, so lookup is by exact id.
  const std::vector<std::pair<Call, std::string>> cases = {
      {&TransferEngine::pause_transfer, "T"},   {&TransferEngine::resume_transfer, "nope"},
      {&TransferEngine::cancel_transfer, " t"}, {&TransferEngine::remove_transfer, "nope"},
      {&TransferEngine::remove_transfer, ""},
  };
  for (const auto& [call, id] : cases) {
    const Status answer = ((*engine).*call)(id);
    ASSERT_FALSE(answer) << "'" << id << "'";
    EXPECT_TRUE(answer.error().is(AppError::Kind::InvalidInput));
    // The message ends with the id as given, so even the empty id yields a full message.
    EXPECT_EQ(answer.error().message(),
              "Dữ liệu đầu vào không hợp lệ: Không tìm thấy tác vụ " + id + ".");
  }
  // After all five misses, task t keeps its queued status in memory and in the row, and no event
  // was sent.
  EXPECT_EQ(h.task("t")->status, S::Queued);
  EXPECT_EQ(h.row_status("t"), "queued");
  EXPECT_TRUE(h.sink->events().empty());
}

// A row the engine does not hold (one the start-up could not read) is
// still removed by its id: that is not a miss.
TEST(QueueCommandsTest, RemoveDeletesARowTheEngineDoesNotHold) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.store(h.make_task("stray", D::Upload, S::Failed, 1));
  ASSERT_FALSE(engine->find_task("stray"));
  // The first remove deletes the stored row although the engine never loaded it. The second finds
  // neither row nor task and answers an error.
  ASSERT_TRUE(engine->remove_transfer("stray"));
  EXPECT_FALSE(h.row_status("stray"));
  EXPECT_FALSE(engine->remove_transfer("stray"));
}

// With the transfers table broken, each command answers an error. Pause and resume still keep
// their in-memory change while the row keeps the old status. Cancel and remove take c out of
// memory although its row stays.
TEST(QueueCommandsTest, FailedWriteAnswersTheErrorKeepsMemoryAndEmitsNothing) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("q", D::Upload, S::Queued, 1));
  h.enqueue(h.make_task("p", D::Upload, S::Paused, 2));
  h.enqueue(h.make_task("c", D::Upload, S::Failed, 3));
  h.break_table("transfers");
  auto paused = engine->pause_transfer("q");
  ASSERT_FALSE(paused);
  EXPECT_TRUE(paused.error().is(AppError::Kind::Database));
  EXPECT_FALSE(engine->resume_transfer("p"));
  EXPECT_FALSE(engine->cancel_transfer("c"));
  EXPECT_FALSE(engine->remove_transfer("c"));
  EXPECT_EQ(h.task("q")->status, S::Paused);
  EXPECT_EQ(h.task("p")->status, S::Queued);
  EXPECT_FALSE(engine->find_task("c"));  // already out of the map
  EXPECT_TRUE(h.sink->events().empty());
  h.repair_table("transfers");
  // After the repair, the rows show the statuses from before the failed writes: q is still queued
  // in the row though memory says paused.
  EXPECT_EQ(h.row_status("q"), "queued");
  EXPECT_EQ(h.row_status("c"), "failed");  // stays: comes back at the next start
}

TEST(QueueCommandsTest, ResumeOnATaskWhoseJobStillRunsChangesNothing) {
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("t", D::Upload, S::Queued, 1));
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("t"));
  // Waiting for has_control makes sure the job has registered before resume is tried, so the
  // command meets a running job rather than a queued task.
  ASSERT_TRUE(eventually([&] { return engine->has_control("t"); }));
  h.sink->clear();
  ASSERT_TRUE(engine->resume_transfer("t"));
  EXPECT_EQ(h.task("t")->status, S::Running);
  EXPECT_TRUE(h.sink->events().empty());
}

// The listing is ordered by creation time, newest first, not by insertion order or id. It reports
// live fields set on the in-memory task.
TEST(QueueCommandsTest, ListIsNewestFirstWithCurrentProgress) {
  EngineHarness h;
  auto engine = h.make_engine();
  EXPECT_TRUE(engine->list_transfers().empty());
  EXPECT_EQ(engine->list_transfers_json(), "[]");
  h.enqueue(h.make_task("old", D::Upload, S::Paused, 5));
  h.enqueue(h.make_task("new", D::Download, S::Paused, 9));
  h.enqueue(h.make_task("mid", D::Upload, S::Failed, 7));
  {
    auto live = engine->find_task("mid");
    // Speed and ETA are changed under the task's own mutex, the same lock the engine's readers of
    // the task use.
    std::lock_guard lock(live->mutex);
    live->task.speedBps = 1234.5;
    live->task.etaSeconds = 3;
  }
  const auto listed = engine->list_transfers();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "new");
  EXPECT_EQ(listed[1].id, "mid");
  EXPECT_EQ(listed[1].speedBps, 1234.5);
  EXPECT_EQ(listed[1].etaSeconds, 3u);
  EXPECT_EQ(listed[2].id, "old");
  // The JSON form equals the JSON of the vector the listing returned.
  EXPECT_EQ(engine->list_transfers_json(), transfer_tasks_json(listed));
  ASSERT_TRUE(engine->remove_transfer("mid"));
  EXPECT_EQ(engine->list_transfers().size(), 2u);
}

}  // namespace queue_commands_test
}  // namespace tessavon
