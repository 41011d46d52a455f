// Who a request comes from behind a reverse proxy: only a trusted peer's
// X-Forwarded-For is read, and from it the right-most address that is not
// itself a trusted proxy, so what a visitor writes into the header itself
// never decides who it is.
#include "lib/web/web_proxies.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessavon {
namespace web_proxies_test {

TrustedProxies proxies_of(std::initializer_list<const char*> texts) {
  std::vector<AddressRange> ranges;
  for (const char* text : texts) {
    auto range = AddressRange::parse(text);
    EXPECT_TRUE(range) << text;
    if (range) ranges.push_back(*range);
  }
  return TrustedProxies(std::move(ranges));
}

TEST(WebProxiesTest, ReadsAddressesAndNetworksAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"127.0.0.1", true},     {"10.0.0.0/8", true},  {"192.168.1.0/24", true},
      {"::1", true},           {"fd00::/8", true},    {"0.0.0.0/0", true},
      {"10.0.0.0/33", false},  {"fd00::/129", false}, {"10.0.0.0/", false},
      {"10.0.0.0/8x", false},  {"localhost", false},  {"", false},
      {"[::1]", false},        {"1.2.3", false},      {"10.0.0.0/-1", false},
      {"127.0.0.1:80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressRange::parse(c.text).has_value(), c.valid) << c.text;
}

TEST(WebProxiesTest, NetworksHoldTheirAddressesOnly) {
  const TrustedProxies trusted = proxies_of({"10.0.0.0/8", "192.168.7.128/25", "fd00::/8", "::1"});
  struct Case {
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"10.200.3.4", true},     {"11.0.0.1", false},
      {"192.168.7.128", true},  {"192.168.7.255", true},
      {"192.168.7.127", false}, {"fd12::5", true},
      {"fe80::1", false},       {"::1", true},
      {"::2", false},           {"::ffff:10.1.1.1", true},
      {"[fd00::1]", true},      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(trusted.contains(c.address), c.inside) << c.address;
}

TEST(WebProxiesTest, TheClientIsTheRightMostAddressThatIsNoTrustedProxy) {
  const TrustedProxies trusted = proxies_of({"127.0.0.1", "10.0.0.0/8"});
  struct Case {
    const char* what;
    const char* peer;
    std::vector<std::string_view> forwarded;
    const char* client;
  };
  const Case cases[] = {
      {"a proxy names its visitor", "127.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
      {"what the visitor wrote left of it is not believed",
       "127.0.0.1",
       {"198.51.100.1, 203.0.113.5"},
       "203.0.113.5"},
      {"a chain of trusted proxies is walked through",
       "127.0.0.1",
       {"203.0.113.5, 10.1.2.3"},
       "203.0.113.5"},
      {"header lines count in order", "127.0.0.1", {"203.0.113.5", "10.1.2.3"}, "203.0.113.5"},
      {"an IPv6 visitor, bracketed or not", "127.0.0.1", {"[2001:db8::7]"}, "2001:db8::7"},
      {"no header: the proxy itself", "127.0.0.1", {}, "127.0.0.1"},
      {"only trusted hops: the left-most of them", "127.0.0.1", {"10.0.0.9, 10.0.0.8"}, "10.0.0.9"},
      {"no address stops at the hop that passed it on",
       "127.0.0.1",
       {"203.0.113.5, unknown, 10.0.0.8"},
       "10.0.0.8"},
      {"empty entries are skipped", "127.0.0.1", {"203.0.113.5,, "}, "203.0.113.5"},
      {"an untrusted peer's header is ignored", "127.0.0.2", {"203.0.113.5"}, "127.0.0.2"},
      {"a forged proxy address from outside too", "198.51.100.1", {"10.0.0.1"}, "198.51.100.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(trusted.client_of(c.peer, c.forwarded), c.client) << c.what;

  const TrustedProxies none;
  const std::vector<std::string_view> forged = {"203.0.113.5"};
  EXPECT_EQ(none.client_of("127.0.0.1", forged), "127.0.0.1") << "no trusted proxy: ignored";
}

}  // namespace web_proxies_test
}  // namespace tessavon
