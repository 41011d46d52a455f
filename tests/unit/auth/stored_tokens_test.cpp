/*
 * Checks the plain helpers that build StoredTokens from a token endpoint reply and write
 * StoredTokens as compact JSON, with no store or network involved.
 */
#include "auth/stored_tokens.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// A fixed issue time, so each expected expires_at is kNow plus a known lifetime.
constexpr std::int64_t kNow = 1'700'000'000;

TEST(NewTokenRuleTest, LifetimeTable) {
  struct Case {
    std::optional<std::int64_t> expires_in;
    std::int64_t lifetime;
  };
  // Lifetimes under 60 seconds, including zero, negative and INT64_MIN, are raised to 60, and a
  // missing expires_in becomes 3600; for example, 30 gives kNow + 60.
  const Case cases[] = {
      {3599, 3599}, {61, 61}, {60, 60},        {30, 60},
      {0, 60},      {-5, 60}, {INT64_MIN, 60}, {std::nullopt, 3600},
  };
  for (const auto& c : cases) {
    GoogleTokenResponse reply{.access_token = "a", .expires_in = c.expires_in};
    EXPECT_EQ(new_tokens_from_response(reply, kNow, std::nullopt).expires_at, kNow + c.lifetime)
        << c.expires_in.value_or(-1);
  }
  GoogleTokenResponse huge{.access_token = "a", .expires_in = INT64_MAX};
  // kNow + INT64_MAX would overflow, so the expected result saturates at INT64_MAX.
  EXPECT_EQ(new_tokens_from_response(huge, kNow, std::nullopt).expires_at, INT64_MAX);
}

TEST(NewTokenRuleTest, RefreshTokenAndType) {
  GoogleTokenResponse plain{.access_token = "new"};
  // A reply without refresh_token keeps the one passed in, and a missing token_type becomes
  // Bearer.
  StoredTokens kept = new_tokens_from_response(plain, kNow, "old-refresh");
  EXPECT_EQ(kept.access_token, "new");
  EXPECT_EQ(kept.refresh_token, "old-refresh");
  EXPECT_EQ(kept.token_type, "Bearer");

  GoogleTokenResponse with{.access_token = "new", .refresh_token = "r2", .token_type = "MAC"};
  StoredTokens replaced = new_tokens_from_response(with, kNow, "old-refresh");
  EXPECT_EQ(replaced.refresh_token, "r2");
  EXPECT_EQ(replaced.token_type, "MAC");

  EXPECT_EQ(new_tokens_from_response(plain, kNow, std::nullopt).refresh_token, std::nullopt);
}

TEST(StoredTokensJsonTest, CompactInDeclarationOrder) {
  StoredTokens tokens{"ya29.\"x\"", std::nullopt, 1700003600, "Bearer"};
  // Keys come in declaration order with no spaces, the quote inside the access token is escaped,
  // and an absent refresh token is written as null.
  EXPECT_EQ(stored_tokens_json(tokens),
            R"({"access_token":"ya29.\"x\"","refresh_token":null,"expires_at":1700003600,)"
            R"("token_type":"Bearer"})");
  tokens.refresh_token = "1//r";
  EXPECT_EQ(stored_tokens_json(tokens),
            R"({"access_token":"ya29.\"x\"","refresh_token":"1//r","expires_at":1700003600,)"
            R"("token_type":"Bearer"})");
}

}  // namespace
}  // namespace tessavon
