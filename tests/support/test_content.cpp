/*
 * Generates a fixed pseudo-random byte stream addressed by absolute offset. Each aligned 8-byte
 * group comes from mixing its group index, so any slice can be computed on its own. Long ranges
 * are hashed in 1 MiB blocks, so they are never held whole in memory.
 */
#include "support/test_content.hpp"

#include <vector>

#include <nettle/md5.h>

namespace tessavon::testing {

namespace {
std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
}  // namespace

void fill_test_content(std::uint64_t offset, std::span<char> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    const std::uint64_t pos = offset + i;
    const std::uint64_t word = splitmix64(pos >> 3);
    // Starts at the byte of the group that pos points to. For example, offset 13 begins at byte 5
    // of group 1, taking bits 40 to 47 of the word, with the lowest byte first.
    for (unsigned b = static_cast<unsigned>(pos & 7); b < 8 && i < out.size(); ++b, ++i) {
      out[i] = static_cast<char>((word >> (b * 8)) & 0xff);
    }
  }
}

std::string test_content(std::uint64_t offset, std::size_t length) {
  std::string s(length, '\0');
  fill_test_content(offset, std::span<char>(s.data(), s.size()));
  return s;
}

std::string test_content_md5(std::uint64_t offset, std::uint64_t length) {
  md5_ctx ctx;
  md5_init(&ctx);
  std::vector<char> block(1 << 20);
  while (length > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, block.size()));
    fill_test_content(offset, std::span<char>(block.data(), n));
    md5_update(&ctx, n, reinterpret_cast<const std::uint8_t*>(block.data()));
    offset += n;
    length -= n;
  }
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

}  // namespace tessavon::testing
