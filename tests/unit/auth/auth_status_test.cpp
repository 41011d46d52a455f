/*
 * Pins the exact JSON text that auth_status_json makes from an AuthStatus: member order, how
 * absent values and the accounts list are written, and escaping.
 */
#include "auth/auth_status.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// Every member is written even on a default status: false for flags, null for unset optionals and
// [] for no accounts.
TEST(AuthStatusTest, EmptyStatusWritesEveryMemberInOrder) {
  EXPECT_EQ(
      auth_status_json(AuthStatus{}),
      R"({"configured":false,"authenticated":false,"hasBuiltinOauth":false,)"
      R"("usingCustomOauth":false,"clientIdPreview":null,"userEmail":null,"userName":null,)"
      R"("userPhoto":null,"storageUsed":null,"storageLimit":null,"needsSignIn":false,"accounts":[]})");
}

// Values pass through unchanged: the email keeps its spaces, quotes and the backslash are escaped,
// the largest uint64 is written in full, and a zero limit stays 0 rather than null. Each account
// writes email, name and photoUrl, with null for absent parts.
TEST(AuthStatusTest, FilledStatusWithAccountsAndEscapes) {
  AuthStatus s;
  s.configured = true;
  s.authenticated = true;
  s.usingCustomOauth = true;
  s.clientIdPreview = "1234567890...abcdefgh";
  s.userEmail = " A@b.c ";
  s.userName = "Nguyễn \"Văn\" A\\";
  s.storageUsed = 18446744073709551615u;
  s.storageLimit = 0;
  s.accounts = {{"a@b.c", "A", std::nullopt}, {"x@y.z", std::nullopt, "https://p/x"}};
  EXPECT_EQ(
      auth_status_json(s),
      R"({"configured":true,"authenticated":true,"hasBuiltinOauth":false,)"
      R"("usingCustomOauth":true,"clientIdPreview":"1234567890...abcdefgh",)"
      R"("userEmail":" A@b.c ","userName":"Nguyễn \"Văn\" A\\","userPhoto":null,)"
      R"("storageUsed":18446744073709551615,"storageLimit":0,"needsSignIn":false,"accounts":[)"
      R"({"email":"a@b.c","name":"A","photoUrl":null},)"
      R"({"email":"x@y.z","name":null,"photoUrl":"https://p/x"}]})");
}

}  // namespace
}  // namespace tessavon
