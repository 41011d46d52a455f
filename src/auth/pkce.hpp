// The random values of one sign-in: the PKCE code verifier and its S256
// challenge (RFC 7636), and the state that ties the callback to the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tessavon {

// `count` bytes from the strong generator in URL-safe Base64 without "="
// padding: 48 bytes give 64 characters, 24 bytes give 32.
Result<std::string> make_random_token(std::size_t count);

// Base64url without padding of SHA-256 over the verifier's characters.
std::string pkce_challenge(std::string_view verifier);

struct PkceValues {
  std::string verifier;   // 64 characters
  std::string challenge;  // 43 characters
  std::string state;      // 32 characters
};

Result<PkceValues> make_pkce_values();

}  // namespace tessavon
