/*
 * Checks the text forms of transfer statistics: the speed string, the tray tooltip while transfers
 * run, and the JSON payload sent to the page. The case table pins the unit boundaries. 1023.6 B/s
 * is still below 1024, so it stays in bytes and is rounded to "1024 B/s". 1024 switches to KB/s
 * with one decimal, and 1048575 stays in KB/s as "1024.0".
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/stats.hpp"

namespace tessavon {
namespace {

TEST(StatsFormatTest, SpeedTexts) {
  struct Case {
    double bps;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B/s"},
      {1023.6, "1024 B/s"},
      {1024, "1.0 KB/s"},
      {1536, "1.5 KB/s"},
      {1048575, "1024.0 KB/s"},
      {1048576, "1.0 MB/s"},
      {52428800, "50.0 MB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(speed_text(c.bps), c.text) << c.bps;
  // For a NaN speed only the unit is pinned, not its digits.
  EXPECT_NE(speed_text(std::nan("")).find("MB/s"), std::string::npos);
}

TEST(StatsFormatTest, BusyTooltipCountsActiveNotQueued) {
  TransferStats s;
  s.totalUploadBps = 2048;
  s.totalDownloadBps = 3 * 1048576.0;
  s.activeUploads = 1;
  s.activeDownloads = 2;
  s.queuedCount = 7;
  // The count in parentheses is activeUploads plus activeDownloads, 1 + 2 = 3; the seven queued
  // tasks do not add to it.
  EXPECT_EQ(busy_tooltip(s), "Tessavon — ↑ 2.0 KB/s • ↓ 3.0 MB/s (3 đang chạy)");
  EXPECT_EQ(busy_tooltip(TransferStats{.queuedCount = 3}),
            "Tessavon — ↑ 0 B/s • ↓ 0 B/s (0 đang chạy)");
  EXPECT_STREQ(kIdleTooltip, "Tessavon — Sẵn sàng");
}

TEST(StatsFormatTest, PayloadKeysInOrder) {
  // Aggregate order is upload, download, active uploads, active downloads, queued, HTTP/3,
  // timestamp; pausedCount is left at 0 yet still written last.
  TransferStats s{1.5, 0, 1, 0, 2, true, 1700000000123};
  EXPECT_EQ(transfer_stats_json(s),
            R"({"totalUploadBps":1.5,"totalDownloadBps":0.0,"activeUploads":1,)"
            R"("activeDownloads":0,"queuedCount":2,"http3Enabled":true,)"
            R"("timestampMs":1700000000123,"pausedCount":0})");
  s.totalUploadBps = std::numeric_limits<double>::infinity();
  // A non-finite speed is written as JSON null; only the payload's start is compared.
  EXPECT_EQ(transfer_stats_json(s).rfind(R"({"totalUploadBps":null,)", 0), 0u);
}

}  // namespace
}  // namespace tessavon
