// Pictures too large for the viewer, scaled down before they are answered.
// A 15 MiB photograph of 8000 px answered whole is a 20 MiB data URL the
// window then decodes at full size; nobody sees more than a screen of it.
//
// JPEG and PNG are read a row at a time (libjpeg's own scaling of the DCT
// for a JPEG, an average of k x k pixels besides where that is not enough)
// and written a row at a time, so neither picture is ever whole in memory.
// An opaque picture comes out as JPEG, one with transparency as PNG. Other
// formats, interlaced PNGs and JPEGs that libjpeg can only decode whole
// (progressive ones, past a memory bound) are answered as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon {

// Larger than any window's viewer shows.
inline constexpr std::uint32_t kPreviewLongSide = 4096;
// What libjpeg may use for one picture; more (a progressive JPEG keeps
// every coefficient of the whole picture) and the picture goes as it is.
inline constexpr long kJpegMemoryBound = 48L * 1024 * 1024;

struct EncodedPicture {
  std::string bytes;
  std::string mime_type;  // "image/jpeg" or "image/png"
};

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// A JPEG's or PNG's size as its header states it; nullopt for anything else.
std::optional<PictureSize> picture_size(std::string_view bytes);

// `bytes` scaled so its long side is at most `max_side`, when it is a JPEG
// or PNG larger than that; nullopt when it fits, is of another kind, or
// cannot be read this way (it is then answered as it is).
std::optional<EncodedPicture> scale_down_picture(std::string_view bytes,
                                                 std::uint32_t max_side = kPreviewLongSide);

// Whole-picture encoders, for pictures made in memory (the tests' own):
// 8-bit rows of `channels` samples (JPEG: 1 or 3; PNG: 3 or 4).
std::optional<std::string> encode_jpeg(std::string_view pixels, std::uint32_t width,
                                       std::uint32_t height, int channels, int quality = 90);
std::optional<std::string> encode_png(std::string_view pixels, std::uint32_t width,
                                      std::uint32_t height, int channels);

}  // namespace tessavon
