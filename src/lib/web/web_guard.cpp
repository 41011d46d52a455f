/*
 * Checks of request header text that the listener runs before it acts on a request; each is a
 * function of its arguments alone, with no shared state. check_request_head reads a whole head in
 * a fixed order: Host, then the method, then the body's framing (declared_length for
 * Content-Length, transfer_framing for Transfer-Encoding), then a POST's declared size.
 * parse_host_header is the one strict reader of host[:port] text, and both host_allowed and
 * origin_matches_host go through it. The remaining functions each read one header (Authorization,
 * Cookie, Last-Event-ID, Accept-Encoding, If-None-Match) or turn a peer address into the key it is
 * counted under.
 */
#include "lib/web/web_guard.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/ascii.hpp"
#include "base/blanks.hpp"

namespace tessavon {

namespace {

// Empty text is not digits, so an empty Content-Length element, port or since is refused.
bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// No underscore and no other punctuation: a name containing '_' fails parse_host_header.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// inet_pton decides what counts as an IP literal here, for both families.
bool is_ipv4(const std::string& text) {
  in_addr a{};
  return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool is_ipv6(const std::string& text) {
  in6_addr a{};
  return ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

// Calls `each` with every element of a comma-separated header list, blanks
// around it taken off; empty elements (which the list syntax allows) are
// skipped.
template <typename Each>
void for_each_element(std::string_view list, Each each) {
  // Example: " 5 ,, 7" calls `each` with "5" and then with "7".
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view element = trim_blanks(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (!element.empty()) each(element);
  }
}

// Absent means no Content-Length line. One means a single agreed value, held in `length`. Bad
// means anything that cannot be taken as one length.
enum class LengthRead { Absent, One, Bad };

// Every Content-Length line and element must name the same number of digits.
LengthRead declared_length(const RequestHead& head, std::uint64_t& length) {
  LengthRead read = LengthRead::Absent;
  // Every header line is read, so two "Content-Length: 5" lines give One, just as "Content-Length:
  // 5, 5" does; "5" and "6" across any lines give Bad.
  for (const auto& [name, value] : head.fields) {
    if (!ascii_iequals(name, "Content-Length")) continue;
    // A line with no element at all (empty, or only commas) makes the head Bad.
    bool any = false;
    for_each_element(value, [&](std::string_view element) {
      any = true;
      std::uint64_t n = 0;
      // from_chars alone would stop at the first non-digit. all_digits and the end check refuse
      // signs, blanks and trailing text, and ec catches a value past 64 bits.
      const auto [end, ec] = std::from_chars(element.data(), element.data() + element.size(), n);
      if (!all_digits(element) || ec != std::errc() || end != element.data() + element.size() ||
          (read == LengthRead::One && n != length)) {
        read = LengthRead::Bad;
      } else if (read == LengthRead::Absent) {
        read = LengthRead::One;
        length = n;
      }
    });
    if (!any) read = LengthRead::Bad;
    // Once Bad, nothing later can repair it, so the remaining lines are not read.
    if (read == LengthRead::Bad) return read;
  }
  return read;
}

// The framing of the body: None when it is framed as libmicrohttpd will read
// it (no Transfer-Encoding, or a single `Transfer-Encoding: chunked`).
HeadRefusal transfer_framing(const RequestHead& head, bool has_length) {
  // `only` ends as the last line's trimmed value; it is read only when there was exactly one line.
  unsigned lines = 0;
  std::string_view only;
  bool other_coding = false;
  for (const auto& [name, value] : head.fields) {
    if (!ascii_iequals(name, "Transfer-Encoding")) continue;
    ++lines;
    only = trim_blanks(value);
    for_each_element(value, [&](std::string_view element) {
      // Parameters are cut off before comparing, so "chunked;x=1" counts as chunked here and is
      // refused later as Framing rather than Coding.
      const std::string_view coding = trim_blanks(element.substr(0, element.find(';')));
      if (!ascii_iequals(coding, "chunked")) other_coding = true;
    });
  }
  if (lines == 0) return HeadRefusal::None;
  // Both framings at once, or Transfer-Encoding in HTTP/1.0, gives Framing even when the coding is
  // also unknown, because this test runs first. Example: "gzip" beside a Content-Length gives
  // Framing; alone it gives Coding.
  if (has_length || head.version == "HTTP/1.0") return HeadRefusal::Framing;
  if (other_coding) return HeadRefusal::Coding;
  // Only chunked, but not in the one form libmicrohttpd frames as chunked
  // (twice, with parameters, an empty list): it would read to the end of the
  // connection instead.
  if (lines != 1 || !ascii_iequals(only, "chunked")) return HeadRefusal::Framing;
  return HeadRefusal::None;
}

}  // namespace

HeadRefusal check_request_head(const RequestHead& head, std::span<const std::string> allowed_hosts,
                               std::uint64_t max_body) {
  // Host lines are counted, not just found, so a repeated Host is refused even when both values
  // are allowed.
  unsigned hosts = 0;
  std::string_view host;
  for (const auto& [name, value] : head.fields) {
    if (!ascii_iequals(name, "Host")) continue;
    ++hosts;
    host = value;
  }
  // With no Host line `host` stays empty, and parse_host_header refuses it inside host_allowed.
  if (hosts != 1 || !host_allowed(host, allowed_hosts)) return HeadRefusal::Host;
  if (head.method != "GET" && head.method != "HEAD" && head.method != "POST")
    return HeadRefusal::Method;
  std::uint64_t length = 0;
  // `length` means something only when read is One.
  const LengthRead read = declared_length(head, length);
  if (read == LengthRead::Bad) return HeadRefusal::Framing;
  if (const HeadRefusal framing = transfer_framing(head, read == LengthRead::One);
      framing != HeadRefusal::None)
    return framing;
  // Only a declared length is compared here; a chunked POST's size is bounded while its body is
  // read, in WebListener::Impl::handle.
  if (head.method == "POST" && read == LengthRead::One && length > max_body)
    return HeadRefusal::TooLarge;
  return HeadRefusal::None;
}

std::optional<HostPort> parse_host_header(std::string_view value) {
  value = trim_blanks(value);
  // The length cap bounds the work before any parsing starts.
  if (value.empty() || value.size() > 300) return std::nullopt;
  HostPort out;
  std::string_view rest;
  if (value.front() == '[') {
    const auto close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // close is at least 1 because the text starts with '['. "[]" gives an empty host, which
    // is_ipv6 refuses.
    out.host = ascii_lowercase(value.substr(1, close - 1));
    if (!is_ipv6(out.host)) return std::nullopt;
    rest = value.substr(close + 1);
  } else {
    const auto colon = value.find(':');
    std::string_view name = value.substr(0, colon);
    // "Example.COM.:8080" yields host "example.com" and port "8080". The dot is dropped before the
    // character check, so "." alone is refused.
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || !std::ranges::all_of(name, is_name_char)) return std::nullopt;
    out.host = ascii_lowercase(name);
    // `rest` keeps its colon so that the port step below can require it.
    rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
  }
  if (!rest.empty()) {
    // After a bracketed literal, anything but ':' is refused: "[::1]x" fails.
    if (rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    // A bare ":" leaves an empty port, which all_digits refuses. The port is checked by its digit
    // count only, not by its value.
    if (!all_digits(rest) || rest.size() > 5) return std::nullopt;
    out.port = std::string(rest);
  }
  return out;
}

bool host_allowed(std::string_view host_header, std::span<const std::string> allowed) {
  auto parsed = parse_host_header(host_header);
  if (!parsed) return false;
  const std::string& host = parsed->host;
  // Any parsed IP literal is taken without consulting `allowed`.
  if (is_ipv4(host) || is_ipv6(host)) return true;
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  return std::ranges::any_of(allowed, [&](const std::string& name) {
    std::string_view n = name;
    // An allowed name's trailing dot is dropped, to match parse_host_header dropping the Host's.
    if (!n.empty() && n.back() == '.') n.remove_suffix(1);
    return ascii_iequals(n, host);
  });
}

bool origin_matches_host(std::string_view origin, std::string_view host_header) {
  origin = trim_blanks(origin);
  std::string_view rest;
  // The scheme only marks where the host starts; it is never compared.
  if (origin.starts_with("http://"))
    rest = origin.substr(7);
  else if (origin.starts_with("https://"))
    rest = origin.substr(8);
  else
    return false;
  auto from = parse_host_header(rest);
  auto to = parse_host_header(host_header);
  if (!from || !to || rest.find('/') != std::string_view::npos) return false;
  return from->host == to->host && from->port == to->port;
}

std::optional<std::string> bearer_token(std::string_view authorization) {
  authorization = trim_blanks(authorization);
  // "bearer " is seven characters, its space included, and is compared without case.
  if (authorization.size() < 7 || !ascii_iequals(authorization.substr(0, 7), "bearer "))
    return std::nullopt;
  std::string_view token = trim_blanks(authorization.substr(7));
  if (token.empty() || token.size() > 512) return std::nullopt;
  // Only visible ASCII is taken, so a token with an inner blank or a control byte is refused.
  if (!std::ranges::all_of(token, [](char c) { return c > ' ' && c < 127; })) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> session_cookie(std::string_view cookie_header) {
  std::optional<std::string> found;
  // Pairs are split on ';', and a pair with no '=' is skipped.
  while (!cookie_header.empty()) {
    const auto semi = cookie_header.find(';');
    std::string_view pair = trim_blanks(cookie_header.substr(0, semi));
    cookie_header =
        semi == std::string_view::npos ? std::string_view() : cookie_header.substr(semi + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    // The cookie name compares exactly, case included.
    if (trim_blanks(pair.substr(0, eq)) != kSessionCookie) continue;
    // A second session cookie discards the first: the answer is nullopt, not either value.
    if (found) return std::nullopt;
    std::string_view value = trim_blanks(pair.substr(eq + 1));
    // An empty or overlong value ends the search with nullopt, even when it is the first one seen.
    if (value.empty() || value.size() > 256) return std::nullopt;
    found = std::string(value);
  }
  return found;
}

std::string source_key(std::string_view address_text) {
  std::string text(address_text);
  in6_addr v6{};
  // Anything inet_pton does not read as IPv6 (an IPv4 text, or "?") is its own key.
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  char out[INET6_ADDRSTRLEN] = {};
  if (std::equal(kMapped, kMapped + 12, v6.s6_addr)) {
    in_addr v4{};
    std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<std::uint8_t*>(&v4.s_addr));
    return ::inet_ntop(AF_INET, &v4, out, sizeof(out)) ? std::string(out) : text;
  }
  // The last eight bytes are zeroed: "2001:db8:1:2:3:4:5:6" becomes "2001:db8:1:2::/64".
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, std::uint8_t{0});
  if (!::inet_ntop(AF_INET6, &v6, out, sizeof(out))) return text;
  return std::string(out) + "/64";
}

std::optional<std::uint64_t> events_since(std::string_view query_since,
                                          std::string_view last_event_id) {
  // A non-empty query wins even when Last-Event-ID is also sent, and only the header is trimmed.
  // When both are empty the answer is nullopt.
  std::string_view text = !query_since.empty() ? query_since : trim_blanks(last_event_id);
  // Twenty digits is the most a 64-bit value needs; the loop below still refuses values past its
  // maximum.
  if (!all_digits(text) || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // The check runs before multiplying: "18446744073709551615" is kept, while
    // "18446744073709551616" gives nullopt.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool accepts_gzip(std::string_view accept_encoding) {
  // An explicit gzip (or x-gzip) decides; "*" only when gzip is not named.
  std::optional<bool> named;
  bool any = false;
  std::string_view rest = accept_encoding;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto semicolon = item.find(';');
    const std::string coding = ascii_lowercase(trim_blanks(item.substr(0, semicolon)));
    // Other codings, identity among them, have no say.
    if (coding != "gzip" && coding != "x-gzip" && coding != "*") continue;
    bool taken = true;
    if (semicolon != std::string_view::npos) {
      std::string_view weight = trim_blanks(item.substr(semicolon + 1));
      if (weight.starts_with("q=") || weight.starts_with("Q=")) {
        weight.remove_prefix(2);
        // "0", "0.", "0.0", "0.00", "0.000" refuse it; any other weight takes it.
        taken = weight.empty() || weight.front() != '0' ||
                weight.find_first_not_of("0.") != std::string_view::npos;
      }
    }
    // Every gzip or x-gzip item adds to `named`, so "gzip;q=0, x-gzip" still takes gzip.
    if (coding == "*")
      any = any || taken;
    else
      named = named.value_or(false) || taken;
  }
  // "gzip;q=0, *" gives false because gzip is named; "*;q=0.5" alone gives true; an empty header
  // gives false.
  return named.value_or(any);
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  // "*" matches even when `etag` is empty.
  if (trim_blanks(if_none_match) == "*") return true;
  std::string_view rest = if_none_match;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view tag = trim_blanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Dropping "W/" makes W/"x" equal to "x", which is the weak comparison.
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    // Tags compare with their quotes, as the caller passes them. An empty etag matches nothing in
    // a list.
    if (!etag.empty() && tag == etag) return true;
  }
  return false;
}

}  // namespace tessavon
