#include "engine/stats.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tessavon {

namespace {
nlohmann::ordered_json speed_value(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}
}  // namespace

nlohmann::ordered_json transfer_stats_json(const TransferStats& stats) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["totalUploadBps"] = speed_value(stats.totalUploadBps);
  j["totalDownloadBps"] = speed_value(stats.totalDownloadBps);
  j["activeUploads"] = stats.activeUploads;
  j["activeDownloads"] = stats.activeDownloads;
  j["queuedCount"] = stats.queuedCount;
  j["http3Enabled"] = stats.http3Enabled;
  j["timestampMs"] = stats.timestampMs;
  return j;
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
