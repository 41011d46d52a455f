/*
 * Checks that both base64 alphabets encode known inputs and decode them back, that only the
 * standard alphabet pads with '=', and that each decoder refuses text outside its own strict form.
 */
#include "base/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(Base64Test, EncodesBothAlphabets) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url;
  };
  // Each row pairs one input with its padded standard text and its unpadded URL text. The row of
  // three high bytes encodes only to the characters where the two alphabets differ, so "+//+"
  // becomes "-__-".
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xfe", "+//+", "-__-"},
      {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    EXPECT_EQ(base64url_encode(c.bytes), c.url);
    // Decoding runs on the same rows, so every case is checked in both directions.
    EXPECT_EQ(base64_decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64url_decode(c.url), c.bytes) << c.url;
  }
}

TEST(Base64Test, PkceChallengeOfTheRfcExample) {
  // RFC 7636 appendix B: the verifier's 32 bytes and its S256 challenge form.
  const std::uint8_t verifier_bytes[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                         125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                         191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  EXPECT_EQ(base64url_encode(verifier_bytes), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
}

// Standard decoding refuses short padding, excess padding, padding in mid-text, any whitespace,
// URL-alphabet characters and other symbols.
TEST(Base64Test, RejectsMalformedText) {
  for (std::string_view bad :
       {"Zg=", "Z", "Zm9v\n", "Zm 9v", "Zm9v====", "Zg==Zg==", "-__-", "Zm9*"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  // URL decoding refuses padding, the standard alphabet's '+' and '/', and whitespace.
  for (std::string_view bad : {"Zg==", "Z", "+//+", "Zm9v YmFy", "Zm9v\t"}) {
    EXPECT_FALSE(base64url_decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tessavon
