// Unicode case rules come from ICU, apart from the rest of utf8.hpp: a
// program that only walks UTF-8 (the command line's columns) then does not
// load ICU at its start.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace tessavon::utf8 {

std::string lowercase(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tessavon::utf8
