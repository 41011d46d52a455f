/*
 * Encodes and decodes Base64 through Nettle in two alphabets: the standard one with "=" padding
 * and the URL-safe one without. The public functions only choose the alphabet and view text as
 * bytes, and the two helpers do the work. Decoding first checks the text's shape itself. It then
 * pads URL-safe input back to a multiple of four, so that a single Nettle path serves both forms.
 */
#include "base/base64.hpp"

#include <nettle/base64.h>

namespace tessavon {

namespace {

std::string encode(std::span<const std::uint8_t> bytes, bool url_safe) {
  base64_encode_ctx ctx;
  if (url_safe) {
    base64url_encode_init(&ctx);
  } else {
    base64_encode_init(&ctx);
  }
  // The buffer is sized for the worst case of update plus final and is cut back to the count
  // Nettle actually wrote.
  std::string out(BASE64_ENCODE_LENGTH(bytes.size()) + BASE64_ENCODE_FINAL_LENGTH, '\0');
  auto* dst = reinterpret_cast<char*>(out.data());
  std::size_t n = base64_encode_update(&ctx, dst, bytes.size(), bytes.data());
  n += base64_encode_final(&ctx, dst + n);
  out.resize(n);
  // The URL-safe form carries no padding, so any trailing "=" is stripped: one byte gives two
  // characters rather than four.
  if (url_safe) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

bool in_alphabet(char c, bool url_safe) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return url_safe ? (c == '-' || c == '_') : (c == '+' || c == '/');
}

std::optional<std::string> decode(std::string_view text, bool url_safe) {
  // Nettle's decoder skips white space and takes padding loosely, so the
  // shape is checked here first.
  std::string padded(text);
  if (url_safe) {
    // An "=" anywhere is refused. A length of 1 modulo 4 cannot come from any byte count, while 2
    // or 3 get two or one "=" added: "QQ" becomes "QQ==".
    if (text.find('=') != std::string_view::npos || padded.size() % 4 == 1) return std::nullopt;
    while (padded.size() % 4 != 0) padded += '=';
  } else if (padded.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t data_end = padded.size();
  while (data_end > 0 && padded[data_end - 1] == '=') --data_end;
  // Valid Base64 never ends in more than two "=".
  if (padded.size() - data_end > 2) return std::nullopt;
  // Everything before the trailing padding must be in the alphabet, so an "=" in the middle or any
  // white space fails here.
  for (std::size_t i = 0; i < data_end; ++i) {
    if (!in_alphabet(padded[i], url_safe)) return std::nullopt;
  }

  base64_decode_ctx ctx;
  if (url_safe) {
    base64url_decode_init(&ctx);
  } else {
    base64_decode_init(&ctx);
  }
  std::string out(BASE64_DECODE_LENGTH(padded.size()), '\0');
  std::size_t n = out.size();
  // The update call takes n as the buffer's capacity and leaves the count of decoded bytes in it.
  // The final call fails when a partial group is left over.
  if (!base64_decode_update(&ctx, &n, reinterpret_cast<std::uint8_t*>(out.data()), padded.size(),
                            padded.data()) ||
      !base64_decode_final(&ctx))
    return std::nullopt;
  out.resize(n);
  return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode(as_bytes(bytes), false);
}
std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, false);
}
std::string base64url_encode(std::string_view bytes) {
  return encode(as_bytes(bytes), true);
}
std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, true);
}

std::optional<std::string> base64_decode(std::string_view text) {
  return decode(text, false);
}
std::optional<std::string> base64url_decode(std::string_view text) {
  return decode(text, true);
}

}  // namespace tessavon
