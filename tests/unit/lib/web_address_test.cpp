// The listener's address and base path as the daemon's options give them.
#include "lib/web/web_address.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tessavon {
namespace web_address_test {

// Each case pairs the option text with the address and port that parse_listen_address must return,
// or nullopt where it must refuse. The port is a std::uint16_t, so 65535 is kept and 65536 is
// refused.
TEST(WebAddressTest, AListenAddressIsAnIpLiteralAndAPort) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, std::uint16_t>> parsed;  // nullopt: refused
  };
  const Case cases[] = {
      {"127.0.0.1:8080", std::pair{"127.0.0.1", 8080}},
      {"0.0.0.0:0", std::pair{"0.0.0.0", 0}},
      {"[::1]:8080", std::pair{"::1", 8080}},
      {"[fe80::1]:65535", std::pair{"fe80::1", 65535}},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:80a", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"localhost:8080", std::nullopt},  // a name, not an address
      {"::1:8080", std::nullopt},        // IPv6 needs its brackets
      {"[::1]8080", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_listen_address(c.text);
    // An ASSERT rather than an EXPECT: when the presence differs, the test stops here, so
    // *c.parsed is never read for a case that expected a refusal.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
    if (parsed) {
      EXPECT_EQ(*parsed, *c.parsed);
    } else {
      // A refusal's message must name the --listen option, so a daemon started with a bad value
      // points at the flag it was given.
      EXPECT_NE(parsed.error().message().find("--listen"), std::string::npos);
    }
  }
}

TEST(WebAddressTest, OnlyLoopbackAddressesCountAsLoopback) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true}, {"127.255.0.9", true}, {"::1", true},
      {"0.0.0.0", false},  {"10.0.0.1", false},   {"::", false},
      {"fe80::1", false},  {"localhost", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_loopback_address(c.address), c.loopback) << c.address;
}

// A trailing slash is dropped, so "/" and "//" both keep the empty base. Anything not starting
// with a slash is refused, and so is an empty inner segment, a dot segment, a space, a query mark,
// a percent escape or a non-ASCII letter.
TEST(WebAddressTest, ABasePathIsKeptWithoutItsSlashAndOnlyOfPlainSegments) {
  struct Case {
    const char* text;
    const char* kept;  // nullptr: refused
  };
  const Case cases[] = {
      {"/tessavon", "/tessavon"},
      {"/tessavon/", "/tessavon"},
      {"/team/drive-1", "/team/drive-1"},
      {"/a.b_c~d", "/a.b_c~d"},
      {"/", ""},
      {"//", ""},
      {"", nullptr},
      {"tessavon", nullptr},
      {"/a//b", nullptr},
      {"/a/./b", nullptr},
      {"/..", nullptr},
      {"/a b", nullptr},
      {"/a?b", nullptr},
      {"/a%2fb", nullptr},
      {"/ả", nullptr},
  };
  for (const Case& c : cases) {
    auto base = parse_base_path(c.text);
    if (!c.kept) {
      EXPECT_FALSE(base) << c.text;
      continue;
    }
    // ASSERT, so that *base is never read for a case that should have been kept but was refused.
    ASSERT_TRUE(base) << c.text;
    EXPECT_EQ(*base, c.kept) << c.text;
  }
}

}  // namespace web_address_test
}  // namespace tessavon
