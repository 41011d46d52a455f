// The listener's readers of request headers, case by case: what a head may
// be before its body is read, what a Host may be, when an Origin is the
// listener's own, and how a token, a cookie, a source address and an events
// `since` are read.
#include "lib/web/web_guard.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// Both sides are compared without case and without a trailing dot: "Server.Lan." in the list
// admits "server.lan", and "NAS.example." matches "nas.example". Any subdomain of localhost
// passes. A name that only begins or ends with an allowed one does not.
TEST(WebGuardTest, HostAllowListTakesIpLiteralsLocalhostAndTheOwnersNamesOnly) {
  const std::vector<std::string> allowed = {"nas.example", "Server.Lan."};
  struct Case {
    const char* host;
    bool allowed;
  };
  // The port, when given, must be there in full. An empty port, a six-digit one or a second colon
  // is refused. A path, a space or user info in the Host is refused too, as is a bracketed name
  // that is not an IPv6 literal.
  const Case cases[] = {
      {"127.0.0.1:8080", true},
      {"192.168.1.20", true},
      {"[::1]:8080", true},
      {"[fe80::1]", true},
      {"localhost:8080", true},
      {"LOCALHOST", true},
      {"app.localhost:1", true},
      {"nas.example:8080", true},
      {"NAS.example.", true},
      {"server.lan", true},
      // A page that re-points its own name here sends that name.
      {"attacker.example:8080", false},
      {"nas.example.attacker.example", false},
      {"localhost.attacker.example", false},
      {"127.0.0.1.nip.io", false},
      {"", false},
      {"::1", false},  // an IPv6 literal needs its brackets
      {"[::1", false},
      {"[nas.example]", false},
      {"nas.example:", false},
      {"nas.example:123456", false},
      {"nas.example:80:80", false},
      {"nas example", false},
      {"nas.example/path", false},
      {"user@nas.example", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_allowed(c.host, allowed), c.allowed) << "Host: " << c.host;
}

TEST(WebGuardTest, AnOriginMatchesOnlyTheSameHostAndPort) {
  struct Case {
    const char* origin;
    const char* host;
    bool same;
  };
  // Only the host and port are compared, so an https origin matches a plain Host. An origin with
  // no port differs from a Host that has one. A trailing slash, the literal null and the file and
  // ftp schemes never match.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"https://nas.example", "nas.example", true},  // behind a TLS proxy
      {"http://NAS.example", "nas.example", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
      {"http://127.0.0.1", "127.0.0.1:8080", false},
      {"http://attacker.example", "127.0.0.1:8080", false},
      {"null", "127.0.0.1:8080", false},
      {"file://", "127.0.0.1:8080", false},
      {"http://127.0.0.1:8080/", "127.0.0.1:8080", false},
      {"ftp://127.0.0.1:8080", "127.0.0.1:8080", false},
      {"", "127.0.0.1:8080", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(origin_matches_host(c.origin, c.host), c.same) << c.origin << " vs " << c.host;
}

TEST(WebGuardTest, ReadsABearerTokenAndTheSessionCookie) {
  // The scheme name is matched without case, and the spaces around the token are trimmed.
  EXPECT_EQ(bearer_token("Bearer tsv_abc"), "tsv_abc");
  EXPECT_EQ(bearer_token("bearer  tsv_abc "), "tsv_abc");
  EXPECT_EQ(bearer_token("Basic dXNlcjpwdw=="), std::nullopt);
  EXPECT_EQ(bearer_token("Bearer "), std::nullopt);
  // A token with an inner space is refused rather than cut at the space.
  EXPECT_EQ(bearer_token("Bearer a b"), std::nullopt);
  // 513 characters is past the token's bound, so an oversized header yields nullopt.
  EXPECT_EQ(bearer_token("Bearer " + std::string(513, 'a')), std::nullopt);

  EXPECT_EQ(session_cookie("tessavon_session=abc"), "abc");
  // The cookie is found among others by its exact name, whatever its place in the header.
  EXPECT_EQ(session_cookie("theme=dark; tessavon_session=abc; x=1"), "abc");
  EXPECT_EQ(session_cookie("theme=dark"), std::nullopt);
  EXPECT_EQ(session_cookie(""), std::nullopt);
  // An empty value counts as no cookie.
  EXPECT_EQ(session_cookie("tessavon_session="), std::nullopt);
  // The name must match whole, so a longer name that ends in it is not read.
  EXPECT_EQ(session_cookie("xtessavon_session=abc"), std::nullopt);
  // Two of them: one may have been planted by a neighbouring site.
  EXPECT_EQ(session_cookie("tessavon_session=a; tessavon_session=b"), std::nullopt);
}

TEST(WebGuardTest, CountsIpv6SourcesByTheirNetworkAndMappedOnesAsIpv4) {
  EXPECT_EQ(source_key("192.168.1.7"), "192.168.1.7");
  // Hosts in the same /64 share one key: the next line's different host gives the same string, so
  // the per-source bound counts them together.
  EXPECT_EQ(source_key("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
  EXPECT_EQ(source_key("2001:db8:1:2:bbbb::9"), "2001:db8:1:2::/64");
  // An IPv4-mapped address gives the bare IPv4 text, so it shares its count with plain IPv4
  // connections from that host.
  EXPECT_EQ(source_key("::ffff:10.0.0.1"), "10.0.0.1");
}

// Each case names the refusal check_request_head must return for a head whose body bound is 100
// bytes.
TEST(WebGuardTest, AHeadFramesItsBodyOneWayOnlyBeforeTheBodyIsRead) {
  const std::vector<std::string> allowed = {"nas.example"};
  using Fields = std::vector<std::pair<std::string_view, std::string_view>>;
  struct Case {
    const char* what;
    std::string_view method;
    std::string_view version;
    Fields fields;
    HeadRefusal refusal;
  };
  // The one Host most cases carry. It is an IP literal, so the allow list passes it and the
  // framing alone decides the case.
  const std::pair<std::string_view, std::string_view> host{"Host", "127.0.0.1:8080"};
  // The same length repeated, in two lines or as a list, is one framing and passes. Two different
  // lengths, a length beside chunks, a malformed length, chunks twice, a parameter or chunks under
  // HTTP/1.0 give Framing.
  const Case cases[] = {
      {"a GET", "GET", "HTTP/1.1", {host}, HeadRefusal::None},
      {"a POST by its length",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "12"}},
       HeadRefusal::None},
      {"a POST in chunks",
       "POST",
       "HTTP/1.1",
       {host, {"transfer-encoding", " Chunked "}},
       HeadRefusal::None},
      {"the same length twice",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "12"}, {"content-length", "12"}},
       HeadRefusal::None},
      {"the same length as a list",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "12, 12"}},
       HeadRefusal::None},
      {"the length at the bound",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "100"}},
       HeadRefusal::None},
      // Two framings: this listener and a proxy before it could split the
      // bytes into requests differently.
      {"two lengths",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "5"}, {"Content-Length", "6"}},
       HeadRefusal::Framing},
      {"two lengths in one line",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "5, 6"}},
       HeadRefusal::Framing},
      {"a length and chunks",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
       HeadRefusal::Framing},
      {"chunks and a length",
       "GET",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", "chunked"}, {"Content-Length", "0"}},
       HeadRefusal::Framing},
      {"a length that is not a number",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "+5"}},
       HeadRefusal::Framing},
      {"an empty length",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", " "}},
       HeadRefusal::Framing},
      {"a length past 64 bits",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "18446744073709551616"}},
       HeadRefusal::Framing},
      {"chunks in HTTP/1.0",
       "POST",
       "HTTP/1.0",
       {host, {"Transfer-Encoding", "chunked"}},
       HeadRefusal::Framing},
      {"chunked twice",
       "POST",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", "chunked, chunked"}},
       HeadRefusal::Framing},
      {"chunked in two lines",
       "POST",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}},
       HeadRefusal::Framing},
      {"no coding named",
       "POST",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", " , "}},
       HeadRefusal::Framing},
      {"chunked with a parameter",
       "POST",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", "chunked;x=1"}},
       HeadRefusal::Framing},
      // A coding this listener does not decode: it would wait for an end
      // that never comes.
      {"an unknown coding",
       "POST",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", "gzip"}},
       HeadRefusal::Coding},
      {"an unknown coding before chunks",
       "POST",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", "gzip, chunked"}},
       HeadRefusal::Coding},
      {"an unknown coding on a GET",
       "GET",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", "x-drip"}},
       HeadRefusal::Coding},
      {"a length past the bound",
       "POST",
       "HTTP/1.1",
       {host, {"Content-Length", "101"}},
       HeadRefusal::TooLarge},
      {"a GET may declare more",
       "GET",
       "HTTP/1.1",
       {host, {"Content-Length", "101"}},
       HeadRefusal::None},
      // The Host and the method come first, as before.
      {"no Host",
       "POST",
       "HTTP/1.1",
       {{"Content-Length", "5"}, {"Content-Length", "6"}},
       HeadRefusal::Host},
      {"two Hosts", "GET", "HTTP/1.1", {host, host}, HeadRefusal::Host},
      {"a rebinding name", "GET", "HTTP/1.1", {{"HOST", "attacker.example"}}, HeadRefusal::Host},
      {"an allowed name", "GET", "HTTP/1.1", {{"Host", "nas.example:8080"}}, HeadRefusal::None},
      {"another method",
       "PUT",
       "HTTP/1.1",
       {host, {"Transfer-Encoding", "gzip"}},
       HeadRefusal::Method},
  };
  for (const Case& c : cases) {
    const RequestHead head{c.method, c.version, c.fields};
    // The bound of 100 splits the length cases: 100 passes and 101 is TooLarge on a POST, but a
    // GET declaring 101 passes. The Host and method checks come before framing: "no Host" with two
    // lengths gives Host, and PUT with gzip gives Method.
    EXPECT_EQ(check_request_head(head, allowed, 100), c.refusal) << c.what;
  }
}

TEST(WebGuardTest, ReadsSinceFromTheQueryElseTheLastEventId) {
  // The query's value wins over Last-Event-ID when both are given: ("42", "17") gives 42.
  EXPECT_EQ(events_since("42", ""), 42u);
  EXPECT_EQ(events_since("", "17"), 17u);
  EXPECT_EQ(events_since("42", "17"), 42u);
  // The whole uint64 range is read. One past its top, a sign or a trailing letter is refused, and
  // so is the case where neither value is given.
  EXPECT_EQ(events_since("18446744073709551615", ""), UINT64_MAX);
  EXPECT_EQ(events_since("18446744073709551616", ""), std::nullopt);
  EXPECT_EQ(events_since("-1", ""), std::nullopt);
  EXPECT_EQ(events_since("4x", ""), std::nullopt);
  EXPECT_EQ(events_since("", ""), std::nullopt);
}

TEST(WebGuardTest, GzipIsSentOnlyWhereTheBrowserTakesIt) {
  struct Case {
    const char* header;
    bool gzip;
  };
  // A q of zero in any spelling refuses gzip, even with a "*" after it. Any positive q accepts,
  // and x-gzip counts as gzip. The coding name must match whole, so "gzipper" does not.
  const Case cases[] = {
      {"gzip, deflate, br, zstd", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"br;q=1.0, gzip;q=0.8", true},
      {"*", true},
      {"", false},
      {"identity", false},
      {"br, deflate", false},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0.001", true},
      {"gzip;q=0, *", false},
      {"*;q=0", false},
      {"gzipper", false},
  };
  for (const Case& c : cases) EXPECT_EQ(accepts_gzip(c.header), c.gzip) << c.header;
}

TEST(WebGuardTest, IfNoneMatchNamesTheTagStrongOrWeak) {
  // The tag is kept with its quotes, as the header carries it.
  const std::string_view etag = R"("0123abcd")";
  struct Case {
    const char* header;
    bool matches;
  };
  // The weak W/ prefix still matches. A list matches when any member does, and "*" matches any
  // tag. An unquoted value or a tag one character short does not.
  const Case cases[] = {
      {R"("0123abcd")", true},
      {R"(W/"0123abcd")", true},
      {R"("ffff", "0123abcd")", true},
      {"*", true},
      {"", false},
      {R"("0123abc")", false},
      {"0123abcd", false},
      {R"("ffff")", false},
  };
  for (const Case& c : cases) EXPECT_EQ(etag_matches(c.header, etag), c.matches) << c.header;
  // Even an empty tag is not matched by an empty quoted one.
  EXPECT_FALSE(etag_matches(R"("")", "")) << "no tag matches nothing";
}

}  // namespace
}  // namespace tessavon
