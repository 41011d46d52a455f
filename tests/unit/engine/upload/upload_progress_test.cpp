// Upload progress counts the bytes the server took, never those merely handed
// to the socket: a chunk the server holds does not read as sent.
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_content.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
namespace upload_progress_test {

using namespace std::chrono_literals;
using testing::eventually;
using testing::UploadFixture;
constexpr std::uint64_t MiB = 1'048'576;

// The most any "transfer:update" of the task said was transferred.
std::uint64_t most_shown(UploadFixture& fx, const std::string& id) {
  std::uint64_t most = 0;
  for (const auto& payload : fx.sink->payloads(kTransferUpdateEvent)) {
    const auto j = nlohmann::json::parse(payload);
    if (j["id"] == id) most = std::max(most, j["transferredBytes"].get<std::uint64_t>());
  }
  return most;
}

TEST(UploadProgressTest, AHeldChunkNeverShowsMoreThanTheServerTook) {
  UploadFixture fx;
  AppSettings settings = default_settings();
  settings.uploadChunkMb = 64;  // the whole file in one chunk
  settings.adaptiveChunking = false;
  settings.skipDuplicatesMd5 = false;
  fx.make_engine(settings);
  // More than the kernels' buffers on both sides take while the server
  // reads nothing: the client's socket holds bytes the server never got.
  constexpr std::uint64_t kSize = 48 * MiB;
  constexpr std::uint64_t kHold = 2 * MiB;
  const auto path = fx.write_file("held.bin", kSize, 3);
  fx.uploads.hold_chunks_after(kHold);
  const std::string id = fx.upload({path.string()}).at(0).id;

  // The clock moves on as the test looks, so the reporter's spacing lets
  // every new count through.
  ASSERT_TRUE(eventually([&] {
    fx.f.clock->advance(200ms);
    return fx.uploads.stalled() && fx.task(id).transferredBytes >= kHold;
  }));
  const std::uint64_t shown = fx.task(id).transferredBytes;
  const std::uint64_t most = most_shown(fx, id);
  // Taken after the progress was read: the server's count only grows.
  const std::uint64_t taken = fx.uploads.held_bytes_acknowledged();
  EXPECT_LE(shown, taken);
  EXPECT_LE(most, taken);
  EXPECT_LT(most, kSize) << "a held upload read as all sent";

  // Let go, the upload goes on from what Drive kept and ends whole.
  fx.uploads.release();
  const TransferTask done = fx.wait_done(id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.transferredBytes, kSize);
  EXPECT_EQ(fx.drive_content(*done.driveFileId), testing::test_content(3, kSize));
}

// A process killed in the middle of a long chunk starts again from its row:
// the row follows what the server took, not only the chunks it answered.
TEST(UploadProgressTest, TheRowKeepsWhatTheServerTookWithinAChunk) {
  UploadFixture fx;
  AppSettings settings = default_settings();
  settings.uploadChunkMb = 8;
  settings.adaptiveChunking = false;
  settings.skipDuplicatesMd5 = false;
  fx.make_engine(settings);
  constexpr std::uint64_t kSize = 6 * MiB;
  const auto path = fx.write_file("long.bin", kSize, 4);
  fx.uploads.hold_chunks_after(2 * MiB);
  const std::string id = fx.upload({path.string()}).at(0).id;

  ASSERT_TRUE(eventually([&] {
    fx.f.clock->advance(300ms);
    return fx.uploads.stalled() && fx.row_transferred_bytes(id) >= 2 * MiB;
  })) << fx.row_transferred_bytes(id);
  EXPECT_LE(fx.row_transferred_bytes(id), fx.uploads.held_bytes_acknowledged());
  fx.uploads.release();
  EXPECT_EQ(fx.wait_done(id).status, TransferStatus::Completed);
}

}  // namespace upload_progress_test
}  // namespace tessavon
