// Resumable sessions: pause, restart, expiry, changed files, short and
// missing Range answers, stuck sessions, drops in the middle of a chunk, and
// the final answer that only a status query gives.
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/upload/upload_rules.hpp"
#include "store/statement.hpp"
#include "store/transfer_rows.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace upload_resume_test {

using testing::eventually;
using testing::UploadFixture;
constexpr std::uint64_t MiB = 1'048'576;

AppSettings chunk_settings(std::uint32_t chunk_mb) {
  AppSettings s = default_settings();
  s.uploadChunkMb = chunk_mb;
  return s;
}

std::uint64_t range_start(const std::string& content_range) {
  return std::stoull(content_range.substr(6, content_range.find('-') - 6));
}

class ResumeTest : public ::testing::Test {
 protected:
  void SetUp() override { fx.make_engine(chunk_settings(8)); }

  // Starts the upload of a 20 MiB file whose first chunk stalls at the
  // server after 3 MiB + 1000 bytes (of which 3 MiB are kept).
  std::string start_stalled() {
    path = fx.write_file("movie.bin", kSize, 9);
    fx.uploads.stall_next_chunk_after(kKept + 1000);
    auto made = fx.upload({path.string()});
    EXPECT_TRUE(eventually([&] { return fx.uploads.stalled(); }));
    return made[0].id;
  }

  void expect_arrived(const TransferTask& done, std::uint64_t seed = 9) {
    ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
    ASSERT_TRUE(done.driveFileId);
    EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(kSize, seed));
  }

  static constexpr std::uint64_t kSize = 20 * MiB;
  static constexpr std::uint64_t kKept = 3 * MiB;
  UploadFixture fx;
  std::filesystem::path path;
};

TEST_F(ResumeTest, PauseThenResumeContinuesAtTheServersOffset) {
  const std::string id = start_stalled();
  ASSERT_TRUE(fx.engine->pause_transfer(id));
  TransferTask paused = fx.wait_done(id);
  EXPECT_EQ(paused.status, TransferStatus::Paused);
  EXPECT_TRUE(paused.resumableUri);
  fx.uploads.release();

  ASSERT_TRUE(fx.engine->resume_transfer(id));
  fx.engine->scheduler_pass();
  expect_arrived(fx.wait_done(id));

  auto sessions = fx.uploads.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const auto& s = sessions[0];
  EXPECT_EQ(s.status_queries, 1);
  ASSERT_GE(s.content_ranges.size(), 2u);
  EXPECT_EQ(range_start(s.content_ranges[1]), kKept);
  // Nothing Drive kept went out again: only the 1000 bytes the server read
  // past its last whole block before the stall were sent twice.
  EXPECT_EQ(s.resent_bytes, 0u);
  EXPECT_EQ(s.bytes_received, kSize + 1000);
  // No second duplicate check for a task with a stored session.
  EXPECT_EQ(fx.f.server.requests_to("/drive/v3/files").size(), 1u);
}

TEST_F(ResumeTest, KilledProcessResumesFromTheStoredSession) {
  const std::string id = start_stalled();
  const auto stored_before = fx.row_resumable_uri(id);
  ASSERT_TRUE(stored_before);
  // The process goes away mid-chunk; its row still says running and knows
  // nothing of what Drive holds.
  fx.reset_engine();
  fx.uploads.release();
  {
    auto guard = lock_db(fx.f.db).value();
    ASSERT_TRUE(guard.exec("UPDATE transfers SET status = 'running', transferred_bytes = 0"));
  }

  fx.make_engine(chunk_settings(8));
  EXPECT_EQ(fx.task(id).status, TransferStatus::Paused);
  ASSERT_TRUE(fx.engine->resume_transfer(id));
  fx.engine->scheduler_pass();
  TransferTask done = fx.wait_done(id);
  expect_arrived(done);

  auto sessions = fx.uploads.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(range_start(sessions[0].content_ranges[1]), kKept);
  EXPECT_EQ(sessions[0].resent_bytes, 0u);
  EXPECT_EQ(fx.row_resumable_uri(id), stored_before);
}

TEST_F(ResumeTest, ExpiredSessionStartsOver) {
  const std::string id = start_stalled();
  ASSERT_TRUE(fx.engine->pause_transfer(id));
  fx.wait_done(id);
  fx.uploads.release();
  const auto old_uri = fx.row_resumable_uri(id);
  fx.uploads.expire_sessions(410);

  ASSERT_TRUE(fx.engine->resume_transfer(id));
  fx.engine->scheduler_pass();
  expect_arrived(fx.wait_done(id));

  auto sessions = fx.uploads.sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].status_queries, 1);
  EXPECT_EQ(range_start(sessions[1].content_ranges[0]), 0u);
  EXPECT_EQ(sessions[1].bytes_received, kSize);
  EXPECT_NE(fx.row_resumable_uri(id), old_uri);
  EXPECT_NE(fx.row_resumable_uri(id)->find(sessions[1].id), std::string::npos);
}

TEST_F(ResumeTest, ChangedLocalFileOpensANewSession) {
  const std::string id = start_stalled();
  ASSERT_TRUE(fx.engine->pause_transfer(id));
  fx.wait_done(id);
  fx.uploads.release();
  // Same size, other bytes, a later modification time.
  fx.write_file("movie.bin", kSize, 77);
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(3));

  ASSERT_TRUE(fx.engine->resume_transfer(id));
  fx.engine->scheduler_pass();
  expect_arrived(fx.wait_done(id), 77);

  auto sessions = fx.uploads.sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].status_queries, 0);  // the old session was not even asked
  EXPECT_EQ(sessions[1].bytes_received, kSize);
}

TEST(SessionAnswerTest, ShortRangeIsFollowed) {
  UploadFixture fx;
  fx.make_engine(chunk_settings(8));
  const std::uint64_t size = 20 * MiB;
  const auto path = fx.write_file("f.bin", size, 4);
  fx.uploads.short_ack_next(MiB + 5);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 4));
  auto s = fx.uploads.sessions().at(0);
  ASSERT_GE(s.content_ranges.size(), 2u);
  EXPECT_EQ(range_start(s.content_ranges[1]), 8 * MiB - (MiB + 5));
  // Exactly the bytes Drive forgot went again.
  EXPECT_EQ(s.bytes_received, size + MiB + 5);
  EXPECT_EQ(s.resent_bytes, 0u);
}

TEST(SessionAnswerTest, MissingRangeRestartsAtZero) {
  UploadFixture fx;
  fx.make_engine(chunk_settings(8));
  const std::uint64_t size = 12 * MiB;
  const auto path = fx.write_file("f.bin", size, 4);
  fx.uploads.short_ack_next(8 * MiB);  // the first chunk is forgotten whole: no Range
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 4));
  auto s = fx.uploads.sessions().at(0);
  ASSERT_GE(s.content_ranges.size(), 2u);
  EXPECT_EQ(s.content_ranges[0], "bytes 0-8388607/12582912");
  EXPECT_EQ(range_start(s.content_ranges[1]), 0u);
}

TEST(SessionAnswerTest, StuckSessionFailsAfterThreeChunksWithoutProgress) {
  UploadFixture fx;
  fx.make_engine(chunk_settings(4));
  const auto path = fx.write_file("f.bin", 10 * MiB);
  fx.uploads.refuse_chunks(true);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  EXPECT_EQ(done.status, TransferStatus::Failed);
  EXPECT_EQ(done.errorMessage,
            fmt::format("Lỗi Google Drive API (500): Google Drive không nhận thêm dữ liệu của "
                        "upload {} tại 0/10485760 bytes",
                        done.id));
  auto s = fx.uploads.sessions().at(0);
  EXPECT_EQ(s.content_ranges.size(), 3u);
  for (const auto& r : s.content_ranges) EXPECT_EQ(range_start(r), 0u);
}

TEST(SessionAnswerTest, FinalAnswerComesFromTheStatusQuery) {
  UploadFixture fx;
  fx.make_engine(chunk_settings(4));
  const std::uint64_t size = 6 * MiB;
  const auto path = fx.write_file("f.bin", size, 2);
  fx.uploads.final_as_308(true);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  auto s = fx.uploads.sessions().at(0);
  EXPECT_EQ(s.status_queries, 1);
  EXPECT_EQ(done.driveFileId, s.file_id);
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 2));
}

TEST(SessionAnswerTest, DropInTheMiddleOfAChunkIsRetried) {
  UploadFixture fx;
  fx.make_engine(chunk_settings(8));
  const std::uint64_t size = 12 * MiB;
  const auto path = fx.write_file("f.bin", size, 6);
  fx.uploads.drop_next_chunk_after(5 * MiB + 17);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 6));
  auto s = fx.uploads.sessions().at(0);
  // The failed attempt is sent again whole; the server drops what it had.
  EXPECT_EQ(s.content_ranges.at(0), s.content_ranges.at(1));
  EXPECT_EQ(s.resent_bytes, 5 * MiB);
}

TEST(SessionAnswerTest, StoredSessionFoundCompleteCompletesWithoutSending) {
  UploadFixture fx;
  fx.make_engine(chunk_settings(4));
  const std::uint64_t size = 6 * MiB;
  const auto path = fx.write_file("f.bin", size, 2);
  fx.uploads.final_as_308(true);
  auto made = fx.upload({path.string()});
  const std::string id = made[0].id;
  TransferTask first = fx.wait_done(id);
  ASSERT_EQ(first.status, TransferStatus::Completed);
  // Another task holding the same session, which Drive has finished: its
  // status query gives the record, and nothing is sent.
  TransferTask copy = first;
  copy.id = "00000000-0000-4000-8000-000000000001";
  copy.status = TransferStatus::Queued;
  copy.driveFileId.reset();
  copy.transferredBytes = 0;
  ASSERT_TRUE(upsert_transfer(fx.f.db, copy));
  fx.engine->add_task(copy);
  fx.engine->scheduler_pass();
  TransferTask done = fx.wait_done(copy.id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.driveFileId, first.driveFileId);
  EXPECT_EQ(done.transferredBytes, size);
  auto s = fx.uploads.sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].status_queries, 2);
  EXPECT_EQ(s[0].content_ranges.size(), 2u);
}

}  // namespace upload_resume_test
}  // namespace tessavon
