/*
 * Parses minisign public-key and signature text into fixed-size byte fields, hashes a message with
 * BLAKE2b-512 and checks both Ed25519 signatures with libsodium. A caller parses the key and the
 * signature, gets a digest from MinisignHasher or minisign_file_digest, and passes all three to
 * verify_minisign. libsodium is started lazily and only once, through sodium_ready.
 */
#include "lib/update/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/base64.hpp"
#include "base/unique_fd.hpp"

namespace tessavon {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a minisign file; a CR before a line feed belongs to the break.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool sodium_ready() {
  // As a function-local static, this runs sodium_init only on the first call, and every later call
  // reuses that result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Copies exactly N bytes, so `from` must hold at least N. Every caller passes a substring or
// decoded block whose length was checked against N first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  // After trailing blank lines are dropped, a key file must have exactly two lines: the untrusted
  // comment and the Base64 key line.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected("the update public key is not a minisign public key");
  auto raw = base64_decode(lines[1]);
  // 42 bytes are 2 algorithm bytes ("Ed"), 8 key-id bytes and 32 key bytes, the same offsets the
  // two copies below use.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("the update public key is not a minisign Ed25519 key");
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(
    std::string_view base64_text) {
  auto text = base64_decode(base64_text);
  if (!text) return std::unexpected("the update public key is not Base64 text");
  return parse_minisign_public_key(*text);
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("the update signature is not a minisign signature");
  auto raw = base64_decode(lines[1]);
  // 74 bytes are 2 algorithm bytes, an 8-byte key id and a 64-byte signature.
  if (!raw || raw->size() != 74) return std::unexpected("the update signature line is damaged");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'D')
    return std::unexpected("the update signature is not a prehashed (ED) minisign signature");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64)
    return std::unexpected("the update signature's trusted comment signature is damaged");
  MinisignSignature sig;
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  // The comment is kept without its "trusted comment: " prefix, because verify_minisign checks the
  // global signature over exactly this text.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

struct MinisignHasher::State {
  crypto_generichash_state hash;
};

MinisignHasher::MinisignHasher() : state_(std::make_unique<State>()) {
  (void)sodium_ready();
  // No key is used, and the output length is 64 bytes, which is the digest size finish() returns.
  crypto_generichash_init(&state_->hash, nullptr, 0, 64);
}

MinisignHasher::~MinisignHasher() = default;

void MinisignHasher::update(std::span<const char> bytes) {
  crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

std::array<std::uint8_t, 64> MinisignHasher::finish() {
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&state_->hash, digest.data(), digest.size());
  return digest;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 const std::array<std::uint8_t, 64>& digest) {
  if (!sodium_ready()) return std::unexpected("the signature library could not start");
  // The key ids are compared first, so a signature made by another key gets its own error instead
  // of a plain mismatch.
  if (signature.key_id != key.key_id)
    return std::unexpected("the update was signed with another key than the configured one");
  // The signature covers the 64-byte digest rather than the file bytes, which is how prehashed
  // signatures are checked.
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the update's signature does not match its content");
  // The global signature's message is the 64 signature bytes followed by the trusted comment.
  // Changing either the comment or the signature makes this check fail.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the update signature's trusted comment was altered");
  return {};
}

std::expected<std::array<std::uint8_t, 64>, std::string> minisign_file_digest(
    const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(std::string("cannot read the update: ") + std::strerror(errno));
  MinisignHasher hasher;
  // One 1 MiB buffer is reused for every read, so memory stays constant whatever the file size.
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0) {
      // A read interrupted by a signal is retried instead of being reported as a failure.
      if (errno == EINTR) continue;
      return std::unexpected(std::string("cannot read the update: ") + std::strerror(errno));
    }
    if (n == 0) break;
    hasher.update(std::span<const char>(block.data(), static_cast<std::size_t>(n)));
  }
  return hasher.finish();
}

}  // namespace tessavon
