// Where a Drive folder is, as a person reads it: the names from the top of
// its drive down to it, "Drive của tôi/Công việc/Sao lưu", or the shared
// drive's name first. Two folders of one name are told apart by it.
#pragma once

#include <string>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_file.hpp"

namespace tessavon {

// How many folders up the path is followed; a deeper folder's path starts
// with "…/".
inline constexpr int kMaxDrivePathDepth = 32;

// One request per folder above `folder`. A parent that cannot be read (not
// shared with the user) ends the path there with "…/".
Result<std::string> drive_folder_path(const DriveClient& drive, const DriveFile& folder);

}  // namespace tessavon
