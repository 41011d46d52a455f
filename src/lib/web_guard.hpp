// What the engine's HTTP listener reads from a request before anything runs:
// the Host and Origin headers, the bearer token, the session cookie and the
// source address. Plain functions of the header texts, so each is tested and
// fuzzed on its own (tests/fuzz/fuzz_web.cpp).
//
// The rules, against the attacks other remote interfaces fell to:
// - Host: only names this machine answers to are taken (an IP literal, a
//   localhost name, the names the owner adds). A page on another site that
//   re-points its own name at this machine (DNS rebinding) sends its own
//   name here, and is refused before any credential is looked at.
// - Origin: a call that changes something from a browser must come from a
//   page of this listener, and must carry the custom header, which no
//   cross-site form or plain request can set without the page's own script.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessavon {

// The custom header every POST must carry, with the value "1".
inline constexpr std::string_view kWebRequestHeader = "X-Tessavon-Request";
inline constexpr std::string_view kSessionCookie = "tessavon_session";

struct HostPort {
  std::string host;  // lower case; an IPv6 literal without its brackets
  std::string port;  // digits, or empty
};

// A Host header (or the host part of an Origin) read strictly: a name of
// letters, digits, '-' and '.', an IPv4 literal or a bracketed IPv6
// literal, then an optional ":port" of 1 to 5 digits. A trailing dot of a
// name is dropped.
std::optional<HostPort> parse_host_header(std::string_view value);

// Whether a request naming `host` may be answered: an IPv4 or IPv6 literal
// (a rebinding page always sends a name), "localhost" or a name under
// ".localhost", or one of `allowed` (compared without case).
bool host_allowed(std::string_view host_header, std::span<const std::string> allowed);

// Whether `origin` ("http://name:port" or "https://...") names the same host
// and port as the request's Host header. "null" and anything else are not.
bool origin_matches_host(std::string_view origin, std::string_view host_header);

// The token of "Bearer TOKEN" (the scheme without case); nullopt otherwise.
std::optional<std::string> bearer_token(std::string_view authorization);

// The value of the session cookie in a Cookie header; nullopt when absent
// or given more than once (a second one may have been planted by a
// neighbouring site of the same name).
std::optional<std::string> session_cookie(std::string_view cookie_header);

// The key a source address is counted under: an IPv4 address as it is, an
// IPv6 address by its /64 network (one machine has a whole /64 to choose
// from), an IPv4-mapped IPv6 address as the IPv4 one.
std::string source_key(std::string_view address_text);

// The "since" of an events request: the query's `since`, else the
// Last-Event-ID header a reconnecting EventSource sends; digits only.
std::optional<std::uint64_t> events_since(std::string_view query_since,
                                          std::string_view last_event_id);

}  // namespace tessavon
