/*
 * Implements the e-mail text rules with ICU: trim_unicode walks the text one code point at a time,
 * and the other three functions trim the given e-mail first, so lookups, entry names and file
 * names all work from the same trimmed text.
 */
#include "auth/account_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/digest.hpp"
#include "base/utf8.hpp"

namespace tessavon {

namespace {

// Decodes the code point at `i`; a negative value marks an invalid sequence.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  // U8_NEXT moves the offset past the sequence even when it is invalid, so the caller's loop
  // always advances.
  auto offset = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()),
          c);
  i = static_cast<std::size_t>(offset);
  return c;
}

bool is_white_space(UChar32 c) {
  // A negative value, which is an invalid sequence, counts as content and is kept.
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen_content = false;
  // For " a b\n", begin is 1 at 'a' and end is 4 after 'b', giving "a b"; inner spaces stay
  // because end moves only on content.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    UChar32 c = next_code_point(text, i);
    if (is_white_space(c)) continue;
    if (!seen_content) begin = start;
    seen_content = true;
    end = i;
  }
  if (!seen_content) return {};
  return std::string(text.substr(begin, end - begin));
}

bool email_matches(std::string_view stored, std::string_view given) {
  return ascii_iequals(stored, trim_unicode(given));
}

std::string token_user_name(std::string_view email) {
  return "google_oauth_token_v2:" + utf8::lowercase(trim_unicode(email));
}

std::filesystem::path fallback_token_path(const std::filesystem::path& legacy_path,
                                          std::string_view email) {
  const std::string key = utf8::lowercase(trim_unicode(email));
  std::filesystem::path folder = legacy_path.parent_path();
  if (folder.empty()) folder = ".";
  return folder / fmt::format("tokens_{}.fallback.json", sha256_hex(key));
}

}  // namespace tessavon
