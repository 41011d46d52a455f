#include "picture/data_url.hpp"

#include <nettle/base64.h>

#include "base/base64.hpp"
#include "base/json_write.hpp"

namespace tessavon {

std::string to_data_url(std::string_view mime_type, std::string_view bytes) {
  std::string out = "data:";
  out += mime_type;
  out += ";base64,";
  out += base64_encode(bytes);
  return out;
}

std::string data_url_json(std::string_view mime_type, std::string_view bytes) {
  std::string head = "data:";
  head += mime_type;
  head += ";base64,";
  std::string out;
  // The type is escaped as any text; the Base64 alphabet needs no escape,
  // and is encoded in place so the answer is the only copy.
  append_json_string(out, head);
  out.pop_back();  // its closing quote: the Base64 goes inside
  const std::size_t at = out.size();
  out.resize(at + BASE64_ENCODE_LENGTH(bytes.size()) + BASE64_ENCODE_FINAL_LENGTH + 1);
  base64_encode_ctx ctx;
  base64_encode_init(&ctx);
  char* dst = out.data() + at;
  std::size_t n = base64_encode_update(&ctx, dst, bytes.size(),
                                       reinterpret_cast<const std::uint8_t*>(bytes.data()));
  n += base64_encode_final(&ctx, dst + n);
  out.resize(at + n);
  out += '"';
  return out;
}

}  // namespace tessavon
