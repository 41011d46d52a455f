// Checks of Drive ids before they go into a request URL or a query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tessavon {

// An id a Drive operation is about to send: 1 to 128 bytes of ASCII letters,
// digits, "-" and "_", nothing trimmed. The special folder ids "root",
// "trash", "shared-drives" and "shared-with-me" pass like any other.
Status validate_drive_id(std::string_view id);

// The special folder ids that name a place, not an item: "root", "trash",
// "shared-with-me" and "shared-drives".
bool is_special_folder_id(std::string_view id);

// An id of one item to change (trash, delete, restore, move, rename): a
// special folder id is refused with the text of validate_drive_id, since
// Drive would apply the change to the whole place ("trash" empties the
// trash, "root" is My Drive itself).
Status validate_item_id(std::string_view id);

// An item id as a command received it, checked once, where the request that
// changes the item is built: validate_file_id's trim and rules, then
// validate_item_id's. Answers the trimmed id.
Result<std::string> checked_item_id(std::string_view id);

// The same without refusing the special folder ids: validate_file_id's trim
// and rules, then validate_drive_id's length bound.
Result<std::string> checked_file_id(std::string_view id);

// A file-id argument from the interface: trimmed of Unicode white space, then
// non-empty and of the id alphabet, any length. Answers the trimmed id.
Result<std::string> validate_file_id(std::string_view id);

}  // namespace tessavon
