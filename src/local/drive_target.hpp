// The Drive folder a local command sends files into, checked before any
// work starts.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace tessavon {

// A Drive folder id that can receive uploads: "root" or an id of the Drive
// id alphabet (1 to 128 bytes). The other special places ("trash",
// "shared-with-me", "shared-drives") hold no uploads and are refused like
// any malformed id, with InvalidInput "ID Google Drive không hợp lệ: {id}".
Status validate_upload_target(std::string_view id);

}  // namespace tessavon
