/*
 * Makes the PKCE verifier, its SHA-256 challenge and the OAuth state from random bytes, each
 * written in base64url.
 */
#include "auth/pkce.hpp"

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/random.hpp"

namespace tessavon {

Result<std::string> make_random_token(std::size_t count) {
  auto bytes = TV_TRY(random_bytes(count));
  return base64url_encode(std::span<const std::uint8_t>(bytes));
}

std::string pkce_challenge(std::string_view verifier) {
  Sha256Digest digest = sha256(verifier);
  return base64url_encode(std::span<const std::uint8_t>(digest));
}

Result<PkceValues> make_pkce_values() {
  PkceValues values;
  // 48 random bytes divide evenly into base64 groups and give a 64-character verifier; the 24
  // bytes of the state give 32 characters.
  values.verifier = TV_TRY(make_random_token(48));
  values.challenge = pkce_challenge(values.verifier);
  values.state = TV_TRY(make_random_token(24));
  return values;
}

}  // namespace tessavon
