#include "auth/account_text.hpp"

#include <set>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(AccountTextTest, UserNameAndFallbackFile) {
  struct Case {
    std::string email;
    std::string user_name;
    std::string file;
  };
  // The file is named by the SHA-256 of the trimmed, lower-cased address:
  // "a.b@", "a-b@" and "a_b@" are three accounts and get three files.
  const Case cases[] = {
      {"a.b@example.com", "google_oauth_token_v2:a.b@example.com",
       "tokens_a6f1bad172104d254e536c6b8dbab9bb2d1e2427e766189525c1099ea578d690.fallback.json"},
      {"  Alice.Smith@Example.COM \t", "google_oauth_token_v2:alice.smith@example.com",
       "tokens_7dcd3a39ad3a8d2145645ec612ed4f6fa3f297b47bdcf7e0aeb76040f5e24e89.fallback.json"},
      // U+3000 is white space; the capital Đ lower-cases.
      {"\u3000Đức@x.vn\u00A0", "google_oauth_token_v2:đức@x.vn",
       "tokens_6cfc55f6707ee4a0b623803ef4ffaefdda73b2cab16c8d46bdf8a841d13db3f8.fallback.json"},
      {"x+tag@y.io", "google_oauth_token_v2:x+tag@y.io",
       "tokens_9e550229ece5002d7350feddd53c35c67b09dad58437d9bba767629b488aa4ba.fallback.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(token_user_name(c.email), c.user_name);
    EXPECT_EQ(fallback_token_path("/data/tokens.fallback.json", c.email),
              std::filesystem::path("/data") / c.file);
  }
  EXPECT_EQ(
      fallback_token_path("tokens.fallback.json", "a@b"),
      std::filesystem::path(".") /
          "tokens_7508d8b5018ea640b85269861a101203f0c26900555268e930025dac844b0f35.fallback.json");
  std::set<std::filesystem::path> files;
  for (const char* email : {"a.b@x.y", "a-b@x.y", "a_b@x.y", "a+b@x.y", "ab@x.y"})
    files.insert(fallback_token_path("/data/tokens.fallback.json", email));
  EXPECT_EQ(files.size(), 5u);
}

TEST(AccountTextTest, EmailMatch) {
  EXPECT_TRUE(email_matches("Alice@Example.com", "  alice@example.COM "));
  EXPECT_FALSE(email_matches("alice@example.com", "alice@example.co"));
  // Only ASCII letters fold: a non-ASCII capital is a different account.
  EXPECT_FALSE(email_matches("Đ@x", "đ@x"));
}

TEST(AccountTextTest, TrimKeepsInnerSpaces) {
  EXPECT_EQ(trim_unicode(" \u2003a b\u2028 "), "a b");
  EXPECT_EQ(trim_unicode(" \t "), "");
}

}  // namespace
}  // namespace tessavon
