// The daemon's listener options for a reverse proxy: the proxies it trusts
// and the path it is served under, read strictly, and only with --listen.
#include "lib/web/web_options.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessavon {
namespace web_options_test {

Result<SplitDaemonArgs> split(std::vector<std::string> args) {
  args.insert(args.begin(), "tessavon-daemon");
  return split_web_options(args);
}

TEST(WebOptionsTest, TrustedProxiesAndTheBasePathGoToTheListener) {
  auto split_args =
      split({"--listen", "127.0.0.1:8080", "--trusted-proxy", "127.0.0.1", "--trusted-proxy",
             "fd00::/8", "--base-path", "/tessavon/", "--data-dir", "/d"});
  ASSERT_TRUE(split_args) << split_args.error().message();
  ASSERT_TRUE(split_args->web);
  EXPECT_EQ(split_args->rest, (std::vector<std::string>{"tessavon-daemon", "--data-dir", "/d"}));
  const WebListenerOptions& web = *split_args->web;
  EXPECT_EQ(web.base_path, "/tessavon");
  ASSERT_EQ(web.trusted_proxies.size(), 2u);
  const TrustedProxies proxies(web.trusted_proxies);
  EXPECT_TRUE(proxies.contains("127.0.0.1"));
  EXPECT_TRUE(proxies.contains("fd00::9"));
  EXPECT_FALSE(proxies.contains("127.0.0.2"));
}

TEST(WebOptionsTest, AWrongValueOrNoListenerIsRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {"--listen", "127.0.0.1:0", "--trusted-proxy", "proxy.example"},
      {"--listen", "127.0.0.1:0", "--trusted-proxy", "10.0.0.0/40"},
      {"--listen", "127.0.0.1:0", "--trusted-proxy"},
      {"--listen", "127.0.0.1:0", "--base-path", "tessavon"},
      {"--listen", "127.0.0.1:0", "--base-path", "/a/../b"},
      {"--trusted-proxy", "127.0.0.1"},
      {"--base-path", "/tessavon"},
  };
  for (const auto& args : refused) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_FALSE(split(args)) << shown;
  }
}

}  // namespace web_options_test
}  // namespace tessavon
