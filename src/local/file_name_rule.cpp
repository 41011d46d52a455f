#include "local/file_name_rule.hpp"

#include "base/utf8.hpp"

namespace tessavon {

bool is_invalid_file_name(std::string_view name) {
  if (name.empty() || name.back() == '.') return true;
  for (std::size_t i = 0; i < name.size();) {
    const auto d = utf8::decode_at(name, i);
    if (!d) {  // a stray byte (always 0x80 or above) is none of the refused ones
      ++i;
      continue;
    }
    const char32_t c = d->code_point;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
      case U'"':
      case U'*':
      case U'/':
      case U':':
      case U'<':
      case U'>':
      case U'?':
      case U'\\':
      case U'|':
        return true;
      default:
        break;
    }
    i += d->length;
  }
  return false;
}

}  // namespace tessavon
