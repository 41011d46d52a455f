// Base64 in the standard alphabet (with "=" padding) and in the URL-safe
// alphabet without padding, as OAuth PKCE and random tokens use it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessavon {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Strict decoding: any character outside the alphabet (white space included),
// a wrong padding or a dangling character gives nullopt. The standard form
// requires its padding; the URL-safe form accepts none.
std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tessavon
