/*
 * Reader walks a string_view with one byte offset, pos_, that every read advances; peek skips
 * white space and classifies the next value by its first byte without moving past it. The scalar
 * reads check the kind through peek first and answer an invalid_type error on a mismatch.
 * Containers are walked with begin_object/next_key and begin_array/next_element, which share the
 * started_ stack so that a comma is demanded only after a first member. Errors carry an offset
 * that error_at turns into a line and column when positions are on. raw_value answers a view into
 * the text, so the text must outlive that view.
 */
#include "base/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/utf8.hpp"

namespace tessavon::json {

std::string Number::describe() const {
  switch (kind) {
    case Kind::Unsigned:
      return fmt::format("integer `{}`", u);
    case Kind::Signed:
      return fmt::format("integer `{}`", i);
    case Kind::Float:
      return fmt::format("floating point `{}`", format_json_double(f));
  }
  return {};
}

double Number::as_double() const {
  switch (kind) {
    case Kind::Unsigned:
      return static_cast<double>(u);
    case Kind::Signed:
      return static_cast<double>(i);
    case Kind::Float:
      return f;
  }
  return 0;
}

std::string describe_string(std::string_view s) {
  // Error texts quote values from outside (a Drive answer, an argument):
  // about 1 KiB of one is enough to recognise it.
  constexpr std::size_t kQuoteLimit = 1024;
  // A text longer than kQuoteLimit bytes is cut by utf8::truncate and gets an ellipsis after the
  // closing of the loop.
  const bool cut = s.size() > kQuoteLimit;
  if (cut) s = utf8::truncate(s, kQuoteLimit);
  std::string out = "string \"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  if (cut) out += "…";
  out += '"';
  return out;
}

Reader::Reader(std::string_view text, bool positions) : text_(text), positions_(positions) {}

AppError Reader::error_at(std::size_t offset, std::string_view message) const {
  if (!positions_) return AppError::json(std::string(message));
  offset = std::min(offset, text_.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t k = 0; k < offset; ++k)
    if (text_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  return AppError::json(fmt::format("{} at line {} column {}", message, line, offset - line_start));
}

AppError Reader::error(std::string_view message) const {
  return error_at(pos_, message);
}

AppError Reader::peek_error(std::string_view message) const {
  // The column counts bytes before the offset, so pos_ + 1 names the byte about to be read by its
  // 1-based place; at the end of the text it stays at pos_.
  return error_at(at_end() ? pos_ : pos_ + 1, message);
}

AppError Reader::invalid_value(std::string_view unexpected, std::string_view expected) const {
  return error(fmt::format("invalid value: {}, expected {}", unexpected, expected));
}

AppError Reader::invalid_length(std::size_t n, std::string_view expected) const {
  return error(fmt::format("invalid length {}, expected {}", n, expected));
}

AppError Reader::invalid_type(std::string_view expected) {
  // Scalars are consumed so that the message can quote them, and the error then sits at their last
  // byte: reading "x" for a u8 gives invalid type: string "x", expected u8. A failed peek or read
  // passes on its own error instead.
  auto kind = peek();
  if (!kind) return kind.error();
  std::string what;
  switch (*kind) {
    case Kind::Null: {
      auto r = read_null();
      if (!r) return r.error();
      what = "null";
      break;
    }
    case Kind::Bool: {
      auto r = read_bool();
      if (!r) return r.error();
      what = *r ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::Number: {
      auto r = read_number();
      if (!r) return r.error();
      what = r->describe();
      break;
    }
    case Kind::String: {
      auto r = read_string();
      if (!r) return r.error();
      what = describe_string(*r);
      break;
    }
    case Kind::Object:
      // Containers are not consumed; the error points at their opening bracket.
      return peek_error(fmt::format("invalid type: map, expected {}", expected));
    case Kind::Array:
      return peek_error(fmt::format("invalid type: sequence, expected {}", expected));
  }
  return error(fmt::format("invalid type: {}, expected {}", what, expected));
}

void Reader::skip_ws() {
  while (!at_end() && (cur() == ' ' || cur() == '\t' || cur() == '\n' || cur() == '\r')) ++pos_;
}

Result<Reader::Kind> Reader::peek() {
  skip_ws();
  if (at_end()) return fail(error("EOF while parsing a value"));
  switch (cur()) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    default:
      // A leading minus or digit marks a number; anything else, such as '+' or '.', is refused at
      // that byte.
      if (cur() == '-' || (cur() >= '0' && cur() <= '9')) return Kind::Number;
      return fail(peek_error("expected value"));
  }
}

// Matches the word byte by byte, so "nul" at the end of the text is an EOF error and "nulx" fails
// at the x.
Status Reader::parse_literal(std::string_view word) {
  for (char c : word) {
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (cur() != c) return fail(peek_error("expected ident"));
    ++pos_;
  }
  return {};
}

Status Reader::read_null() {
  auto kind = TV_TRY(peek());
  if (kind != Kind::Null) return fail(invalid_type("unit"));
  return parse_literal("null");
}

Result<bool> Reader::read_bool() {
  auto kind = TV_TRY(peek());
  if (kind != Kind::Bool) return fail(invalid_type("a boolean"));
  // peek left pos_ on the first letter, which picks the word to match.
  if (cur() == 't') {
    TV_CHECK(parse_literal("true"));
    return true;
  }
  TV_CHECK(parse_literal("false"));
  return false;
}

Result<Number> Reader::read_number() {
  auto kind = TV_TRY(peek());
  if (kind != Kind::Number) return fail(invalid_type("a number"));
  const std::size_t begin = pos_;
  auto digit = [&] { return !at_end() && cur() >= '0' && cur() <= '9'; };
  bool negative = false;
  if (cur() == '-') {
    negative = true;
    ++pos_;
  }
  if (at_end()) return fail(error("EOF while parsing a value"));
  // A leading 0 stands alone, so "01" ends after the 0 and leaves "1" unread for the caller to
  // refuse.
  if (cur() == '0') {
    ++pos_;
  } else if (digit()) {
    while (digit()) ++pos_;
  } else {
    return fail(peek_error("invalid number"));
  }
  bool is_float = false;
  if (!at_end() && cur() == '.') {
    is_float = true;
    ++pos_;
    if (at_end()) return fail(error("EOF while parsing a value"));
    // A dot needs a digit after it: "1." at the end is an EOF error, and "1.x" is an invalid
    // number.
    if (!digit()) return fail(peek_error("invalid number"));
    while (digit()) ++pos_;
  }
  if (!at_end() && (cur() == 'e' || cur() == 'E')) {
    is_float = true;
    ++pos_;
    // The exponent's sign is optional, but a digit must follow it.
    if (!at_end() && (cur() == '+' || cur() == '-')) ++pos_;
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (!digit()) return fail(peek_error("invalid number"));
    while (digit()) ++pos_;
  }
  std::string_view text = text_.substr(begin, pos_ - begin);
  Number n;
  if (!is_float) {
    // Integers stay exact; one too large for 64 bits is read as a double.
    if (negative) {
      // A negative value that does not fit int64, such as -9223372036854775809, fails here and
      // falls through to the double parse below.
      auto r = std::from_chars(text.data(), text.data() + text.size(), n.i);
      if (r.ec == std::errc() && n.i != 0) {
        n.kind = Number::Kind::Signed;
        return n;
      }
      // "-0" becomes Unsigned 0, which keeps Kind::Signed for truly negative values.
      if (r.ec == std::errc()) {  // "-0"
        n.kind = Number::Kind::Unsigned;
        n.u = 0;
        return n;
      }
    } else {
      // 18446744073709551616 is one past the uint64 range, so it fails here and is returned as a
      // Float.
      auto r = std::from_chars(text.data(), text.data() + text.size(), n.u);
      if (r.ec == std::errc()) {
        n.kind = Number::Kind::Unsigned;
        return n;
      }
    }
  }
  auto r = std::from_chars(text.data(), text.data() + text.size(), n.f);
  // "1e400" ends as infinity and is refused, while "1e-400" keeps whatever strtod answers.
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched; strtod tells overflow (huge)
    // from underflow (read as zero).
    double v = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(v)) return fail(error("number out of range"));
    n.f = v;
  } else if (r.ec != std::errc()) {
    return fail(error("invalid number"));
  }
  n.kind = Number::Kind::Float;
  return n;
}

// Reads exactly four hex digits of either case, most significant first: "00e9" gives 0xE9.
Result<char32_t> Reader::parse_hex4() {
  char32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail(error("EOF while parsing a string"));
    char c = cur();
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return fail(peek_error("invalid escape"));
    v = v * 16 + static_cast<char32_t>(d);
    ++pos_;
  }
  return v;
}

Result<std::string> Reader::read_string() {
  auto kind = TV_TRY(peek());
  if (kind != Kind::String) return fail(invalid_type("a string"));
  ++pos_;  // opening quote
  std::string out;
  while (true) {
    if (at_end()) return fail(error("EOF while parsing a string"));
    unsigned char c = static_cast<unsigned char>(cur());
    if (c == '"') {
      ++pos_;
      return out;
    }
    // pos_ moves past the control byte first, so that the error, which is placed at the last
    // consumed byte, names it.
    if (c < 0x20) {
      ++pos_;
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c == '\\') {
      ++pos_;
      if (at_end()) return fail(error("EOF while parsing a string"));
      char e = cur();
      ++pos_;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t cp = TV_TRY(parse_hex4());
          // A low surrogate may not start a pair.
          if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail(error("lone leading surrogate in hex escape"));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u")
              return fail(error("lone leading surrogate in hex escape"));
            pos_ += 2;
            char32_t low = TV_TRY(parse_hex4());
            if (low < 0xDC00 || low > 0xDFFF)
              return fail(error("lone leading surrogate in hex escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8::append(out, cp);
          break;
        }
        default:
          return fail(error("invalid escape"));
      }
      continue;
    }
    // ASCII bytes are copied one at a time.
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    // A byte of 0x80 or above must start a sequence that utf8::decode_at accepts; the whole
    // sequence is copied unchanged.
    auto decoded = utf8::decode_at(text_, pos_);
    if (!decoded) return fail(peek_error("invalid unicode code point"));
    std::size_t n = decoded->length;
    out.append(text_.substr(pos_, n));
    pos_ += n;
  }
}

Status Reader::enter() {
  // At most kMaxDepth containers may be open, so the 129th nested level fails at its bracket.
  // Otherwise the bracket is consumed and an entry with no members yet is pushed.
  if (started_.size() >= kMaxDepth) return fail(peek_error("recursion limit exceeded"));
  ++pos_;
  started_.push_back(false);
  return {};
}

Status Reader::begin_object() {
  auto kind = TV_TRY(peek());
  if (kind != Kind::Object) return fail(invalid_type("a map"));
  return enter();
}

Result<std::optional<std::string>> Reader::next_key() {
  skip_ws();
  if (at_end()) return fail(error("EOF while parsing an object"));
  // The closing brace pops this object's entry, so that the enclosing container's state is on top
  // again.
  if (cur() == '}') {
    ++pos_;
    started_.pop_back();
    return std::optional<std::string>();
  }
  // After a first member, a comma is required: {"a":1 "b":2} fails at the "b", and {"a":1,} is a
  // trailing comma.
  if (started_.back()) {
    if (cur() != ',') return fail(peek_error("expected `,` or `}`"));
    ++pos_;
    skip_ws();
    if (at_end()) return fail(error("EOF while parsing an object"));
    if (cur() == '}') return fail(peek_error("trailing comma"));
  }
  if (cur() != '"') return fail(peek_error("key must be a string"));
  // The flag is set before the key is read, so every later key needs its comma.
  started_.back() = true;
  std::string key = TV_TRY(read_string());
  skip_ws();
  if (at_end()) return fail(error("EOF while parsing an object"));
  if (cur() != ':') return fail(peek_error("expected `:`"));
  ++pos_;
  return std::optional<std::string>(std::move(key));
}

Status Reader::begin_array() {
  auto kind = TV_TRY(peek());
  if (kind != Kind::Array) return fail(invalid_type("a sequence"));
  return enter();
}

Result<bool> Reader::next_element() {
  skip_ws();
  if (at_end()) return fail(error("EOF while parsing a list"));
  if (cur() == ']') {
    ++pos_;
    started_.pop_back();
    return false;
  }
  // The same comma rules apply as for object keys. "[1,,2]" passes here, and the caller's read of
  // the value then fails.
  if (started_.back()) {
    if (cur() != ',') return fail(peek_error("expected `,` or `]`"));
    ++pos_;
    skip_ws();
    if (at_end()) return fail(error("EOF while parsing a list"));
    if (cur() == ']') return fail(peek_error("trailing comma"));
  }
  started_.back() = true;
  return true;
}

// Recurses through nested containers; the depth is bounded because each level passes through
// enter.
Status Reader::skip_value() {
  switch (TV_TRY(peek())) {
    case Kind::Null:
      return read_null();
    case Kind::Bool:
      TV_TRY(read_bool());
      return {};
    case Kind::Number:
      TV_TRY(read_number());
      return {};
    case Kind::String:
      TV_TRY(read_string());
      return {};
    case Kind::Object:
      TV_CHECK(begin_object());
      while (TV_TRY(next_key())) TV_CHECK(skip_value());
      return {};
    case Kind::Array:
      TV_CHECK(begin_array());
      while (TV_TRY(next_element())) TV_CHECK(skip_value());
      return {};
  }
  return {};
}

Result<std::string_view> Reader::raw_value() {
  // peek moves past leading white space first, so the view starts at the value itself and keeps
  // any white space inside it.
  TV_TRY(peek());
  const std::size_t begin = pos_;
  TV_CHECK(skip_value());
  return text_.substr(begin, pos_ - begin);
}

Status Reader::finish() {
  skip_ws();
  if (!at_end()) return fail(peek_error("trailing characters"));
  return {};
}

}  // namespace tessavon::json
