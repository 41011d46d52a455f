// Message digests (Nettle) and their lower-case hexadecimal form. Drive
// reports MD5 and SHA-256 checksums in lower-case hex; the sign-in uses
// SHA-256 too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nettle/md5.h>
#include <nettle/sha2.h>

namespace tessavon {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Lower-case hexadecimal of any bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

// MD5 over data that arrives in pieces (a file streamed in chunks).
class Md5 {
 public:
  Md5();
  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data);
  // The digest of everything given so far; the object starts over afterwards.
  Md5Digest finish();
  std::string finish_hex() { return to_hex(finish()); }

 private:
  md5_ctx ctx_;
};

// SHA-256 over data that arrives in pieces. Nettle uses the CPU's SHA
// instructions where it has them: about twice MD5's speed here.
class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data);
  // The digest of everything given so far; the object starts over afterwards.
  Sha256Digest finish();
  std::string finish_hex() { return to_hex(finish()); }

 private:
  sha256_ctx ctx_;
};

Md5Digest md5(std::string_view data);
std::string md5_hex(std::string_view data);

Sha256Digest sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

}  // namespace tessavon
