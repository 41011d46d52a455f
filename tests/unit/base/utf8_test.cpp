#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(Utf8Test, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\r abc", "abc"},
      {"\u00a0abc\u3000", "abc"},        // no-break space, ideographic space
      {"\u2028abc\u205f\u202f", "abc"},  // line separator, math space, narrow nbsp
      {"\u200babc", "\u200babc"},        // zero-width space is not White_Space
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {"x\xff ", "x\xff"},  // stops at an invalid byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::trim_white_space(c.in), c.out) << c.in;
}

TEST(Utf8Test, ValidityAndUtf16Length) {
  EXPECT_EQ(utf8::utf16_length("abc"), 3u);
  EXPECT_EQ(utf8::utf16_length("ệ"), 1u);
  EXPECT_EQ(utf8::utf16_length("\U0001F600"), 2u);           // outside the BMP: a surrogate pair
  EXPECT_FALSE(utf8::utf16_length("\xc0\x80").has_value());  // overlong
  EXPECT_FALSE(utf8::utf16_length("\xed\xa0\x80").has_value());  // surrogate
  EXPECT_FALSE(utf8::utf16_length("\xe2\x82").has_value());      // truncated
  EXPECT_TRUE(utf8::is_valid("Tiếng Việt"));
  EXPECT_FALSE(utf8::is_valid("\xf5\x80\x80\x80"));
}

TEST(Utf8Test, AppendRoundTrips) {
  for (char32_t cp : {U'A', U'\u00e9', U'\u20ac', U'\U0001F600'}) {
    std::string s;
    utf8::append(s, cp);
    auto d = utf8::decode_at(s, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->code_point, cp);
    EXPECT_EQ(d->length, s.size());
  }
}

}  // namespace
}  // namespace tessavon
