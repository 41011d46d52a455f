/*
 * Parses the listener's options. parse_base_path normalises --base-path, parse_listen_address
 * splits --listen into an address and a port, and is_loopback_address tells whether an address is
 * a loopback one. Each parser checks the whole input before returning, and any failure becomes one
 * invalid_input error that quotes that input.
 */
#include "lib/web/web_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace tessavon {

Result<std::string> parse_base_path(std::string_view text) {
  auto bad = [&] {
    return std::unexpected(AppError::invalid_input(
        fmt::format("--base-path cần một đường dẫn bắt đầu bằng / gồm chữ, số, '-', '_', '.', '~' "
                    "(ví dụ /tessavon), không phải {}",
                    text)));
  };
  // Inputs over 200 characters are refused. Trailing slashes are stripped after that check, so
  // "/a///" becomes "/a".
  if (!text.starts_with("/") || text.size() > 200) return bad();
  while (text.size() > 1 && text.ends_with("/")) text.remove_suffix(1);
  if (text == "/") return std::string();
  std::string_view rest = text.substr(1);
  // Walks the segments between slashes. "/a//b" holds an empty segment and is refused, as are "."
  // and "..", while "/a/b.c" passes.
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == ".." ||
        !std::ranges::all_of(segment, [](unsigned char ch) {
          return std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~';
        }))
      return bad();
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return std::string(text);
}

bool is_loopback_address(const std::string& address) {
  in_addr v4{};
  // s_addr is stored in network order. After ntohl, the top byte is the first dotted part, so any
  // 127.x.y.z matches.
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

Result<std::pair<std::string, std::uint16_t>> parse_listen_address(std::string_view text) {
  auto bad = [&] {
    return std::unexpected(AppError::invalid_input(fmt::format(
        "--listen cần ĐỊA_CHỈ:CỔNG (ví dụ 127.0.0.1:8080 hoặc [::1]:8080), không phải {}", text)));
  };
  std::string address;
  std::string_view port;
  if (text.starts_with("[")) {
    // A bracketed address splits at "]:": "[::1]:8080" gives address "::1" and port "8080".
    // Without "]:", the input is refused.
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return bad();
    address = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    // An address without brackets must hold exactly one colon, so a bare IPv6 address such as
    // "::1:80" is refused.
    if (colon == std::string_view::npos || text.find(':') != colon) return bad();
    address = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) != 1 &&
      ::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
    return bad();
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The whole port must parse and be at most 65535, so "", "80x" and "70000" fail while "0"
  // passes.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
    return bad();
  return std::pair{std::move(address), static_cast<std::uint16_t>(value)};
}

}  // namespace tessavon
