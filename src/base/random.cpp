/*
 * Produces random bytes from GnuTLS, falling back to the kernel's getrandom, and formats 16 of
 * them as a hyphenated version-4 UUID.
 */
#include "base/random.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <sys/random.h>

#include "base/digest.hpp"

namespace tessavon {

namespace {

Status fill_from_kernel(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop carries on from `done`; EINTR
    // retries, and other errors return Io.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Status fill_random(std::span<std::uint8_t> out) {
  if (out.empty()) return {};
  // gnutls_rnd returns 0 on success; any other result sends the whole buffer to the kernel
  // instead.
  if (gnutls_rnd(GNUTLS_RND_KEY, out.data(), out.size()) == 0) return {};
  return fill_from_kernel(out);
}

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  TV_CHECK(fill_random(out));
  return out;
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b;
  if (auto ok = fill_random(b); !ok) {
    std::fprintf(stderr, "tessavon: no random source: %s\n", ok.error().message().c_str());
    std::abort();
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The 32 hex digits are split 8-4-4-4-12, which gives 36 characters with the hyphens.
  const std::string hex = to_hex(b);
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20);
}

}  // namespace tessavon
