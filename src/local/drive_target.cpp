/*
 * Checks an upload target by refusing the three special folder ids first and leaving every other
 * id to validate_drive_id.
 */
#include "local/drive_target.hpp"

#include <string>

#include "drive_api/drive_ids.hpp"
#include "drive_api/listing.hpp"

namespace tessavon {

Status validate_upload_target(std::string_view id) {
  if (id == kTrashFolderId || id == kSharedWithMeFolderId || id == kSharedDrivesFolderId)
    return fail(AppError::invalid_input("ID Google Drive không hợp lệ: " + std::string(id)));
  return validate_drive_id(id);
}

}  // namespace tessavon
