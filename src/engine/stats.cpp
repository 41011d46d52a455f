/*
 * Describes TransferStats for the JSON writer and formats speeds for the tray tooltip; pausedCount
 * is the one field marked defaulted rather than required.
 */
#include "engine/stats.hpp"

#include <fmt/format.h>

namespace tessavon {

// Built once on first use as a function-local static and shared by every later call.
const json::Record<TransferStats>& json_record(std::type_identity<TransferStats>) {
  static const auto record = json::Record<TransferStats>("TransferStats")
                                 .required("totalUploadBps", &TransferStats::totalUploadBps)
                                 .required("totalDownloadBps", &TransferStats::totalDownloadBps)
                                 .required("activeUploads", &TransferStats::activeUploads)
                                 .required("activeDownloads", &TransferStats::activeDownloads)
                                 .required("queuedCount", &TransferStats::queuedCount)
                                 .required("http3Enabled", &TransferStats::http3Enabled)
                                 .required("timestampMs", &TransferStats::timestampMs)
                                 .defaulted("pausedCount", &TransferStats::pausedCount);
  return record;
}

std::string transfer_stats_json(const TransferStats& stats) {
  return json::write_json(stats);
}

std::string speed_text(double x) {
  if (x < 1024) return fmt::format("{:.0f} B/s", x);
  if (x < 1048576) return fmt::format("{:.1f} KB/s", x / 1024);
  // A value that is not a number lands here too.
  return fmt::format("{:.1f} MB/s", x / 1048576);
}

// The running count adds both directions' active tasks; queued tasks are not counted.
std::string busy_tooltip(const TransferStats& stats) {
  return fmt::format("Tessavon — ↑ {} • ↓ {} ({} đang chạy)", speed_text(stats.totalUploadBps),
                     speed_text(stats.totalDownloadBps),
                     stats.activeUploads + stats.activeDownloads);
}

}  // namespace tessavon
