/*
 * Scales JPEG and PNG pictures down and encodes pixel rows as JPEG or PNG, all in memory. The
 * public functions sniff the leading bytes; a reader then decodes one row at a time into a
 * BoxScaler, whose averaged rows go through a callback straight into a JpegWriter or PngWriter
 * appending to a string. All codecs of one call share a Failure, so any libjpeg or libpng fault
 * jumps back to that call's setjmp and becomes nullopt. For JPEG input, libjpeg's own n/8 scaling
 * shrinks the picture first and BoxScaler finishes the job.
 */
#include "picture/scale_picture.hpp"

// libjpeg's header needs the standard C types first.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace tessavon {

namespace {

// libjpeg and libpng report a fault by calling back, and the callback must
// not return: it jumps back to the one setjmp of the function that owns the
// codecs. Every C++ object of that function is declared before its setjmp
// and lives in memory, so the jump skips no destructor and they are
// destroyed as usual when the function returns.
struct Failure {
  std::jmp_buf jump;
};

// mgr must stay the first member: libjpeg hands back a pointer to mgr as codec->err, and jpeg_fail
// casts it to the whole JpegErrors to reach failure.
struct JpegErrors {
  jpeg_error_mgr mgr;
  Failure* failure;
};

[[noreturn]] void jpeg_fail(j_common_ptr codec) {
  std::longjmp(reinterpret_cast<JpegErrors*>(codec->err)->failure->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

// jpeg_std_error fills in the defaults first; only the fatal exit and message output are replaced,
// so nothing is printed and a fatal error jumps.
void use_errors(JpegErrors& errors, Failure& failure) {
  jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpeg_fail;
  errors.mgr.output_message = jpeg_quiet;
  errors.failure = &failure;
}

// The error pointer is the Failure given when the read or write struct was created.
[[noreturn]] void png_fail(png_structp png, png_const_charp) {
  std::longjmp(static_cast<Failure*>(png_get_error_ptr(png))->jump, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// The start-of-image marker FF D8 followed by the FF of the next marker; at least four bytes are
// needed.
bool is_jpeg(std::string_view b) {
  return b.size() > 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
         static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

bool is_png(std::string_view b) {
  return b.size() > 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(b.data()), 0, 8) == 0;
}

// Rounds up: ceil_div(8000, 4096) is 2. b must not be 0.
std::uint32_t ceil_div(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>((a + b - 1) / b);
}

// Averages blocks of k x k pixels of rows handed in one at a time and hands
// on each finished row.
class BoxScaler {
 public:
  using Emit = std::function<void(const std::uint8_t*)>;

  // sums_ holds one running total per output column and channel; row_ is the averaged row handed
  // to emit.
  BoxScaler(std::uint32_t in_width, std::uint32_t in_height, int channels, std::uint32_t k,
            Emit emit)
      : in_width_(in_width),
        in_height_(in_height),
        channels_(static_cast<std::size_t>(channels)),
        k_(k),
        out_width_(ceil_div(in_width, k)),
        sums_(out_width_ * channels_, 0),
        row_(out_width_ * channels_, 0),
        emit_(std::move(emit)) {}

  std::uint32_t out_width() const { return out_width_; }
  std::uint32_t out_height() const { return ceil_div(in_height_, k_); }

  // Each input pixel adds to output column x / k, so with k = 2 pixel 5 goes to column 2. A block
  // is emitted after k rows, or earlier at the last input row, so exactly out_height() rows come
  // out.
  void push(const std::uint8_t* row) {
    for (std::uint32_t x = 0; x < in_width_; ++x) {
      std::uint32_t* sum = &sums_[(x / k_) * channels_];
      for (std::size_t c = 0; c < channels_; ++c) sum[c] += row[x * channels_ + c];
    }
    ++rows_in_block_;
    ++rows_seen_;
    if (rows_in_block_ == k_ || rows_seen_ == in_height_) flush();
  }

 private:
  // The last column and the last block can be partial, and count is the number of pixels actually
  // summed: width 5 with k = 2 gives 3 columns, the last one pixel wide, so after 2 rows its count
  // is 2. Adding count / 2 rounds to nearest; the sums are cleared for the next block.
  void flush() {
    for (std::uint32_t ox = 0; ox < out_width_; ++ox) {
      const std::uint32_t columns = std::min(k_, in_width_ - ox * k_);
      const std::uint32_t count = columns * rows_in_block_;
      for (std::size_t c = 0; c < channels_; ++c) {
        const std::size_t at = ox * channels_ + c;
        row_[at] = static_cast<std::uint8_t>((sums_[at] + count / 2) / count);
        sums_[at] = 0;
      }
    }
    rows_in_block_ = 0;
    emit_(row_.data());
  }

  std::uint32_t in_width_;
  std::uint32_t in_height_;
  std::size_t channels_;
  std::uint32_t k_;
  std::uint32_t out_width_;
  std::vector<std::uint32_t> sums_;
  std::vector<std::uint8_t> row_;
  std::uint32_t rows_in_block_ = 0;
  std::uint32_t rows_seen_ = 0;
  Emit emit_;
};

// A JPEG written a row at a time into a string of its own. (libjpeg's
// memory destination frees the buffers it outgrows but names the last one
// only when the picture ends, so after a failure its buffer has no owner.)
class JpegWriter {
 public:
  // The destination callbacks are captureless lambdas, so they convert to libjpeg's function
  // pointers and find the writer again through client_data, which start sets.
  explicit JpegWriter(Failure& failure) {
    use_errors(errors_, failure);
    codec_.err = &errors_.mgr;
    dest_.init_destination = [](j_compress_ptr c) { self(c).restart(); };
    // libjpeg calls this only when the whole buffer is full, so all of it is kept; TRUE tells it
    // there is room again.
    dest_.empty_output_buffer = [](j_compress_ptr c) -> boolean {
      JpegWriter& w = self(c);
      w.out_.append(reinterpret_cast<const char*>(w.buffer_.data()), w.buffer_.size());
      w.restart();
      return TRUE;
    };
    // At the end only the filled part, the size less free_in_buffer, is kept.
    dest_.term_destination = [](j_compress_ptr c) {
      JpegWriter& w = self(c);
      w.out_.append(reinterpret_cast<const char*>(w.buffer_.data()),
                    w.buffer_.size() - w.dest_.free_in_buffer);
    };
  }
  // created_ stops the destructor from destroying a codec that was never created, when the call
  // fails before start.
  ~JpegWriter() {
    if (created_) jpeg_destroy_compress(&codec_);
  }
  // libjpeg holds this object's address through client_data and dest_, so it must not be copied.
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // jpeg_set_defaults reads in_color_space, so the picture's shape is set before it; 1 channel is
  // encoded as grey, any other count as RGB.
  void start(std::uint32_t width, std::uint32_t height, int channels, int quality) {
    jpeg_CreateCompress(&codec_, JPEG_LIB_VERSION, sizeof codec_);
    created_ = true;
    codec_.client_data = this;
    codec_.dest = &dest_;
    codec_.image_width = width;
    codec_.image_height = height;
    codec_.input_components = channels;
    codec_.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&codec_);
    jpeg_set_quality(&codec_, quality, TRUE);
    jpeg_start_compress(&codec_, TRUE);
  }
  void row(const std::uint8_t* pixels) {
    // JSAMPROW is a non-const pointer, hence the cast.
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(pixels)};
    jpeg_write_scanlines(&codec_, rows, 1);
  }
  std::string finish() {
    jpeg_finish_compress(&codec_);
    return std::move(out_);
  }

 private:
  static JpegWriter& self(j_compress_ptr c) { return *static_cast<JpegWriter*>(c->client_data); }
  void restart() {
    dest_.next_output_byte = buffer_.data();
    dest_.free_in_buffer = buffer_.size();
  }

  JpegErrors errors_{};
  jpeg_compress_struct codec_{};
  jpeg_destination_mgr dest_{};
  bool created_ = false;
  std::array<unsigned char, 65536> buffer_{};
  std::string out_;
};

// A PNG written a row at a time.
class PngWriter {
 public:
  // The info struct is created only when the write struct was; creation does not jump, so callers
  // check usable() before relying on setjmp.
  explicit PngWriter(Failure& failure)
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_fail, png_quiet)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {}
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  bool usable() const { return png_ != nullptr && info_ != nullptr; }
  // Output is 8-bit, RGBA for four channels and RGB otherwise, not interlaced; bytes go through
  // append into out_, with no flush function.
  void start(std::uint32_t width, std::uint32_t height, int channels) {
    png_set_write_fn(png_, &out_, append, nullptr);
    png_set_IHDR(png_, info_, width, height, 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png_, 6);
    png_write_info(png_, info_);
  }
  void row(const std::uint8_t* pixels) { png_write_row(png_, pixels); }
  std::string finish() {
    png_write_end(png_, nullptr);
    return std::move(out_);
  }

 private:
  static void append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
  }

  png_structp png_;
  png_infop info_;
  std::string out_;
};

struct MemoryReader {
  std::string_view bytes;
  std::size_t at = 0;
};

// The bounds test subtracts so it cannot overflow; png_error jumps out through png_fail, so a
// short read never reaches the copy.
void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->bytes.size() - reader->at < length) png_error(png, "truncated");
  std::memcpy(out, reader->bytes.data() + reader->at, length);
  reader->at += length;
}

// The largest n of n/8 (libjpeg's scaling) that brings `side` within `max`;
// 1 when none does.
int jpeg_eighths(std::uint32_t side, std::uint32_t max) {
  // Tries 8/8 down to 1/8. Example: side 8000, max 4096: 8 to 5 give 8000 to 5000, too large, and
  // 4 gives 4000, so 4. A side of 40000 is still 5000 at 1/8, so 1 is returned and BoxScaler does
  // the rest.
  for (int n = 8; n >= 1; --n)
    if (ceil_div(static_cast<std::uint64_t>(side) * static_cast<std::uint64_t>(n), 8) <= max)
      return n;
  return 1;
}

class JpegReader {
 public:
  explicit JpegReader(Failure& failure) {
    use_errors(errors_, failure);
    codec_.err = &errors_.mgr;
  }
  ~JpegReader() {
    if (created_) jpeg_destroy_decompress(&codec_);
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // The memory bound is set before the header is read, and a picture needing more makes libjpeg
  // fail and jump. bytes must outlive the decompression, since jpeg_mem_src reads from them in
  // place.
  jpeg_decompress_struct& open(std::string_view bytes) {
    jpeg_CreateDecompress(&codec_, JPEG_LIB_VERSION, sizeof codec_);
    created_ = true;
    codec_.mem->max_memory_to_use = kJpegMemoryBound;
    jpeg_mem_src(&codec_, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&codec_, TRUE);
    return codec_;
  }

 private:
  JpegErrors errors_{};
  jpeg_decompress_struct codec_{};
  bool created_ = false;
};

std::optional<EncodedPicture> scale_jpeg(std::string_view bytes, std::uint32_t max_side) {
  Failure failure;
  JpegReader reader(failure);
  JpegWriter writer(failure);
  std::vector<std::uint8_t> row;
  std::optional<BoxScaler> box;
  if (setjmp(failure.jump) != 0) return std::nullopt;

  jpeg_decompress_struct& in = reader.open(bytes);
  const std::uint32_t long_side = std::max(in.image_width, in.image_height);
  if (long_side <= max_side) return std::nullopt;
  if (in.num_components != 1 && in.num_components != 3) return std::nullopt;  // CMYK
  in.scale_num = static_cast<unsigned int>(jpeg_eighths(long_side, max_side));
  in.scale_denom = 8;
  // Grey stays grey and three components become RGB, so output_components is 1 or 3, both of which
  // JpegWriter takes.
  in.out_color_space = in.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&in);
  const int channels = in.output_components;
  // k comes from the size after n/8 has been applied: 8000 px at 4/8 is 4000, so k = 1; 40000 px
  // at 1/8 is 5000, so k = 2 and the result is 2500 px.
  const std::uint32_t k =
      std::max<std::uint32_t>(1, ceil_div(std::max(in.output_width, in.output_height), max_side));
  box.emplace(in.output_width, in.output_height, channels, k,
              [&writer](const std::uint8_t* out) { writer.row(out); });
  writer.start(box->out_width(), box->out_height(), channels, 90);
  row.resize(static_cast<std::size_t>(in.output_width) * static_cast<std::size_t>(channels));
  // One scanline per call, so only one decoded row is held at a time.
  while (in.output_scanline < in.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&in, rows, 1);
    box->push(row.data());
  }
  jpeg_finish_decompress(&in);
  return EncodedPicture{writer.finish(), "image/jpeg"};
}

class PngReader {
 public:
  explicit PngReader(Failure& failure)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, png_fail, png_quiet)),
        info_(png_ ? png_create_info_struct(png_) : nullptr) {}
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool usable() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

std::optional<EncodedPicture> scale_png(std::string_view bytes, std::uint32_t max_side) {
  Failure failure;
  PngReader reader(failure);
  JpegWriter jpeg(failure);
  PngWriter png_out(failure);
  MemoryReader source{bytes};
  std::vector<std::uint8_t> row;
  std::optional<BoxScaler> box;
  // Checked before setjmp, since a codec that was never created cannot jump.
  if (!reader.usable() || !png_out.usable()) return std::nullopt;
  if (setjmp(failure.jump) != 0) return std::nullopt;

  png_structp png = reader.png();
  png_infop info = reader.info();
  png_set_read_fn(png, &source, read_from_memory);
  png_read_info(png, info);
  const std::uint32_t width = png_get_image_width(png, info);
  const std::uint32_t height = png_get_image_height(png, info);
  if (std::max(width, height) <= max_side) return std::nullopt;
  // Interlaced rows come in seven passes: the picture would be whole in
  // memory before its first row could be scaled.
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return std::nullopt;
  png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  // Applies the transforms above, so channels and rowbytes below describe the converted rows:
  // 8-bit, grey turned to RGB, 3 or 4 channels.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  if (channels != 3 && channels != 4) return std::nullopt;
  const bool alpha = channels == 4;
  // No DCT step here: 8000 x 6000 with max 4096 gives k = 2 and 4000 x 3000.
  const std::uint32_t k = ceil_div(std::max(width, height), max_side);
  // The callback picks the same writer as the start below, PNG for alpha and JPEG otherwise, so
  // the other writer is never started.
  box.emplace(width, height, channels, k, [&](const std::uint8_t* out) {
    if (alpha)
      png_out.row(out);
    else
      jpeg.row(out);
  });
  if (alpha)
    png_out.start(box->out_width(), box->out_height(), channels);
  else
    jpeg.start(box->out_width(), box->out_height(), channels, 90);
  row.resize(png_get_rowbytes(png, info));
  for (std::uint32_t y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    box->push(row.data());
  }
  if (alpha) return EncodedPicture{png_out.finish(), "image/png"};
  return EncodedPicture{jpeg.finish(), "image/jpeg"};
}

// Only the header is read; no pixel is decoded.
std::optional<PictureSize> jpeg_size(std::string_view bytes) {
  Failure failure;
  JpegReader reader(failure);
  if (setjmp(failure.jump) != 0) return std::nullopt;
  const jpeg_decompress_struct& in = reader.open(bytes);
  return PictureSize{in.image_width, in.image_height};
}

std::optional<PictureSize> png_size(std::string_view bytes) {
  Failure failure;
  PngReader reader(failure);
  MemoryReader source{bytes};
  if (!reader.usable()) return std::nullopt;
  if (setjmp(failure.jump) != 0) return std::nullopt;
  png_set_read_fn(reader.png(), &source, read_from_memory);
  png_read_info(reader.png(), reader.info());
  return PictureSize{png_get_image_width(reader.png(), reader.info()),
                     png_get_image_height(reader.png(), reader.info())};
}

}  // namespace

std::optional<PictureSize> picture_size(std::string_view bytes) {
  if (is_jpeg(bytes)) return jpeg_size(bytes);
  if (is_png(bytes)) return png_size(bytes);
  return std::nullopt;
}

std::optional<EncodedPicture> scale_down_picture(std::string_view bytes, std::uint32_t max_side) {
  // A zero side would divide by zero in ceil_div.
  if (max_side == 0) return std::nullopt;
  if (is_jpeg(bytes)) return scale_jpeg(bytes, max_side);
  if (is_png(bytes)) return scale_png(bytes, max_side);
  return std::nullopt;
}

std::optional<std::string> encode_jpeg(std::string_view pixels, std::uint32_t width,
                                       std::uint32_t height, int channels, int quality) {
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  // pixels must hold exactly height rows of width * channels bytes: 2 x 2 RGB needs 12.
  if ((channels != 1 && channels != 3) || pixels.size() != stride * height) return std::nullopt;
  Failure failure;
  JpegWriter writer(failure);
  if (setjmp(failure.jump) != 0) return std::nullopt;
  writer.start(width, height, channels, quality);
  for (std::uint32_t y = 0; y < height; ++y)
    writer.row(reinterpret_cast<const std::uint8_t*>(pixels.data()) + y * stride);
  return writer.finish();
}

std::optional<std::string> encode_png(std::string_view pixels, std::uint32_t width,
                                      std::uint32_t height, int channels) {
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  if ((channels != 3 && channels != 4) || pixels.size() != stride * height) return std::nullopt;
  Failure failure;
  PngWriter writer(failure);
  if (!writer.usable()) return std::nullopt;
  if (setjmp(failure.jump) != 0) return std::nullopt;
  writer.start(width, height, channels);
  for (std::uint32_t y = 0; y < height; ++y)
    writer.row(reinterpret_cast<const std::uint8_t*>(pixels.data()) + y * stride);
  return writer.finish();
}

}  // namespace tessavon
