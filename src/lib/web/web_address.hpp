// The listener's address and base path as the daemon's options give them:
// parsed and checked before anything listens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace tessavon {

// Whether an address is a loopback one (127.0.0.0/8, ::1): only those are
// safe without TLS.
bool is_loopback_address(const std::string& address);

// "ADDRESS:PORT" ("127.0.0.1:8080", "[::1]:8080", "0.0.0.0:8080").
Result<std::pair<std::string, std::uint16_t>> parse_listen_address(std::string_view text);

// A base path as the listener keeps it: "/" and segments of letters,
// digits, '-', '_', '.' and '~' (no "." or ".." segment, no empty one), its
// trailing slash dropped; "/" alone is the root (""). Anything else is an
// error.
Result<std::string> parse_base_path(std::string_view text);

}  // namespace tessavon
