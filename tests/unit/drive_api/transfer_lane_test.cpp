// Lanes, the client choice and the HTTP/3 to HTTP/2 fallback.
#include <gtest/gtest.h>

#include "drive_api/transfer_lane.hpp"
#include "http_client/http_error.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::LogCapture;
using testing::TempDir;

// Each test builds a fresh pool with default options in a temp data dir, so the lane counter and
// the http3_usable flag start anew.
class TransferLaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::PoolOptions options;
    options.data_dir = dir.path();
    auto pool = http::build_http_clients({}, options);
    ASSERT_TRUE(pool.has_value()) << pool.error().message;
    drive.clients = std::move(*pool);
    // An https base keeps HTTP/3 possible unless a test changes it.
    drive.api_base = "https://drive.test/drive/v3";
  }

  TempDir dir;
  DriveClient drive;
};

TEST_F(TransferLaneTest, LanesGoRoundAndWrap) {
  std::vector<std::uint64_t> lanes;
  // The lanes count 0 to 11 and then wrap, so twelve lanes exist here.
  for (int i = 0; i < 14; ++i) lanes.push_back(take_lane(drive.clients));
  EXPECT_EQ(lanes[0], 0u);
  EXPECT_EQ(lanes[3], 3u);
  EXPECT_EQ(lanes[11], 11u);
  EXPECT_EQ(lanes[12], 0u);
  EXPECT_EQ(lanes[13], 1u);
  // Copies of the pool share the counter.
  DriveClient copy = share_drive_client(drive);
  // Fourteen takes put the shared counter at 14, and 14 wraps to 2: the copy shares the counter
  // instead of holding its own.
  EXPECT_EQ(take_lane(copy.clients), 2u);
}

TEST_F(TransferLaneTest, ClientChoice) {
  struct Case {
    const char* name;
    bool switch_on;
    bool usable;
    std::string api_base;
    bool http3;
  };
  const std::vector<Case> cases = {
      {"all three hold", true, true, "https://drive.test/drive/v3", true},
      {"switch off", false, true, "https://drive.test/drive/v3", false},
      {"flag cleared", true, false, "https://drive.test/drive/v3", false},
      {"plain http base", true, true, "http://127.0.0.1:1/drive/v3", false},
      {"upper-case scheme", true, true, "HTTPS://drive.test/drive/v3", false},
      {"short base", true, true, "https:/", false},
  };
  for (const auto& c : cases) {
    drive.api_base = c.api_base;
    drive.clients.http3_usable->store(c.usable);
    LaneClient chosen = transfer_client(drive, 5, c.switch_on);
    EXPECT_EQ(chosen.http3, c.http3) << c.name;
    // Whichever protocol wins, the client is taken at index 5 of that protocol's array, which is
    // the lane passed in.
    EXPECT_EQ(chosen.client, c.http3 ? drive.clients.http3[5] : drive.clients.http2[5]) << c.name;
  }
}

TEST(ProtocolLabelTest, Labels) {
  EXPECT_EQ(protocol_label(http::Protocol::Http11), "H1.1");
  EXPECT_EQ(protocol_label(http::Protocol::Http2), "H2");
  EXPECT_EQ(protocol_label(http::Protocol::Http3), "H3/QUIC");
  // HTTP/1.0 and unknown protocols share the generic label.
  EXPECT_EQ(protocol_label(http::Protocol::Http10), "HTTP");
  EXPECT_EQ(protocol_label(http::Protocol::Unknown), "HTTP");
}

// Only the kind of the wrapped HttpError matters to these checks.
AppError http_error(HttpErrorKind kind) {
  return AppError::http(HttpError{kind, "failed", {"cause"}, 7});
}

TEST_F(TransferLaneTest, FallbackErrorKinds) {
  // Connect, timeout and request errors trigger the fallback. Body, decode and builder errors,
  // Drive API errors and a cancelled transfer do not.
  EXPECT_TRUE(is_h3_fallback_error(http_error(HttpErrorKind::Connect)));
  EXPECT_TRUE(is_h3_fallback_error(http_error(HttpErrorKind::Timeout)));
  EXPECT_TRUE(is_h3_fallback_error(http_error(HttpErrorKind::Request)));
  EXPECT_FALSE(is_h3_fallback_error(http_error(HttpErrorKind::Body)));
  EXPECT_FALSE(is_h3_fallback_error(http_error(HttpErrorKind::Decode)));
  EXPECT_FALSE(is_h3_fallback_error(http_error(HttpErrorKind::Builder)));
  EXPECT_FALSE(is_h3_fallback_error(AppError::drive_api(503, "x")));
  http::TransferOutcome stopped;
  stopped.cancelled = true;
  EXPECT_FALSE(is_h3_fallback_error(AppError::http(http::classify_transfer_error(stopped))));
}

TEST_F(TransferLaneTest, ConnectFailureOverHttp3FallsBackOnceOnTheSameLane) {
  LogCapture log;
  std::vector<std::pair<const http::HttpClient*, bool>> sends;
  // Records each attempt's client and protocol: HTTP/3 attempts fail to connect, and HTTP/2
  // attempts give 42.
  LaneSend<int> send = [&](const http::HttpClient& client, bool via_http3) -> Result<int> {
    sends.emplace_back(&client, via_http3);
    if (via_http3) return fail(http_error(HttpErrorKind::Connect));
    return 42;
  };
  // On lane 4 the first try goes to http3[4] and the retry to http2[4], so the lane does not
  // change.
  auto result = send_with_h3_fallback(drive, 4, true, send);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].first, drive.clients.http3[4].get());
  EXPECT_TRUE(sends[0].second);
  EXPECT_EQ(sends[1].first, drive.clients.http2[4].get());
  EXPECT_FALSE(sends[1].second);
  // The failure clears the shared flag, which makes later sends skip HTTP/3.
  EXPECT_FALSE(drive.clients.http3_usable->load());
  // Exactly one warning is logged, at warn level and under the drive_api target.
  auto warns = log.lines_with("HTTP/3 QUIC không khả dụng, tự động fallback sang HTTP/2: ");
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_NE(warns[0].find("warn"), std::string::npos);
  EXPECT_NE(warns[0].find("tessavon_lib::drive_api"), std::string::npos);

  // Every later send goes straight to HTTP/2.
  sends.clear();
  ASSERT_TRUE(send_with_h3_fallback(drive, 4, true, send).has_value());
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_FALSE(sends[0].second);
}

TEST_F(TransferLaneTest, NoSecondFallbackAndNoFallbackForOtherErrors) {
  int calls = 0;
  LaneSend<int> always_connect = [&](const http::HttpClient&, bool) -> Result<int> {
    ++calls;
    return fail(http_error(HttpErrorKind::Connect));
  };
  // A connect failure on the HTTP/2 retry is returned as is: two calls and no third.
  auto result = send_with_h3_fallback(drive, 0, true, always_connect);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(calls, 2);

  // The first half cleared the flag, so it is set again to allow another HTTP/3 try.
  drive.clients.http3_usable->store(true);
  calls = 0;
  LaneSend<int> body_error = [&](const http::HttpClient&, bool) -> Result<int> {
    ++calls;
    return fail(http_error(HttpErrorKind::Body));
  };
  result = send_with_h3_fallback(drive, 0, true, body_error);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().http_error()->kind, HttpErrorKind::Body);
  // A body error ends the call after one try and leaves the flag set.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(drive.clients.http3_usable->load());
}

TEST_F(TransferLaneTest, Http2SendsNeverTouchTheFlag) {
  drive.clients.http3_usable->store(true);
  int calls = 0;
  LaneSend<int> send = [&](const http::HttpClient&, bool via_http3) -> Result<int> {
    ++calls;
    EXPECT_FALSE(via_http3);
    return fail(http_error(HttpErrorKind::Connect));
  };
  // With the switch off, a connect error comes back after one HTTP/2 try and the flag stays set.
  EXPECT_FALSE(send_with_h3_fallback(drive, 0, false, send).has_value());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(drive.clients.http3_usable->load());
}

}  // namespace
}  // namespace tessavon
