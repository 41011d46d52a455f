// What the engine's HTTP listener reads from a request before anything runs:
// the request's head as a whole (its method, Host and framing), the Origin
// header, the bearer token, the session cookie and the source address. Plain
// functions of the header texts, so each is tested and fuzzed on its own
// (tests/fuzz/fuzz_web.cpp, tests/fuzz/fuzz_request_head.cpp).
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
#include <utility>
#include <vector>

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

// A request's head as the listener first sees it, before any body is read.
struct RequestHead {
  std::string_view method;
  std::string_view version;  // "HTTP/1.1", "HTTP/1.0"
  // Every header line in order, a repeated name once per line.
  std::vector<std::pair<std::string_view, std::string_view>> fields;
};

// Why a head is answered at once, its body unread and the connection closed.
enum class HeadRefusal {
  None,
  // A Host missing, repeated or not one this machine answers to (421).
  Host,
  // A method other than GET, HEAD and POST (405).
  Method,
  // Two framings of one body: Content-Length values that differ or do not
  // parse, Content-Length beside Transfer-Encoding, Transfer-Encoding in an
  // HTTP/1.0 request, or a chunked coding this listener cannot frame (400).
  Framing,
  // A transfer coding other than chunked (501).
  Coding,
  // A POST whose declared length is past `max_body` (413).
  TooLarge,
};

// The listener's first look at a head (RFC 9112 6.1 and 6.3 for the
// framing): a body is framed either by one Content-Length (repeats of the
// same value are one) or by exactly `Transfer-Encoding: chunked`, never both,
// so this listener and any proxy before it agree on where a request ends.
HeadRefusal check_request_head(const RequestHead& head, std::span<const std::string> allowed_hosts,
                               std::uint64_t max_body);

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

// Whether an Accept-Encoding header takes gzip: "gzip", "x-gzip" or "*"
// among its codings, without "q=0".
bool accepts_gzip(std::string_view accept_encoding);

// Whether an If-None-Match header names `etag` (or is "*"); a weak
// validator ("W/...") matches its strong twin, as RFC 9110 13.1.2 compares.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace tessavon
