// A file whose download quota is exceeded (403 downloadQuotaExceeded) waits
// with its reason and retries hours later, while other downloads go on.
#include <gtest/gtest.h>

#include "engine/download/downloader.hpp"
#include "engine/download/enqueue_downloads.hpp"
#include "support/download_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/limit_routes.hpp"
#include "support/test_content.hpp"

namespace tessavon {
namespace {

using testing::DownloadFixture;
using testing::eventually;
using testing::FakeClock;
using testing::ServerLimits;

class DownloadQuotaTest : public ::testing::Test {
 protected:
  DownloadQuotaTest() {
    // The scheduler is driven by the test, on a clock only the test moves: a
    // clock that moves whenever something sleeps would let a download's
    // once-a-second checkpointer carry it hours ahead on a slow machine.
    f.start_engine(f.settings(), std::make_shared<DownloadWorker>(), false, clock);
  }

  TransferTask enqueue(const std::string& id, const std::string& name) {
    auto tasks = enqueue_download_item(
        *f.engine, {DownloadItemInput{id, name, 1000, "application/octet-stream", false, {}}},
        std::nullopt);
    EXPECT_TRUE(tasks.has_value());
    return tasks->at(0);
  }

  TransferTask task(const std::string& id) {
    auto live = f.engine->find_task(id);
    std::lock_guard lock(live->mutex);
    return live->task;
  }

  // One pass, then the end of every job it started.
  void pass() {
    f.engine->scheduler_pass();
    ASSERT_TRUE(eventually([&] { return f.engine->job_count() == 0; }));
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  DownloadFixture f;
  ServerLimits limits{f.drive.server};
};

TEST_F(DownloadQuotaTest, TheFileWaitsHoursAndTheOthersGoOn) {
  const std::string busy = f.add_file("popular.bin", testing::test_content(1, 1000));
  const std::string calm = f.add_file("calm.bin", testing::test_content(2, 1000));
  limits.set_download_quota(busy, true);
  const auto waiting = enqueue(busy, "popular.bin");
  const auto other = enqueue(calm, "calm.bin");
  pass();

  EXPECT_EQ(task(other.id).status, TransferStatus::Completed);
  const TransferTask held = task(waiting.id);
  EXPECT_EQ(held.status, TransferStatus::Queued);
  EXPECT_EQ(held.waitReason, "downloadQuota");
  EXPECT_EQ(held.errorMessage, std::nullopt);
  const auto now = clock->unix_millis();
  ASSERT_TRUE(held.retryAtMs.has_value());
  EXPECT_NEAR(static_cast<double>(*held.retryAtMs - now), 6.0 * 3600 * 1000, 60'000.0);
  EXPECT_EQ(limits.refused_downloads(busy), 1);  // not retried by the request procedure

  // Hours do not pass by themselves: nothing is tried before the time.
  clock->advance(std::chrono::hours(5));
  pass();
  EXPECT_EQ(limits.refused_downloads(busy), 1);

  // After the wait the file is tried again, and arrives.
  limits.set_download_quota(busy, false);
  clock->advance(std::chrono::hours(1) + std::chrono::minutes(1));
  pass();
  const TransferTask done = task(waiting.id);
  EXPECT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.waitReason, std::nullopt);
  EXPECT_EQ(done.retryAtMs, std::nullopt);
}

TEST_F(DownloadQuotaTest, ResumeTriesAWaitingFileAtOnce) {
  const std::string busy = f.add_file("popular.bin", testing::test_content(1, 1000));
  limits.set_download_quota(busy, true);
  const auto waiting = enqueue(busy, "popular.bin");
  pass();
  ASSERT_EQ(task(waiting.id).waitReason, "downloadQuota");
  limits.set_download_quota(busy, false);
  ASSERT_TRUE(f.engine->resume_transfer(waiting.id).has_value());
  EXPECT_EQ(task(waiting.id).retryAtMs, std::nullopt);
  pass();
  EXPECT_EQ(task(waiting.id).status, TransferStatus::Completed);
}

}  // namespace
}  // namespace tessavon
