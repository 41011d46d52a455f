#include <gtest/gtest.h>

#include "engine/events.hpp"
#include "engine/task_journal.hpp"
#include "store/transfer_task.hpp"
#include "support/engine_fakes.hpp"
#include "support/log_capture.hpp"

namespace tessavon {
namespace {

using testing::EngineHarness;
using testing::eventually;
using testing::FakeClock;
using testing::FakeWorker;
using testing::LogCapture;
using testing::RecordingSink;
using D = TransferDirection;
using S = TransferStatus;

class TaskJournalTest : public ::testing::Test {
 protected:
  void emit(const TransferTask& task) {
    journal.emit(kTransferUpdateEvent, transfer_task_json(task));
  }
  TransferTask task(TransferStatus status, std::uint64_t transferred = 0) {
    TransferTask t;
    t.id = "t-1";
    t.direction = D::Upload;
    t.status = status;
    t.fileName = "báo cáo.pdf";
    t.localPath = "/tmp/báo cáo.pdf";
    t.totalBytes = 8'000'000;
    t.transferredBytes = transferred;
    return t;
  }

  LogCapture log{"tessavon_lib::engine=info"};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  TaskJournal journal{sink, clock};
};

// A resumed upload: 2 MB were there, 6 MB move in 3 s.
TEST_F(TaskJournalTest, ACompletedTaskSaysItsNameSizeTimeAndSpeedOnce) {
  emit(task(S::Queued));
  emit(task(S::Running, 2'000'000));
  emit(task(S::Running, 5'000'000));
  clock->advance(std::chrono::seconds(3));
  emit(task(S::Completed, 8'000'000));
  emit(task(S::Completed, 8'000'000));  // the same state again says nothing

  const auto lines = log.lines_with("t-1");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
  // The time is this run's: so are the bytes and the speed, beside the whole.
  EXPECT_NE(
      lines[0].find("upload t-1 completed: \"báo cáo.pdf\", 5.7 MB of 7.6 MB in 3.0 s (1.91 MB/s)"),
      std::string::npos)
      << lines[0];
  // Every event still reaches the sink behind, unchanged.
  EXPECT_EQ(sink->count(kTransferUpdateEvent), 5u);
}

// A run from the first byte: the whole size, in the units the command line
// writes (7.6 MB there for these 8,000,000 bytes).
TEST_F(TaskJournalTest, ARunFromTheStartSaysTheWholeSize) {
  emit(task(S::Running, 0));
  clock->advance(std::chrono::seconds(4));
  emit(task(S::Completed, 8'000'000));
  const auto lines = log.lines_with("t-1");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("upload t-1 completed: \"báo cáo.pdf\", 7.6 MB in 4.0 s (1.91 MB/s)"),
            std::string::npos)
      << lines[0];
}

TEST_F(TaskJournalTest, EachOutcomeHasItsLine) {
  struct Case {
    TransferStatus status;
    std::optional<std::string> error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {S::Failed, "Google Drive đã đầy.",
       "upload t-1 failed: \"báo cáo.pdf\": Google Drive đã đầy."},
      {S::Cancelled, std::nullopt, "upload t-1 cancelled: \"báo cáo.pdf\""},
      {S::Skipped, std::nullopt, "upload t-1 skipped: \"báo cáo.pdf\" is already there"},
  };
  for (const auto& c : cases) {
    LogCapture one{"tessavon_lib::engine=info"};
    TaskJournal fresh{sink, clock};
    auto t = task(S::Running);
    fresh.emit(kTransferUpdateEvent, transfer_task_json(t));
    t.status = c.status;
    t.errorMessage = c.error;
    fresh.emit(kTransferUpdateEvent, transfer_task_json(t));
    const auto lines = one.lines_with("t-1");
    ASSERT_EQ(lines.size(), 1u) << c.expected;
    EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
  }
}

// Progress and waiting are not outcomes; a task that fails, is retried and
// fails again says so twice.
TEST_F(TaskJournalTest, OnlyOutcomesAreWrittenAndARetryIsWrittenAgain) {
  emit(task(S::Queued));
  emit(task(S::Hashing));
  emit(task(S::Running, 100));
  emit(task(S::Paused, 100));
  EXPECT_TRUE(log.lines_with("t-1").empty());

  auto failed = task(S::Failed, 100);
  failed.errorMessage = "Lỗi mạng";
  emit(failed);
  emit(task(S::Queued, 100));
  emit(task(S::Running, 100));
  emit(failed);
  EXPECT_EQ(log.lines_with("failed: \"báo cáo.pdf\": Lỗi mạng").size(), 2u);
}

// Through the engine: the line comes from the path that ends the task, not
// from the test feeding events.
TEST(TaskJournalEngineTest, AnEngineTaskThatCompletesLeavesOneLine) {
  LogCapture log{"tessavon_lib::engine=info"};
  EngineHarness h;
  auto engine = h.make_engine();
  h.enqueue(h.make_task("u-journal", D::Upload, S::Queued, 1000));
  engine->scheduler_pass();
  ASSERT_TRUE(h.worker->wait_started("u-journal"));
  h.worker->finish("u-journal");
  ASSERT_TRUE(eventually([&] { return h.task("u-journal")->status == S::Completed; }));
  ASSERT_TRUE(eventually([&] { return log.lines_with("u-journal completed").size() == 1; }))
      << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace tessavon
