/*
 * Checks that uuid_v4 gives 36-character lowercase ids with version nibble 4 and variant nibble 8,
 * 9, a or b, with no repeat in 200 draws. random_bytes gives exactly the length asked for,
 * including an empty result for zero.
 */
#include "base/random.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// The variant nibble is limited to 8, 9, a or b because its top two bits are 10.
TEST(RandomTest, UuidV4ShapeVersionAndVariant) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RandomTest, RandomBytesHaveTheAskedLengthAndDiffer) {
  auto a = random_bytes(48);
  auto b = random_bytes(48);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 48u);
  EXPECT_NE(*a, *b);
  auto none = random_bytes(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tessavon
