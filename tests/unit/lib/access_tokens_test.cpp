// The listener's token file: a token is shown once and only its hash is
// kept, names are unique, scopes are kept, a revoked token stops working at
// once, and a file changed by another process is read again.
#include "lib/web/access_tokens.hpp"

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

// Issues one token with a default name and one with a given name, then checks the shown secret,
// the file's owner-only mode, and that neither the full secret nor its part after the prefix
// appears in the stored file. It also checks the listing in creation order and that verify accepts
// only the exact secrets.
TEST(AccessTokensTest, ATokenIsShownOnceAndOnlyItsHashIsStored) {
  TempDir dir;
  AccessTokenFile file(dir.path());
  auto first = file.create(std::nullopt, AccessScope::Control, 1000);
  ASSERT_TRUE(first) << first.error().message();
  auto second = file.create("laptop", AccessScope::Read, 2000);
  ASSERT_TRUE(second) << second.error().message();

  EXPECT_EQ(first->record.name, "token-1");
  EXPECT_TRUE(first->secret.starts_with(kAccessTokenPrefix));
  // The 4 is the prefix; 32 bytes are 256 bits, and at 6 bits per Base64url character without
  // padding that rounds up to 43 characters.
  EXPECT_GE(first->secret.size(), 4u + 43u) << "32 random bytes in Base64url";
  EXPECT_NE(first->secret, second->secret);

  struct stat st {};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  // The file type bits are masked off so only the permission bits are compared: read and write for
  // the owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto stored = read_whole_file(file.path());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find(first->secret), std::string::npos);
  EXPECT_EQ(stored->find(first->secret.substr(4)), std::string::npos);

  auto listed = file.list();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0], first->record);
  EXPECT_EQ((*listed)[1].name, "laptop");
  EXPECT_EQ((*listed)[1].scope, AccessScope::Read);
  EXPECT_EQ((*listed)[1].createdAt, 2000);

  EXPECT_EQ(file.verify(first->secret), first->record);
  EXPECT_EQ(file.verify(second->secret), second->record);
  // The empty string, the bare prefix, one extra character, one character short and the stored
  // hash must all be refused, so holding the file's hash never counts as holding the token.
  for (const std::string& wrong :
       {std::string(), std::string("tsv_"), first->secret + "x",
        first->secret.substr(0, first->secret.size() - 1), first->record.sha256})
    EXPECT_EQ(file.verify(wrong), std::nullopt) << wrong;
}

// A repeated name is refused with an error that quotes it. Empty names, spaces, path characters,
// non-ASCII letters, newlines and 65 characters are all refused.
TEST(AccessTokensTest, NamesAreUniqueAndPlain) {
  TempDir dir;
  AccessTokenFile file(dir.path());
  ASSERT_TRUE(file.create("phone", AccessScope::Control, 1));
  auto again = file.create("phone", AccessScope::Read, 2);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("phone"), std::string::npos);
  for (const std::string& bad : {std::string(""), std::string("a b"), std::string("../x"),
                                 std::string("tên"), std::string(65, 'a'), std::string("a\nb")})
    EXPECT_FALSE(file.create(bad, AccessScope::Control, 3)) << bad;
  // 64 characters is accepted while 65 above is not, which places the length limit exactly at 64.
  EXPECT_TRUE(file.create(std::string(64, 'a'), AccessScope::Control, 4));
  // Default names skip the ones taken.
  ASSERT_TRUE(file.create("token-1", AccessScope::Control, 5));
  // "token-1" was taken by name just before, so the default name for this token comes out as
  // "token-2".
  auto next = file.create(std::nullopt, AccessScope::Control, 6);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->record.name, "token-2");
}

// Two AccessTokenFile objects on one directory stand for two processes. The engine sees each
// create and revoke made through the other object without being told.
TEST(AccessTokensTest, ARevokedTokenStopsAtItsNextUseEvenFromAnotherProcess) {
  TempDir dir;
  AccessTokenFile engine(dir.path());
  AccessTokenFile command_line(dir.path());
  auto issued = command_line.create("ci", AccessScope::Control, 1);
  ASSERT_TRUE(issued);
  ASSERT_EQ(engine.verify(issued->secret), issued->record);
  EXPECT_TRUE(engine.still_valid(issued->record));

  auto gone = command_line.revoke("ci");
  ASSERT_TRUE(gone);
  // revoke succeeds in both cases; its value is true when a token was removed and false when no
  // token had that name.
  EXPECT_TRUE(*gone);
  EXPECT_EQ(engine.verify(issued->secret), std::nullopt);
  EXPECT_FALSE(engine.still_valid(issued->record));
  auto missing = command_line.revoke("ci");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // A token made anew under the old name is another token.
  auto renewed = command_line.create("ci", AccessScope::Control, 2);
  ASSERT_TRUE(renewed);
  // The old record stays invalid even though a new token now has its name, so still_valid compares
  // more than the name.
  EXPECT_FALSE(engine.still_valid(issued->record));
  EXPECT_TRUE(engine.still_valid(renewed->record));
}

TEST(AccessTokensTest, AFileThatCannotBeReadLetsNobodyIn) {
  TempDir dir;
  AccessTokenFile file(dir.path());
  auto issued = file.create("x", AccessScope::Control, 1);
  ASSERT_TRUE(issued);
  {
    // Truncating and writing broken JSON simulates damage made outside the class. After that,
    // verify, list and create must all fail.
    std::ofstream out(file.path(), std::ios::trunc);
    out << "{\"tokens\": [ broken";
  }
  EXPECT_EQ(file.verify(issued->secret), std::nullopt);
  EXPECT_FALSE(file.list());
  EXPECT_FALSE(file.create("y", AccessScope::Control, 2)) << "a damaged file is not overwritten";
}

}  // namespace
}  // namespace tessavon
