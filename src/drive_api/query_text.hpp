// Text placed between single quotes in a Drive query ("name contains '...'",
// "'...' in parents").
#pragma once

#include <string>
#include <string_view>

namespace tessavon {

// Doubles every backslash, then puts a backslash before every single quote
// (the backslashes added for quotes are not doubled again). Nothing else
// changes.
std::string escape_query_text(std::string_view text);

}  // namespace tessavon
