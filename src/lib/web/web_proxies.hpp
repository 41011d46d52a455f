// Who a request really comes from when the listener sits behind a reverse
// proxy. Every request a proxy passes on arrives from the proxy's own
// address, so without this one visitor's wrong guesses would lock out
// everyone behind it. The owner names the proxies (`--trusted-proxy`); from
// those peers only, the client is read from X-Forwarded-For: the right-most
// address that is not itself a trusted proxy (each proxy appends the peer it
// saw, so everything left of that is the visitor's own word and may be
// forged). From any other peer the header is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tessavon {

// An IPv4 or IPv6 address or network, "192.0.2.7", "10.0.0.0/8", "::1",
// "fd00::/8". An IPv4-mapped IPv6 address matches as its IPv4 one.
struct AddressRange {
  std::array<std::uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
  unsigned prefix = 128;                 // in bits of the 16-byte form

  static Result<AddressRange> parse(std::string_view text);
  bool contains(const std::array<std::uint8_t, 16>& address) const;
};

// An address literal in its 16-byte form (IPv4 mapped); brackets around an
// IPv6 literal are allowed. nullopt for anything else.
std::optional<std::array<std::uint8_t, 16>> parse_address(std::string_view text);

class TrustedProxies {
 public:
  TrustedProxies() = default;
  explicit TrustedProxies(std::vector<AddressRange> ranges) : ranges_(std::move(ranges)) {}

  bool empty() const { return ranges_.empty(); }
  bool contains(std::string_view address) const;

  // The client of a request from `peer` whose X-Forwarded-For lines are
  // `forwarded` (in the order they came). Without a trusted peer: the peer.
  // Else, walking the addresses from the right: the first that is not a
  // trusted proxy; an entry that is no address stops the walk at the hop
  // that passed it on; when every hop is trusted, the left-most of them.
  std::string client_of(std::string_view peer, std::span<const std::string_view> forwarded) const;

 private:
  std::vector<AddressRange> ranges_;
};

}  // namespace tessavon
