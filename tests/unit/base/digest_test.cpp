/*
 * Checks MD5 and SHA-256 against known hex digests and checks lower-case hex output. A streaming
 * object fed in uneven pieces must give the same hex as the one-shot function. After finish_hex,
 * the same object must be ready to digest a new message.
 */
#include "base/digest.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(DigestTest, Md5KnownVectors) {
  struct Case {
    std::string input;
    std::string hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(md5_hex(c.input), c.hex) << c.input;
  }
}

// Shared by both digest types. It feeds 100000 generated bytes in pieces of 1, 63, 64, 65, 4096
// and 7 bytes (4296 in all), then the rest in one call, so block boundaries fall both inside a
// call and between calls.
template <typename Digest>
void expect_streaming_equals_one_shot(std::string (*one_shot)(std::string_view),
                                      const std::string& abc_hex) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 31 + 7);
  Digest m;
  // Uneven pieces that straddle the 64-byte block size.
  std::size_t pos = 0;
  for (std::size_t piece : {1u, 63u, 64u, 65u, 4096u, 7u}) {
    m.update(std::string_view(data).substr(pos, piece));
    pos += piece;
  }
  m.update(std::string_view(data).substr(pos));
  // The one-shot function is the reference. Any bytes lost or repeated across a piece boundary
  // would change the digest.
  EXPECT_EQ(m.finish_hex(), one_shot(data));
  // After finishing, the object digests a fresh message.
  m.update("abc");
  EXPECT_EQ(m.finish_hex(), abc_hex);
}

TEST(DigestTest, StreamingEqualsOneShotAndRestarts) {
  expect_streaming_equals_one_shot<Md5>(&md5_hex, "900150983cd24fb0d6963f7d28e17f72");
  expect_streaming_equals_one_shot<Sha256>(
      &sha256_hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DigestTest, Sha256KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256("abc").size(), 32u);
}

// to_hex pads each byte to two lower-case digits, so 0x0f gives "0f", not "f".
TEST(DigestTest, HexIsLowerCaseTwoDigitsPerByte) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
}

}  // namespace
}  // namespace tessavon
