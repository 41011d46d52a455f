#include "engine/stats.hpp"

#include <fmt/format.h>

#include "base/json_write.hpp"

namespace tessavon {

std::string transfer_stats_json(const TransferStats& stats) {
  // The writer turns a speed that is not finite into null.
  JsonWriter w;
  w.begin_object();
  w.field("totalUploadBps", stats.totalUploadBps);
  w.field("totalDownloadBps", stats.totalDownloadBps);
  w.field("activeUploads", stats.activeUploads);
  w.field("activeDownloads", stats.activeDownloads);
  w.field("queuedCount", stats.queuedCount);
  w.field("http3Enabled", stats.http3Enabled);
  w.field("timestampMs", stats.timestampMs);
  w.end_object();
  return w.take();
}

std::string speed_text(double x) {
  if (x < 1024) return fmt::format("{:.0f} B/s", x);
  if (x < 1048576) return fmt::format("{:.1f} KB/s", x / 1024);
  // A value that is not a number lands here too.
  return fmt::format("{:.1f} MB/s", x / 1048576);
}

std::string busy_tooltip(const TransferStats& stats) {
  return fmt::format("Tessavon — ↑ {} • ↓ {} ({} đang chạy)", speed_text(stats.totalUploadBps),
                     speed_text(stats.totalDownloadBps),
                     stats.activeUploads + stats.activeDownloads);
}

}  // namespace tessavon
