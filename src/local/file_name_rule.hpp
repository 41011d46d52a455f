// The one rule for names the user types for local things: a new local folder
// and a ZIP archive. Callers trim the name first.
#pragma once

#include <string_view>

namespace tessavon {

// True when the name must be refused: empty, ending in "." (so also "." and
// ".."), holding a control character (below U+0020 or U+007F..U+009F) or one
// of " * / : < > ? \ |. Length, reserved device names and leading dots are
// not looked at.
bool is_invalid_file_name(std::string_view name);

}  // namespace tessavon
