// What lies in one place on Drive: a folder's children, the shared drives,
// the trash, the items shared with the user, or the results of a search by
// name; paged through files.list or drives.list up to a per-place page cap.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_file.hpp"

namespace tessavon {

inline constexpr std::string_view kSharedDrivesFolderId = "shared-drives";
inline constexpr std::string_view kTrashFolderId = "trash";
inline constexpr std::string_view kSharedWithMeFolderId = "shared-with-me";

inline constexpr std::string_view kFileListFields =
    "nextPageToken,files(" TESSAVON_DRIVE_FILE_FIELDS ")";
inline constexpr std::string_view kSharedDriveListFields =
    "nextPageToken,drives(id,name,createdTime)";

// Page caps: a search, the trash and the shared-with-me list stop after 3
// pages of 200, a folder after 20 pages of 500, the shared drives after 20
// pages of 100. Every listing also ends at a page token given twice.
inline constexpr unsigned kSearchPageCap = 3;
inline constexpr unsigned kFolderPageCap = 20;
inline constexpr unsigned kSharedDrivePageCap = 20;

// Told after every page read: pages so far and items so far. A long folder
// takes seconds; the page shows how far it got instead of the old folder.
using ListingProgress = std::function<void(unsigned pages, std::size_t items)>;

// A search text that is not blank after trimming searches by name (the folder
// id then plays no part); otherwise "shared-drives", "trash",
// "shared-with-me" or a folder id ("root" included), which must pass
// validate_drive_id. Items come in Drive's order, nothing sorted or merged.
// With `drive_id` (a shared drive's id) a folder or a search is asked of
// that drive alone (corpora=drive, driveId); the shared drives listed carry
// their own id as driveId.
// A failing page fails the whole call (earlier pages are dropped). A listing
// cut off by its page cap logs a warning.
Result<std::vector<DriveFile>> list_drive_items(const DriveClient& client,
                                                std::string_view folder_id,
                                                std::optional<std::string_view> search_text,
                                                std::stop_token stop = {},
                                                const ListingProgress& on_page = {},
                                                std::optional<std::string_view> drive_id = {});

// Every child of a folder that is not in the trash, in Drive's order: all
// pages, ending only where Drive gives no further page token. A page token
// given twice fails the call (the rest could never be listed), as a failing
// page does. For the sync and folder downloads, which must not take a cut
// listing for the folder. `on_page` is told the items of the pages read so
// far, so a caller can say how far a failed listing got.
Result<std::vector<DriveFile>> list_whole_folder(const DriveClient& client,
                                                 std::string_view folder_id,
                                                 std::stop_token stop = {},
                                                 const ListingProgress& on_page = {});

// The files (folders left out) named exactly `name` directly in `folder_id`
// and not in the trash, asked of Drive by name: found however many items the
// folder holds. Every page, as list_whole_folder.
Result<std::vector<DriveFile>> find_named_files(const DriveClient& client,
                                                std::string_view folder_id, std::string_view name,
                                                std::stop_token stop = {});

}  // namespace tessavon
