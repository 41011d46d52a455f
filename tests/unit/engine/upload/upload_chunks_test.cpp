// The chunk loop on injected time: chunk sizes follow the chunk durations,
// and the speed limit holds across a large upload.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/upload_fixture.hpp"

namespace tessavon {
namespace {

using testing::UploadFixture;
constexpr std::uint64_t MiB = 1'048'576;

// chunkSizeBytes as written after each chunk: the last "transfer:update"
// whose transferredBytes is that chunk's end (progress events of the body
// may reach the same figure earlier, with the size before the change).
std::vector<std::uint64_t> chunk_sizes_after_chunks(testing::RecordingSink& sink,
                                                    const std::vector<std::uint64_t>& ends) {
  std::vector<std::uint64_t> out(ends.size(), 0);
  for (const auto& payload : sink.payloads(kTransferUpdateEvent)) {
    auto j = nlohmann::json::parse(payload);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      if (j["transferredBytes"] == ends[i] && j["status"] == "running")
        out[i] = j["chunkSizeBytes"].get<std::uint64_t>();
    }
  }
  return out;
}

TEST(ChunkLoopTest, ChunkSizeFollowsInjectedDurations) {
  UploadFixture fx;
  AppSettings settings = default_settings();
  settings.uploadChunkMb = 8;
  fx.make_engine(settings);
  // Each chunk "takes" the next of these durations on the injected clock.
  const std::vector<double> seconds = {20.0, 1.0, 10.0, 18.0, 3.0};
  std::size_t chunk = 0;
  fx.uploads.on_chunk([&](const testing::ChunkSeen&) {
    const double s = chunk < seconds.size() ? seconds[chunk] : 0.0;
    ++chunk;
    fx.f.clock->advance(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s)));
  });
  const std::uint64_t size = 40 * MiB;
  const auto path = fx.write_file("f.bin", size, 8);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 8));

  // 8 MiB slow (20 s) -> 4; 4 MiB fast -> 8; 10 s keeps 8; exactly 18 s
  // keeps 8; 3 s doubles to 16 for a last chunk of what is left.
  EXPECT_EQ(fx.uploads.sessions().at(0).content_ranges,
            (std::vector<std::string>{
                "bytes 0-8388607/41943040", "bytes 8388608-12582911/41943040",
                "bytes 12582912-20971519/41943040", "bytes 20971520-29360127/41943040",
                "bytes 29360128-37748735/41943040", "bytes 37748736-41943039/41943040"}));
  EXPECT_EQ(chunk_sizes_after_chunks(*fx.sink, {8 * MiB, 12 * MiB, 20 * MiB, 28 * MiB, 36 * MiB}),
            (std::vector<std::uint64_t>{4 * MiB, 8 * MiB, 8 * MiB, 8 * MiB, 16 * MiB}));
  EXPECT_EQ(done.chunkSizeBytes, 32 * MiB);
}

TEST(ChunkLoopTest, AdaptiveOffKeepsTheFirstSize) {
  UploadFixture fx;
  AppSettings settings = default_settings();
  settings.uploadChunkMb = 5;
  settings.adaptiveChunking = false;
  fx.make_engine(settings);
  const auto path = fx.write_file("f.bin", 12 * MiB, 1);
  auto made = fx.upload({path.string()});
  ASSERT_EQ(fx.wait_done(made[0].id).status, TransferStatus::Completed);
  EXPECT_EQ(fx.uploads.sessions().at(0).content_ranges,
            (std::vector<std::string>{"bytes 0-5242879/12582912", "bytes 5242880-10485759/12582912",
                                      "bytes 10485760-12582911/12582912"}));
}

// 100 MiB under a 20 MiB/s limit, on the injected clock: time moves only by
// the limiter's own waits, so the clock measures exactly what the limit cost.
TEST(ChunkLoopTest, SpeedLimitHoldsOverALargeUpload) {
  UploadFixture fx;
  AppSettings settings = default_settings();
  settings.speedLimitMbps = 20;
  fx.make_engine(settings);
  const std::uint64_t size = 100 * MiB;
  const auto path = fx.write_file("f.bin", size, 3);
  const auto start = fx.f.clock->now();
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 3));

  const double elapsed = std::chrono::duration<double>(fx.f.clock->now() - start).count();
  const double limit = 20.0 * MiB;
  // The bucket starts full (one second of the limit), so the bytes after it
  // are what the waits paid for; together with that second the whole upload
  // averages the limit.
  const double steady = static_cast<double>(size - 20 * MiB) / elapsed;
  const double whole = static_cast<double>(size) / (elapsed + 1.0);
  RecordProperty("steady_mib_per_s", std::to_string(steady / MiB));
  RecordProperty("elapsed_s", std::to_string(elapsed));
  EXPECT_NEAR(steady, limit, 0.1 * limit);
  EXPECT_NEAR(whole, limit, 0.1 * limit);
  for (auto sleep : fx.f.clock->sleeps()) EXPECT_LE(sleep, std::chrono::milliseconds(250));
  // The chunks follow the durations the limit gives them: 32 MiB in 0.6 s
  // and 64 MiB in 3.2 s are fast, so each next chunk doubles.
  EXPECT_EQ(
      fx.uploads.sessions().at(0).content_ranges,
      (std::vector<std::string>{"bytes 0-33554431/104857600", "bytes 33554432-100663295/104857600",
                                "bytes 100663296-104857599/104857600"}));
  EXPECT_EQ(chunk_sizes_after_chunks(*fx.sink, {32 * MiB, 96 * MiB}),
            (std::vector<std::uint64_t>{64 * MiB, 128 * MiB}));
  EXPECT_EQ(done.chunkSizeBytes, 256 * MiB);
}

}  // namespace
}  // namespace tessavon
