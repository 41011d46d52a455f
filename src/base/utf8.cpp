/*
 * Decodes, checks, trims, measures and cuts UTF-8 text, all built on decode_at, which reads one
 * character and refuses overlong forms, surrogates and values above U+10FFFF. utf8_lossy adds a
 * repair path: valid characters are copied unchanged, and each ill-formed run becomes one U+FFFD,
 * with the run's length set by bad_subpart_length. None of the functions keep state.
 */
#include "base/utf8.hpp"

namespace tessavon::utf8 {

std::optional<Decoded> decode_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};

  std::size_t length;
  char32_t cp;
  char32_t min;
  // The high bits of the lead byte give the length: 110xxxxx means two bytes, 1110xxxx three and
  // 11110xxx four; a continuation byte or 0xF8 to 0xFF as a lead is invalid.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // never reads past it.
  if (text.size() - offset < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // `min` refuses overlong forms: C0 80 decodes to 0, which is below 0x80, so it fails.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    if (!d) return false;
    i += d->length;
  }
  return true;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    if (!d || !is_white_space(d->code_point)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character (at most 4 bytes).
    std::size_t start = end - 1;
    // Steps back at most three continuation bytes and never past `begin`; if the bytes found do
    // not decode to exactly the range up to `end`, trimming stops there.
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    auto d = decode_at(text, start);
    if (!d || start + d->length != end || !is_white_space(d->code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::size_t> utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    if (!d) return std::nullopt;
    // Code points from U+10000 up need a surrogate pair in UTF-16, so U+1F600, which takes 4 bytes
    // here, counts as 2 units.
    units += d->code_point >= 0x10000 ? 2 : 1;
    i += d->length;
  }
  return units;
}

std::string_view truncate(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back off continuation bytes (10xxxxxx) to the start of their sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string excerpt(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return utf8_lossy(text);
  // The cut text goes through utf8_lossy so invalid bytes show as U+FFFD; the ellipsis is three
  // more UTF-8 bytes after it.
  std::string out = utf8_lossy(truncate(text, max_bytes));
  out += "…";
  return out;
}

}  // namespace tessavon::utf8

namespace tessavon {

namespace {

// The length of the maximal subpart of an ill-formed sequence at `i` (at least
// one byte): the longest prefix that could still begin a well-formed sequence.
std::size_t bad_subpart_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  // Only leads that can begin a well-formed sequence (C2 to DF, E0 to EF, F0 to F4) expect
  // followers; C0, C1, F5 to FF and stray continuation bytes form a one-byte subpart.
  const std::size_t need = (lead >= 0xC2 && lead <= 0xDF)   ? 2
                           : (lead >= 0xE0 && lead <= 0xEF) ? 3
                           : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                            : 1;
  std::size_t k = 1;
  while (k < need && i + k < s.size()) {
    const unsigned char next = byte(i + k);
    bool ok = (next & 0xC0) == 0x80;
    // The second byte has a narrower range after E0, ED, F0 and F4, which shuts out overlong
    // forms, surrogates and values above U+10FFFF; ED A0 stops at one byte because A0 would begin
    // a surrogate.
    if (k == 1) {
      if (lead == 0xE0) ok = next >= 0xA0 && next <= 0xBF;
      if (lead == 0xED) ok = next >= 0x80 && next <= 0x9F;
      if (lead == 0xF0) ok = next >= 0x90 && next <= 0xBF;
      if (lead == 0xF4) ok = next >= 0x80 && next <= 0x8F;
    }
    if (!ok) break;
    ++k;
  }
  return k;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const auto decoded = utf8::decode_at(bytes, i)) {
      out.append(bytes.substr(i, decoded->length));
      i += decoded->length;
    } else {
      // U+FFFD in UTF-8; E2 82 41 becomes one replacement for E2 82, followed by "A".
      out.append("\xEF\xBF\xBD");
      i += bad_subpart_length(bytes, i);
    }
  }
  return out;
}

}  // namespace tessavon
