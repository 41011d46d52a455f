// The totals the statistics ticker reports, and the tray tooltip texts.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "base/json_record.hpp"

namespace tessavon {

struct TransferStats {
  double totalUploadBps = 0;
  double totalDownloadBps = 0;
  std::uint64_t activeUploads = 0;
  std::uint64_t activeDownloads = 0;
  std::uint64_t queuedCount = 0;
  bool http3Enabled = false;
  std::int64_t timestampMs = 0;
  // Paused tasks, whoever paused them: they are neither running nor waiting
  // but still to be done.
  std::uint64_t pausedCount = 0;

  bool busy() const { return activeUploads != 0 || activeDownloads != 0 || queuedCount != 0; }
};

// Whether two reports say the same, whenever they were taken.
inline bool same_totals(const TransferStats& a, const TransferStats& b) {
  return a.totalUploadBps == b.totalUploadBps && a.totalDownloadBps == b.totalDownloadBps &&
         a.activeUploads == b.activeUploads && a.activeDownloads == b.activeDownloads &&
         a.queuedCount == b.queuedCount && a.pausedCount == b.pausedCount &&
         a.http3Enabled == b.http3Enabled;
}

// The payload of "transfer:stats" and "transfer:queue_finished", keys in
// declaration order; a speed that is not finite is written as null.
std::string transfer_stats_json(const TransferStats& stats);
const json::Record<TransferStats>& json_record(std::type_identity<TransferStats>);

// "512 B/s", "1.5 KB/s", "2.0 MB/s".
std::string speed_text(double bytes_per_second);

inline constexpr const char* kIdleTooltip = "Tessavon — Sẵn sàng";
// "Tessavon — ↑ {up} • ↓ {down} ({active} đang chạy)".
std::string busy_tooltip(const TransferStats& stats);

}  // namespace tessavon
