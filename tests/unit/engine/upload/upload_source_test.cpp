// An upload is bound to the file it started with: a source rewritten in place
// during the upload fails the task instead of completing with a mix of two
// versions; bytes Drive holds that differ from the local file are caught by
// comparing Drive's MD5 with the MD5 of what was sent; and a session whose
// Range alternately moves on and falls back ends by the three-chunk rule.
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drive_api/drive_request.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "support/test_content.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
namespace {

using testing::eventually;
using testing::Fault;
using ::testing::HasSubstr;
using testing::UploadFixture;
constexpr std::uint64_t MiB = 1'048'576;

AppSettings fixed_chunks(std::uint32_t chunk_mb) {
  AppSettings s = default_settings();
  s.uploadChunkMb = chunk_mb;
  s.adaptiveChunking = false;
  s.skipDuplicatesMd5 = false;
  return s;
}

// Overwrites `length` bytes at `offset` in place (same inode, same size).
void overwrite_in_place(const std::filesystem::path& path, std::uint64_t offset,
                        std::uint64_t length, std::uint64_t seed) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  const std::string bytes = testing::test_content(seed, length);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(UploadSourceTest, FileRewrittenInPlaceDuringTheUploadFailsTheTask) {
  UploadFixture fx;
  fx.make_engine(fixed_chunks(4));
  const std::uint64_t size = 12 * MiB;
  const auto path = fx.write_file("report.bin", size, 4);
  bool rewritten = false;
  fx.uploads.on_chunk([&](const testing::ChunkSeen&) {
    if (rewritten) return;
    rewritten = true;
    // The editor saves in place while the first chunk is on its way.
    overwrite_in_place(path, 4 * MiB, 8 * MiB, 99);
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  });
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(done.status, TransferStatus::Failed);
  EXPECT_THAT(done.errorMessage.value_or(""), HasSubstr("Tệp nguồn đã thay đổi"));
  auto sessions = fx.uploads.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  // Nothing after the change went out, and Drive never got a whole file.
  EXPECT_EQ(sessions[0].content_ranges.size(), 1u);
  EXPECT_FALSE(sessions[0].completed);
}

TEST(UploadSourceTest, BytesDriveHoldsThatDifferFromTheFileFailTheMd5Check) {
  UploadFixture fx;
  fx.make_engine(fixed_chunks(4));
  const std::uint64_t size = 10 * MiB;
  const auto path = fx.write_file("movie.bin", size, 9);
  fx.uploads.stall_next_chunk_after(3 * MiB);
  auto made = fx.upload({path.string()});
  const std::string id = made[0].id;
  ASSERT_TRUE(eventually([&] { return fx.uploads.stalled(); }));
  ASSERT_TRUE(fx.engine->pause_transfer(id));
  ASSERT_EQ(fx.wait_done(id).status, TransferStatus::Paused);
  fx.uploads.release();

  // The first megabyte changes while the task is paused, and the old
  // modification time is put back: the stamp cannot see it, the digest can.
  const auto mtime = std::filesystem::last_write_time(path);
  overwrite_in_place(path, 0, MiB, 55);
  std::filesystem::last_write_time(path, mtime);

  ASSERT_TRUE(fx.engine->resume_transfer(id));
  fx.engine->scheduler_pass();
  TransferTask failed = fx.wait_done(id);
  EXPECT_EQ(failed.status, TransferStatus::Failed);
  EXPECT_THAT(failed.errorMessage.value_or(""),
              HasSubstr("Lỗi kiểm tra tệp: MD5 của tệp trên Google Drive không khớp với những "
                        "gì đã gửi"));
  EXPECT_FALSE(failed.resumableUri);  // a retry must not complete from that session

  // The retry uploads the file as it is now, in a new session.
  ASSERT_TRUE(fx.engine->resume_transfer(id));
  fx.engine->scheduler_pass();
  TransferTask done = fx.wait_done(id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  std::string expected = testing::test_content(9, size);
  expected.replace(0, MiB, testing::test_content(55, MiB));
  EXPECT_EQ(fx.drive_content(*done.driveFileId), expected);
  EXPECT_EQ(fx.uploads.sessions().size(), 2u);
}

TEST(UploadSourceTest, ALinkPlantedInPlaceOfTheSourceIsNotFollowed) {
  UploadFixture fx;
  fx.make_engine(fixed_chunks(4));
  const auto source = fx.write_file("notes.bin", 1000, 1);
  const auto secret = fx.write_file("secret.bin", 2000, 2);
  auto made = enqueue_upload_paths(*fx.engine, {source.string()}, "root");
  ASSERT_TRUE(made.has_value());
  // Between enqueueing and the job's start the file becomes a link.
  std::filesystem::remove(source);
  std::filesystem::create_symlink(secret, source);
  fx.engine->scheduler_pass();
  TransferTask done = fx.wait_done(made->at(0).id);
  EXPECT_EQ(done.status, TransferStatus::Failed);
  EXPECT_EQ(fx.uploads.multipart_count(), 0u);
}

TEST(UploadSourceTest, ADroppedLinkUploadsTheFileItNames) {
  UploadFixture fx;
  fx.make_engine(fixed_chunks(4));
  const auto real = fx.write_file("real.bin", 1000, 1);
  const auto link = fx.files.path() / "link.bin";
  std::filesystem::create_symlink(real, link);
  auto made = fx.upload({link.string()});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].localPath, std::filesystem::canonical(real).string());
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(1000, 1));
}

TEST(UploadSourceTest, RangeThatFallsBackAndMovesOnAgainEndsAfterThreeChunks) {
  UploadFixture fx;
  fx.make_engine(fixed_chunks(4));
  const std::uint64_t size = 10 * MiB;
  const auto path = fx.write_file("f.bin", size, 3);
  // Drive confirms 1 MiB, then only 512 KiB, then 1 MiB again, and so on.
  std::vector<Fault> faults;
  for (int i = 0; i < 40; ++i) {
    const std::uint64_t end = i % 2 == 0 ? MiB : MiB / 2;
    faults.push_back(Fault::respond(308, "", {{"Range", fmt::format("bytes=0-{}", end - 1)}}));
  }
  fx.f.server.script("PUT", "/upload/drive/v3/files", faults);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  EXPECT_EQ(done.status, TransferStatus::Failed);
  EXPECT_THAT(done.errorMessage.value_or(""), HasSubstr("không nhận thêm dữ liệu"));
  // One advance, then three chunks that reach no further than it did.
  EXPECT_EQ(fx.f.server.pending_faults("PUT", "/upload/drive/v3/files"), 36u);
}

TEST(UploadSourceTest, AChunkWhoseConnectionStallsTimesOutAndIsSentAgain) {
  UploadFixture fx;
  fx.drive.transfer_stall_window = std::chrono::seconds(1);
  fx.make_engine(fixed_chunks(8));
  const std::uint64_t size = 12 * MiB;
  const auto path = fx.write_file("f.bin", size, 7);
  // The server stops reading the first chunk; the chunk sent again after
  // the time-out lets it go.
  fx.uploads.stall_next_chunk_after(2 * MiB);
  fx.uploads.on_chunk([&](const testing::ChunkSeen&) {
    if (fx.uploads.stalled()) fx.uploads.release();
  });
  const auto started = std::chrono::steady_clock::now();
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 7));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// A server that takes a little of every chunk and then stalls: each chunk
// that the stall limit ends counts as no progress whatever it brought, so
// the task fails after a bounded number of requests.
TEST(UploadSourceTest, ADripThatStallsEveryChunkFailsAfterABoundedNumberOfRequests) {
  UploadFixture fx;
  fx.drive.transfer_stall_window = std::chrono::seconds(1);
  fx.make_engine(fixed_chunks(8));
  const auto path = fx.write_file("drip.bin", 12 * MiB, 3);
  // Every chunk PUT keeps 256 KiB of what it gets, then reads nothing more.
  fx.uploads.hold_chunks_after(300 * 1024);  // never released: a drip
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  EXPECT_EQ(done.status, TransferStatus::Failed);
  ASSERT_EQ(fx.uploads.sessions().size(), 1u);
  EXPECT_EQ(fx.uploads.sessions().at(0).content_ranges.size(), kDriveAttempts);
  EXPECT_LT(fx.uploads.sessions().at(0).stored, 512u * 1024);
}

}  // namespace
}  // namespace tessavon
