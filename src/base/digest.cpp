/*
 * Wraps Nettle's MD5 and SHA-256 contexts for hashing data in pieces, with one-shot helpers over a
 * whole string and lower-case hex output for any digest.
 */
#include "base/digest.hpp"

namespace tessavon {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // Each byte gives two digits, high nibble first: 0x3A gives "3a".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

Md5::Md5() {
  md5_init(&ctx_);
}

void Md5::update(std::span<const std::uint8_t> data) {
  md5_update(&ctx_, data.size(), data.data());
}

void Md5::update(std::string_view data) {
  // The characters are hashed as their raw bytes, with no change of encoding.
  md5_update(&ctx_, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
}

Md5Digest Md5::finish() {
  Md5Digest out;
  md5_digest(&ctx_, out.size(), out.data());  // also re-initialises the context
  return out;
}

// The one-shot helpers feed the whole input to a fresh object and finish it at once.
Md5Digest md5(std::string_view data) {
  Md5 m;
  m.update(data);
  return m.finish();
}

std::string md5_hex(std::string_view data) {
  return to_hex(md5(data));
}

Sha256::Sha256() {
  sha256_init(&ctx_);
}

void Sha256::update(std::span<const std::uint8_t> data) {
  sha256_update(&ctx_, data.size(), data.data());
}

void Sha256::update(std::string_view data) {
  sha256_update(&ctx_, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest out;
  sha256_digest(&ctx_, out.size(), out.data());  // also re-initialises the context
  return out;
}

Sha256Digest sha256(std::string_view data) {
  Sha256 s;
  s.update(data);
  return s.finish();
}

std::string sha256_hex(std::string_view data) {
  return to_hex(sha256(data));
}

}  // namespace tessavon
