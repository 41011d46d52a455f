// Verifying minisign signatures: a public-key file (an untrusted comment and
// a key line) and a signature file (an untrusted comment, the signature
// line, the trusted comment and the global signature over signature and
// trusted comment). Only prehashed signatures ("ED": Ed25519 over the
// BLAKE2b-512 digest of the file) are accepted, so a file of any size is
// checked in one pass without holding it in memory.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tessavon {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file ("untrusted comment: ..." then the key line).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
// As above, from the Base64 of the whole file (how the build option holds it).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(
    std::string_view base64_text);

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// BLAKE2b-512 of a message fed in pieces.
class MinisignHasher {
 public:
  MinisignHasher();
  ~MinisignHasher();
  MinisignHasher(const MinisignHasher&) = delete;
  MinisignHasher& operator=(const MinisignHasher&) = delete;

  void update(std::span<const char> bytes);
  std::array<std::uint8_t, 64> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks that `signature` was made by `key` over the message of this digest,
// and that its trusted comment is the one the key signed. The error says
// which check failed.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 const std::array<std::uint8_t, 64>& digest);

// The digest of a whole file, read in blocks.
std::expected<std::array<std::uint8_t, 64>, std::string> minisign_file_digest(
    const std::filesystem::path& file);

}  // namespace tessavon
