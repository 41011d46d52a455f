// Files that hold secrets: never readable by others, never half-written.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace tessavon {

// Writes `content` to `path` with mode 0600: the missing folders are created
// (0700), the text goes to a temporary file in the same folder, which is
// fsynced and renamed over `path`; the folder is then fsynced so the rename
// survives a crash. A failure leaves any earlier file untouched and no
// temporary file behind. Errors are Io.
Status write_private_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tessavon
