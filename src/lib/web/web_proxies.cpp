/*
 * Parses address literals and ranges into one 16-byte form, with IPv4 held as IPv4-mapped IPv6, so
 * a single prefix comparison serves both families. AddressRange::parse builds ranges from option
 * text, and TrustedProxies::contains tests one address against ranges_. client_of walks
 * X-Forwarded-For entries from the right and stops at the first address outside every range, or at
 * an entry that is not an address. Returned addresses go through address_text, so a mapped address
 * comes back as dotted IPv4.
 */
#include "lib/web/web_proxies.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "base/blanks.hpp"

namespace tessavon {

namespace {

// True when the first 12 bytes are ten zeros then 0xff 0xff, that is the ::ffff:0:0/96 block.
bool is_v4_mapped(const std::array<std::uint8_t, 16>& a) {
  static constexpr std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a.data(), kPrefix, sizeof kPrefix) == 0;
}

// The address in the form the rest of the listener keys sources by: an
// IPv4-mapped one as plain IPv4.
std::string address_text(const std::array<std::uint8_t, 16>& a) {
  // INET6_ADDRSTRLEN also fits any IPv4 text. The zero fill makes the result an empty string if
  // inet_ntop fails.
  char text[INET6_ADDRSTRLEN] = {};
  if (is_v4_mapped(a))
    ::inet_ntop(AF_INET, a.data() + 12, text, sizeof text);
  else
    ::inet_ntop(AF_INET6, a.data(), text, sizeof text);
  return text;
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> parse_address(std::string_view text) {
  text = trim_blanks(text);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  // Nothing this long can be a literal, and the check bounds the copy made for inet_pton's
  // NUL-terminated input.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string literal(text);
  std::array<std::uint8_t, 16> out{};
  in_addr v4{};
  if (::inet_pton(AF_INET, literal.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, literal.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return out;
  }
  return std::nullopt;
}

Result<AddressRange> AddressRange::parse(std::string_view text) {
  auto bad = [&] {
    return std::unexpected(AppError::invalid_input(fmt::format(
        "--trusted-proxy cần một địa chỉ IP hoặc một mạng (ví dụ 127.0.0.1, 10.0.0.0/8, ::1), "
        "không phải {}",
        text)));
  };
  const auto slash = text.find('/');
  const std::string_view address_part = text.substr(0, slash);
  if (address_part.starts_with("[")) return bad();
  auto address = parse_address(address_part);
  if (!address) return bad();
  const bool v4 = is_v4_mapped(*address) && address_part.find(':') == std::string_view::npos;
  AddressRange range{*address, 128};
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    unsigned value = 0;
    // The prefix must be all digits with nothing after them. "/", "/8x" and "/-1" all fail here or
    // in the range check.
    const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), value);
    if (bits.empty() || ec != std::errc() || end != bits.data() + bits.size() ||
        value > (v4 ? 32u : 128u))
      return bad();
    range.prefix = v4 ? value + 96 : value;
  }
  // The bits past the prefix do not matter; clearing them makes equal
  // ranges equal.
  for (unsigned bit = range.prefix; bit < 128; ++bit)
    range.bytes[bit / 8] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
  return range;
}

// Compares whole bytes first, then the leftover bits under a mask. Prefix 20 gives whole 2 and
// rest 4, and 0xff00 >> 4 cast to a byte is 0xf0. Prefix 128 gives whole 16 and returns before
// bytes[16] could be read.
bool AddressRange::contains(const std::array<std::uint8_t, 16>& address) const {
  const unsigned whole = prefix / 8;
  if (std::memcmp(bytes.data(), address.data(), whole) != 0) return false;
  const unsigned rest = prefix % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff00u >> rest);
  return (bytes[whole] & mask) == (address[whole] & mask);
}

// Text that is not an address literal is never contained.
bool TrustedProxies::contains(std::string_view address) const {
  auto parsed = parse_address(address);
  return parsed &&
         std::ranges::any_of(ranges_, [&](const AddressRange& r) { return r.contains(*parsed); });
}

// Returns the peer text unchanged, not normalised, when it does not parse or lies outside every
// range.
std::string TrustedProxies::client_of(std::string_view peer,
                                      std::span<const std::string_view> forwarded) const {
  auto hop = parse_address(peer);
  auto trusted = [&](const std::array<std::uint8_t, 16>& a) {
    return std::ranges::any_of(ranges_, [&](const AddressRange& r) { return r.contains(a); });
  };
  if (!hop || !trusted(*hop)) return std::string(peer);
  // The lines in order, then each line's entries, right to left.
  for (auto line = forwarded.rbegin(); line != forwarded.rend(); ++line) {
    std::string_view rest = *line;
    while (!rest.empty()) {
      // Splits from the right, so "a, b,c" yields c, then b, then a. Each entry is trimmed.
      const auto comma = rest.rfind(',');
      const std::string_view entry =
          trim_blanks(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
      // Empty entries, as in "a,,b" or a trailing comma, are skipped rather than stopping the
      // walk.
      if (entry.empty()) continue;
      auto address = parse_address(entry);
      // The hop that passed on a malformed entry is the last one that can be named, so it is
      // returned.
      if (!address) return address_text(*hop);
      hop = address;
      // The first address outside every range is the client. Everything left of it is ignored.
      if (!trusted(*hop)) return address_text(*hop);
    }
  }
  // Every address was in a range: the left-most one seen, or the peer itself when no entries were
  // given.
  return address_text(*hop);
}

}  // namespace tessavon
