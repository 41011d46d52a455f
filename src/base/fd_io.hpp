// Whole reads and writes on a file descriptor: short transfers go on and an
// interrupted call (EINTR) is retried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace tessavon {

// Writes every byte; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// Reads from `offset` until the buffer is full or the file ends; answers how
// many bytes were read.
Result<std::size_t> read_fully_at(int fd, std::span<std::byte> buffer, std::uint64_t offset);

}  // namespace tessavon
