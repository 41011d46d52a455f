// How the upload worker reads Google's limits: which of Drive's answers park
// an account's uploads, whose uploads they are, and whether a full Drive has
// room again.
#include "base/logging.hpp"
#include "drive_api/about.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_error.hpp"
#include "drive_api/metadata.hpp"
#include "engine/upload/upload_worker.hpp"

namespace tessavon {

std::optional<std::string_view> UploadWorker::limit_wait(const AppError& error) const {
  // Past the daily upload limit Drive answers with the per-user rate's
  // reason; it reaches here only after the request procedure's own waits.
  if (is_drive_limit(error, kReasonUserRateLimit) || is_drive_limit(error, kReasonRateLimit))
    return kWaitUploadCap;
  if (is_drive_limit(error, kReasonStorageQuota)) return kWaitStorageFull;
  if (needs_sign_in(error)) return kWaitSignIn;
  if (is_drive_limit(error, kReasonSharedDriveItemLimit)) return kWaitSharedDriveFull;
  return std::nullopt;
}

std::string UploadWorker::account(const DriveClient* drive) const {
  return drive ? active_account(*drive) : std::string();
}

std::shared_ptr<DriveClient> UploadWorker::drive_for(const std::shared_ptr<DriveClient>& drive,
                                                     const std::string& account) const {
  if (!drive) return drive;
  return std::make_shared<DriveClient>(bind_drive_client(*drive, account));
}

bool UploadWorker::has_room(const DriveClient* drive, std::uint64_t bytes) const {
  if (!drive) return true;
  auto about = get_drive_about(*drive);
  if (!about) {
    // Unknown counts as still full: the next check is a quarter of an hour
    // away, and the user can resume at once.
    log_warn("tessavon_lib::engine", "the quota check failed: {}", about.error().message());
    return false;
  }
  if (!about->storageLimit) return true;  // an unlimited Drive
  const std::uint64_t used = about->storageUsed.value_or(0);
  return used < *about->storageLimit && bytes <= *about->storageLimit - used;
}

std::optional<std::string> UploadWorker::shared_drive_of(const DriveClient* drive,
                                                         const std::string& folder_id) const {
  if (!drive) return std::nullopt;
  auto folder = get_drive_file(*drive, folder_id, std::nullopt);
  if (!folder) {
    // Parked under the folder's own id instead: only uploads into that
    // folder wait with it.
    log_warn("tessavon_lib::engine", "the shared drive of folder {} is not known: {}", folder_id,
             folder.error().message());
    return std::nullopt;
  }
  return folder->driveId;
}

}  // namespace tessavon
