/*
 * Inflates a gzip stream with zlib into 64 KiB output chunks. It gives nullopt when the output
 * passes max_size, the stream is cut short, or bytes follow the end of the member.
 */
#include "support/gunzip.hpp"

#include <zlib.h>

namespace tessavon::testing {

std::optional<std::string> gunzip(std::string_view bytes, std::size_t max_size) {
  z_stream z{};
  // 15 window bits plus 16: a gzip header and trailer, nothing else.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  while (result == Z_OK) {
    char chunk[65536];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    if (out.size() > max_size) result = Z_DATA_ERROR;
    // Z_BUF_ERROR with no input left means the data ended before the gzip trailer; leaving the
    // loop here yields nullopt.
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace tessavon::testing
