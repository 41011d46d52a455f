// Find-or-create of a named folder directly inside a parent folder.
#pragma once

#include <stop_token>
#include <string_view>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_file.hpp"

namespace tessavon {

inline constexpr std::string_view kEmptyFolderNameText = "Tên thư mục không được để trống.";
inline constexpr std::string_view kFolderItemFields =
    "files(id,name,mimeType,size,modifiedTime,md5Checksum,sha256Checksum,thumbnailLink,parents)";

// The folder named `name` (trimmed of white space) in `parent_id`, created
// when Drive holds no folder of that name there (files of that name and
// trashed folders do not count; of several folders the first listed is
// taken). Calls for the same
// parent and name are serialised within the process, and a creation is sent
// again only after a fresh look-up when its earlier attempt may have reached
// Drive, so concurrent or retried calls leave one folder. The folder cache is
// neither read nor changed.
Result<DriveFile> ensure_drive_folder(const DriveClient& client, std::string_view name,
                                      std::string_view parent_id, std::stop_token stop = {});

}  // namespace tessavon
