#include "local/file_name_rule.hpp"

#include "base/utf8.hpp"
#include "engine/file_names.hpp"

namespace tessavon {

bool is_invalid_file_name(std::string_view name) {
  if (name.empty() || name.back() == '.') return true;
  for (std::size_t i = 0; i < name.size();) {
    const auto d = utf8::decode_at(name, i);
    if (!d) {  // a stray byte (always 0x80 or above) is none of the refused ones
      ++i;
      continue;
    }
    if (is_refused_name_character(d->code_point)) return true;
    i += d->length;
  }
  return false;
}

}  // namespace tessavon
