// A strict pull parser for JSON text. It reports every key as it comes (so a
// record reader can refuse a repeated one, which a DOM silently merges),
// keeps integers exact, and words its errors the way the interface and the
// stored values expect: "invalid type: string \"x\", expected u8 at line 1
// column 22", "trailing characters at line 1 column 3", ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tessavon::json {

// How deep objects and arrays may nest in any JSON read from outside: records
// are a few levels deep, and a deeper value is refused before anything
// recursive (a copy, a print, a record reader) sees it.
inline constexpr std::size_t kMaxDepth = 128;

// A JSON number as written: an exact integer when it has no fraction or
// exponent and fits 64 bits, else a double.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;  // Kind::Unsigned
  std::int64_t i = 0;   // Kind::Signed (always negative)
  double f = 0;         // Kind::Float

  // "integer `5`", "integer `-5`", "floating point `1.5`"
  std::string describe() const;
  double as_double() const;
};

class Reader {
 public:
  // With `positions` off, error messages carry no " at line L column C"
  // suffix (used when the text was produced from an already parsed value).
  explicit Reader(std::string_view text, bool positions = true);

  enum class Kind { Null, Bool, Number, String, Object, Array };
  // Skips white space and tells the kind of the next value without
  // consuming it.
  Result<Kind> peek();

  Status read_null();
  Result<bool> read_bool();
  Result<Number> read_number();
  Result<std::string> read_string();

  // Objects: begin_object() consumes "{"; each next_key() answers the next
  // key with its ":" consumed (the caller then reads or skips the value), or
  // nullopt once "}" has been consumed.
  Status begin_object();
  Result<std::optional<std::string>> next_key();
  // Arrays: begin_array() consumes "["; next_element() answers true when a
  // value follows, false once "]" has been consumed.
  Status begin_array();
  Result<bool> next_element();

  Status skip_value();
  // Only white space may follow the value.
  Status finish();

  // The text of the value that starts at the next non-blank byte, after
  // skipping it (for reading an untyped value with another parser).
  Result<std::string_view> raw_value();

  // Errors at the last consumed byte, or at the next one (peek_error).
  AppError error(std::string_view message) const;
  AppError peek_error(std::string_view message) const;
  // Consumes the next value (scalars) and answers
  // "invalid type: <what it is>, expected <expected>".
  AppError invalid_type(std::string_view expected);
  // "invalid value: <unexpected>, expected <expected>", at the last consumed byte.
  AppError invalid_value(std::string_view unexpected, std::string_view expected) const;
  // "invalid length <n>, expected <expected>".
  AppError invalid_length(std::size_t n, std::string_view expected) const;

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char cur() const { return text_[pos_]; }
  void skip_ws();
  Status enter();
  Status parse_literal(std::string_view word);
  Result<char32_t> parse_hex4();
  AppError error_at(std::size_t offset, std::string_view message) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  bool positions_ = true;
  // One entry per open container: whether its first member was seen.
  std::vector<bool> started_;
};

// How serde-style messages quote a text: string "a\"b".
std::string describe_string(std::string_view s);

}  // namespace tessavon::json
