#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(AsciiTest, FoldsAsciiLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"D41D8CD98F00B204E9800998ECF8427E", "d41d8cd98f00b204e9800998ecf8427e", true},
      {"abc", "abcd", false},
      {"", "", true},
      // '[' and '{' sit 32 apart like 'A' and 'a', and are not letters.
      {"[", "{", false},
      // Bytes of UTF-8 are left as they are.
      {"Đ", "đ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_EQ(ascii_lowercase("HTTPS://Drive.Google.COM/Đ"), "https://drive.google.com/Đ");
  EXPECT_TRUE(ascii_istarts_with("HTTPS://x", "https://"));
  EXPECT_FALSE(ascii_istarts_with("http", "https://"));
  EXPECT_TRUE(ascii_iends_with("Ảnh.ZIP", ".zip"));
  EXPECT_FALSE(ascii_iends_with("zip", ".zip"));
}

}  // namespace
}  // namespace tessavon
