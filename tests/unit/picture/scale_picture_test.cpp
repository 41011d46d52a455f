// Pictures larger than the viewer needs come out scaled down, read and
// written a row at a time; anything else is left to go as it is.
#include "picture/scale_picture.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "picture/data_url.hpp"

namespace tessavon {
namespace scale_picture_test {

// A picture of `channels` samples whose values vary over it.
std::string gradient(std::uint32_t width, std::uint32_t height, int channels) {
  std::string pixels(static_cast<std::size_t>(width) * height * static_cast<std::size_t>(channels),
                     '\0');
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        pixels[(static_cast<std::size_t>(y) * width + x) * static_cast<std::size_t>(channels) +
               static_cast<std::size_t>(c)] = static_cast<char>((x + 3 * y + 50 * c) % 256);
  return pixels;
}

std::string jpeg(std::uint32_t width, std::uint32_t height, int channels = 3) {
  return encode_jpeg(gradient(width, height, channels), width, height, channels).value();
}

std::string png(std::uint32_t width, std::uint32_t height, int channels) {
  return encode_png(gradient(width, height, channels), width, height, channels).value();
}

TEST(ScalePictureTest, LargePicturesComeOutWithinTheLongSide) {
  struct Case {
    const char* what;
    std::string bytes;
    PictureSize scaled;  // 0 x 0: left as it is
    const char* mime;
  };
  const std::vector<Case> cases = {
      // libjpeg's 6/8 is the largest eighth within 4096.
      {"JPEG 5000x3000", jpeg(5000, 3000), {3750, 2250}, "image/jpeg"},
      {"grey JPEG one pixel over", jpeg(4097, 10, 1), {3585, 9}, "image/jpeg"},
      // An eighth is still too wide: 2 x 2 blocks are averaged besides.
      {"JPEG 40000 wide", jpeg(40000, 16), {2500, 1}, "image/jpeg"},
      {"JPEG at the bound", jpeg(4096, 64), {0, 0}, ""},
      // Opaque PNG comes out as JPEG, one with alpha as PNG; 3 x 3 and
      // 2 x 2 blocks, the last block of a row or column partial.
      {"PNG RGB 9000x100", png(9000, 100, 3), {3000, 34}, "image/jpeg"},
      {"PNG RGBA 5000x51", png(5000, 51, 4), {2500, 26}, "image/png"},
      {"small PNG", png(300, 200, 4), {0, 0}, ""},
      {"GIF", "GIF89a\x01\x00\x01\x00", {0, 0}, ""},
      {"not a picture", "hello", {0, 0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto scaled = scale_down_picture(c.bytes, kPreviewLongSide);
    if (c.scaled.width == 0) {
      EXPECT_FALSE(scaled.has_value());
      continue;
    }
    ASSERT_TRUE(scaled.has_value());
    EXPECT_EQ(scaled->mime_type, c.mime);
    EXPECT_EQ(picture_size(scaled->bytes), c.scaled);
  }
}

// A damaged picture is never a crash or a half picture: it goes as it is.
TEST(ScalePictureTest, DamagedOrUnsupportedPicturesAreLeftAsTheyAre) {
  const std::string whole_jpeg = jpeg(5000, 100);
  const std::string whole_png = png(5000, 100, 3);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"JPEG cut in its header", whole_jpeg.substr(0, 40)},
      {"PNG cut in its header", whole_png.substr(0, 20)},
      {"PNG cut in its rows", whole_png.substr(0, whole_png.size() / 2)},
      {"PNG with a broken row",
       [&] {
         std::string b = whole_png;
         for (std::size_t i = b.size() / 2; i < b.size() / 2 + 64; ++i) b[i] = '\x55';
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(scale_down_picture(c.bytes, kPreviewLongSide).has_value());
  }
  // A JPEG cut in its rows decodes with grey filling the rest, as viewers
  // show it; its size is right either way.
  auto cut = scale_down_picture(whole_jpeg.substr(0, whole_jpeg.size() / 2), kPreviewLongSide);
  if (cut) {
    EXPECT_EQ(picture_size(cut->bytes), (PictureSize{3750, 75}));
  }
}

// The pixels of a block are averaged, transparency included.
TEST(ScalePictureTest, BlocksAreAveraged) {
  // 8 x 2 RGBA: the left half opaque red, the right half clear blue.
  std::string pixels;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      pixels += x < 4 ? std::string("\xff\x00\x00\xff", 4) : std::string("\x00\x00\xff\x00", 4);
  const std::string source = encode_png(pixels, 8, 2, 4).value();
  auto scaled = scale_down_picture(source, 4);
  ASSERT_TRUE(scaled);
  ASSERT_EQ(scaled->mime_type, "image/png");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, scaled->bytes.data(), scaled->bytes.size()),
            0);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr), 0);
  ASSERT_EQ(image.width, 4u);
  ASSERT_EQ(image.height, 1u);
  const std::vector<std::uint8_t> expected = {255, 0, 0,   255, 255, 0, 0,   255,
                                              0,   0, 255, 0,   0,   0, 255, 0};
  EXPECT_EQ(out, expected);
}

TEST(ScalePictureTest, DataUrlJsonIsOneJsonString) {
  EXPECT_EQ(data_url_json("image/png", "PNG"), "\"data:image/png;base64,UE5H\"");
  EXPECT_EQ(data_url_json("image/x\"y", ""), "\"data:image/x\\\"y;base64,\"");
  EXPECT_EQ(to_data_url("image/gif", "GIF8"), "data:image/gif;base64," + base64_encode("GIF8"));
}

}  // namespace scale_picture_test
}  // namespace tessavon
