// The settings commands' engine side: the live settings are read under the
// read lock; update_settings is their only writer at run time.

#include <fmt/format.h>

#include "engine/engine.hpp"

namespace tessavon {

Result<AppSettings> TransferEngine::update_settings(const AppSettings& requested) {
  // One call at a time from the store to the wake-up: two concurrent calls
  // could otherwise store one value and leave the engine running the other.
  // A relative folder would resolve against whatever folder the engine
  // happened to start in, which nobody chose; empty stays "not chosen".
  if (!requested.downloadDir.empty() && !requested.downloadDir.starts_with('/'))
    return fail(AppError::invalid_input(
        fmt::format("Thư mục tải về phải là đường dẫn tuyệt đối (bắt đầu bằng /), không phải {}.",
                    requested.downloadDir)));
  std::lock_guard serial(update_settings_mutex_);
  AppSettings next = normalize_settings(requested);
  // Stored first; when that fails nothing is applied.
  TV_CHECK(kv_put(db_, kAppSettingsKey, settings_json(next)));

  throttle_->set_limit_mbps(next.speedLimitMbps);
  {
    // Running jobs keep their permits of the old semaphores and return them
    // there; only starts from now on draw on the new ones.
    auto uploads = Slots::create(next.maxConcurrentUploads);
    auto downloads = Slots::create(next.maxConcurrentDownloads);
    std::unique_lock lock(slots_mutex_);
    upload_slots_ = std::move(uploads);
    download_slots_ = std::move(downloads);
  }
  // Switching HTTP/3 on re-arms it even after a fallback cleared the flag;
  // switching it off leaves the flag alone.
  if (next.enableHttp3 && rearm_http3_) rearm_http3_();
  {
    std::unique_lock lock(settings_mutex_);
    settings_ = next;
  }
  wake();
  return next;
}

}  // namespace tessavon
