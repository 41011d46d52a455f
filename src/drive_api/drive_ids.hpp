// Checks of Drive ids before they go into a request URL or a query.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tessavon {

// An id a Drive operation is about to send: 1 to 128 bytes of ASCII letters,
// digits, "-" and "_", nothing trimmed. The special folder ids "root",
// "trash", "shared-drives" and "shared-with-me" pass like any other.
Status validate_drive_id(std::string_view id);

// A file-id argument from the interface: trimmed of Unicode white space, then
// non-empty and of the id alphabet, any length. Answers the trimmed id.
Result<std::string> validate_file_id(std::string_view id);

}  // namespace tessavon
