// Changes to Drive items that answer once Drive has accepted them: a new
// name, another parent folder, out of the trash, and the trash emptied.
// Every request goes through send_with_retry on the metadata client.
#pragma once

#include <stop_token>
#include <string_view>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "drive_api/drive_file.hpp"

namespace tessavon {

inline constexpr std::string_view kEmptyNewNameText = "Tên mới không được để trống.";
// The fields of an item answered after a change: the row it makes is the
// one a listing makes (a renamed shortcut keeps its target, a moved item
// what the user may do with it).
inline constexpr std::string_view kFileFieldsMask = TESSAVON_DRIVE_FILE_FIELDS;

// The three take the item id as the command received it and check it here,
// once (checked_item_id), before anything is sent.
//
// PATCH {"name": new name trimmed of Unicode white space}. A blank name
// fails before anything is sent.
Result<DriveFile> rename_drive_item(const DriveClient& client, std::string_view file_id,
                                    std::string_view new_name, std::stop_token stop = {});

// Reads the item's parents, then PATCHes addParents=target with every
// current parent other than the target in removeParents (left out when there
// is none). Keeping the target out of removeParents matters: Drive applies
// both lists, and an item already in the target would otherwise lose it.
Result<DriveFile> move_drive_item(const DriveClient& client, std::string_view file_id,
                                  std::string_view target_parent_id, std::stop_token stop = {});

// PATCH {"trashed": false}; the answer's body is not read.
Status restore_drive_item(const DriveClient& client, std::string_view file_id,
                          std::stop_token stop = {});

// DELETE {api}/files/trash: everything in the trash is gone for good.
Status empty_trash(const DriveClient& client, std::stop_token stop = {});

}  // namespace tessavon
