#include "auth/account_text.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(AccountTextTest, UserNameAndFallbackFile) {
  struct Case {
    std::string email;
    std::string user_name;
    std::string file;
  };
  const Case cases[] = {
      {"a.b@example.com", "google_oauth_token_v2:a.b@example.com",
       "tokens_a_b_example_com.fallback.json"},
      {"  Alice.Smith@Example.COM \t", "google_oauth_token_v2:alice.smith@example.com",
       "tokens_alice_smith_example_com.fallback.json"},
      // U+3000 is white space; the capital Đ lower-cases, and each accented letter becomes one "_".
      {"\u3000Đức@x.vn\u00A0", "google_oauth_token_v2:đức@x.vn", "tokens___c_x_vn.fallback.json"},
      {"x+tag@y.io", "google_oauth_token_v2:x+tag@y.io", "tokens_x_tag_y_io.fallback.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(token_user_name(c.email), c.user_name);
    EXPECT_EQ(fallback_token_path("/data/tokens.fallback.json", c.email),
              std::filesystem::path("/data") / c.file);
  }
  EXPECT_EQ(fallback_token_path("tokens.fallback.json", "a@b"),
            std::filesystem::path(".") / "tokens_a_b.fallback.json");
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
