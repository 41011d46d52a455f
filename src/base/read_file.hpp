// The whole content of a file in memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace tessavon {

// Reads the file from start to end with plain read(2) calls; Io with the
// system's error when it cannot be opened or read. `size_hint` reserves room
// up front when the caller already knows the size.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t size_hint = 0);

}  // namespace tessavon
