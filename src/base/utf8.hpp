// Small UTF-8 helpers for rules that work on Unicode characters rather than
// bytes: trimming Unicode white space, counting UTF-16 code units.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon::utf8 {

// One decoded character: its code point and how many bytes it took.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes the character that starts at `offset`. Invalid or truncated
// sequences, overlong forms and surrogates give nullopt.
std::optional<Decoded> decode_at(std::string_view text, std::size_t offset);

// Whether the whole text is well-formed UTF-8.
bool is_valid(std::string_view text);

// Appends the UTF-8 form of one code point.
void append(std::string& out, char32_t code_point);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at both ends. Text that is not valid
// UTF-8 is trimmed up to the first invalid byte from each end.
std::string_view trim_white_space(std::string_view text);

// The text in lower case by Unicode's default (root locale) mapping: the
// final-sigma rule holds, no Turkish or Lithuanian tailoring applies.
// Invalid bytes become U+FFFD first.
std::string lowercase(std::string_view text);

// The number of UTF-16 code units of the text, or nullopt when it is not
// valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);

// The longest start of `text` of at most `max_bytes` bytes that does not end
// inside a UTF-8 sequence.
std::string_view truncate(std::string_view text, std::size_t max_bytes);

// For quoting outside text in a message: `text` (invalid UTF-8 replaced) cut
// to at most `max_bytes` bytes at a character boundary, with "…" appended
// when something was cut.
std::string excerpt(std::string_view text, std::size_t max_bytes);

}  // namespace tessavon::utf8

namespace tessavon {

// The text with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal subpart (the Unicode and WHATWG rule), so bytes from outside can
// be shown, logged and stored as text.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tessavon
