/*
 * Maps each wait reason to one of the engine's periods and caps a due time at now plus that
 * period.
 */
#include "engine/wait_bounds.hpp"

#include "engine/engine.hpp"

namespace tessavon {

std::optional<std::chrono::milliseconds> longest_wait(std::string_view reason) {
  if (reason == kWaitUploadCap) return TransferEngine::kUploadCapProbePeriod;
  if (reason == kWaitStorageFull) return TransferEngine::kStorageCheckPeriod;
  if (reason == kWaitDownloadQuota) return TransferEngine::kDownloadQuotaWait;
  return std::nullopt;
}

std::int64_t clamp_wait(std::string_view reason, std::int64_t until_ms, std::int64_t now_ms) {
  const auto longest = longest_wait(reason);
  if (!longest) return until_ms;
  const std::int64_t bound = now_ms + longest->count();
  // With now at 1,000 and a longest wait of 300, a due time of 5,000 becomes 1,300, while 1,200
  // stays.
  return until_ms > bound ? bound : until_ms;
}

}  // namespace tessavon
