// Cryptographically strong random bytes, and the random ids built on them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tessavon {

// Fills `out` from GnuTLS's key-grade generator, or from the kernel's
// getrandom(2) if GnuTLS refuses. An error only when both fail.
Status fill_random(std::span<std::uint8_t> out);
Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);

// A random (version 4) UUID, hyphenated lower case, 36 characters. The
// kernel's generator does not fail once the system has booted; if both
// sources ever fail the process stops rather than hand out a guessable id.
std::string uuid_v4();

}  // namespace tessavon
