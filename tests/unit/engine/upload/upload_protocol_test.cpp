// Uploads over HTTP/3 through Caddy, the fallback to HTTP/2 when QUIC cannot
// connect, and the switch to HTTP/2 after a slow HTTP/3 chunk.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/log_capture.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace upload_protocol_test {

using testing::Front;
using testing::LogCapture;
using testing::UploadFixture;
constexpr std::uint64_t MiB = 1'048'576;

AppSettings http3_settings(std::uint32_t chunk_mb = 32) {
  AppSettings s = default_settings();
  s.enableHttp3 = true;
  s.uploadChunkMb = chunk_mb;
  return s;
}

class UploadProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::CaddyFront::available()) GTEST_SKIP() << "caddy is not installed";
  }
};

TEST_F(UploadProtocolTest, Http3CarriesMultipartAndChunks) {
  UploadFixture fx(Front::CaddyH3);
  fx.make_engine(http3_settings());
  const auto small = fx.write_file("small.bin", 300 * 1024, 1);
  const auto large = fx.write_file("large.bin", 6 * MiB, 2);
  auto made = fx.upload({small.string(), large.string()});
  ASSERT_EQ(made[0].protocol, "H3/QUIC");  // the label it starts with
  for (std::size_t i = 0; i < made.size(); ++i) {
    TransferTask done = fx.wait_done(made[i].id);
    ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
    EXPECT_EQ(done.protocol, "H3/QUIC");
    EXPECT_EQ(fx.drive_md5(*done.driveFileId),
              UploadFixture::expected_md5(i == 0 ? 300 * 1024 : 6 * MiB, i + 1));
  }
  EXPECT_TRUE(fx.drive.clients.http3_usable->load());
}

TEST_F(UploadProtocolTest, ClosedUdpFallsBackToHttp2AndCompletes) {
  LogCapture log;
  UploadFixture fx(Front::CaddyNoH3);
  fx.make_engine(http3_settings());
  const auto path = fx.write_file("f.bin", 6 * MiB, 4);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.protocol, "H2");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(6 * MiB, 4));
  EXPECT_FALSE(fx.drive.clients.http3_usable->load());
  // One warning: the flag sends every later request straight to HTTP/2.
  auto warns =
      log.lines_with("HTTP/3 QUIC không khả dụng, tự động fallback sang HTTP/2: Lỗi mạng HTTP: ");
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_NE(warns[0].find("tessavon_lib::drive_api"), std::string::npos);
  // The session URI never reaches the log.
  const auto session = fx.uploads.sessions().at(0).id;
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(session), std::string::npos) << line;
}

TEST_F(UploadProtocolTest, SlowHttp3ChunkSwitchesTheRestToHttp2) {
  LogCapture log;
  UploadFixture fx(Front::CaddyH3);
  fx.make_engine(http3_settings(4));
  bool first = true;
  fx.uploads.on_chunk([&](const testing::ChunkSeen&) {
    if (first) fx.f.clock->advance(std::chrono::seconds(1));  // 4 MiB in 1 s
    first = false;
  });
  const auto path = fx.write_file("f.bin", 10 * MiB, 5);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(10 * MiB, 5));
  auto warns = log.lines_with(
      "HTTP/3 QUIC upload chậm (4.00 MiB/s), tự động chuyển các chunk tiếp theo sang HTTP/2");
  EXPECT_EQ(warns.size(), 1u);
  EXPECT_FALSE(fx.drive.clients.http3_usable->load());
  EXPECT_EQ(done.protocol, "H2");
  // The slow chunk itself was accepted over HTTP/3 and not sent again.
  std::vector<std::string> labels;
  for (const auto& p : fx.sink->payloads(kTransferUpdateEvent)) {
    auto j = nlohmann::json::parse(p);
    if (j["transferredBytes"] == 4 * MiB && j["status"] == "running")
      labels.push_back(j["protocol"]);
  }
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "H3/QUIC");
  EXPECT_EQ(fx.uploads.sessions().at(0).resent_bytes, 0u);
}

}  // namespace upload_protocol_test
}  // namespace tessavon
