/*
 * Turns values into compact JSON text. format_json_double lays out doubles, append_json_string
 * escapes strings, and dump_json prints nlohmann values. JsonWriter streams objects and arrays
 * into one string. Its state is a stack of per-container "has a member" flags plus after_key_, and
 * every call that writes a key or value first goes through before_value to place commas. Begins
 * and ends must be balanced, and each key must be followed by exactly one value.
 */
#include "base/json_write.hpp"

#include "base/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tessavon {

std::string format_json_double(double value) {
  // NaN and the infinities have no JSON number form.
  if (!std::isfinite(value)) return "null";
  std::string out = std::signbit(value) ? "-" : "";
  // The sign is taken before this test, so negative zero gives "-0.0".
  if (value == 0) return out + "0.0";

  // Shortest round-trip digits, then laid out by the magnitude of the value:
  // plain decimals for exponents -5..15, scientific notation beyond.
  char buf[64];
  // Scientific to_chars without a precision gives the shortest digits that read back exactly, e.g.
  // 1234.5 becomes "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);

  const int len = static_cast<int>(digits.size());
  // For 1234.5 the digits are "12345" and exp10 is 3, so point is 4 and the middle branch gives
  // "1234.5". For 100.0 the digits are "1" and point is 3, so the first branch gives "100.0".
  const int point = exp10 + 1;  // position of the decimal point within the digits
  // Up to 16 integer digits stay plain; 1e20 has point 21 and falls to scientific, giving "1e20".
  if (point >= len && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - len), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // to_string gives no plus sign or padding, so exponents read "e20" and "e-7".
    out += std::to_string(exp10);
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
      continue;
    }
    // A valid UTF-8 sequence is copied whole; a byte that does not start one becomes U+FFFD on its
    // own, and decoding resumes at the next byte.
    auto decoded = utf8::decode_at(text, i);
    std::size_t n = decoded ? decoded->length : 0;
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

std::string dump_json(const nlohmann::json& value) {
  // An indent of -1 means compact output; the replace handler writes U+FFFD for invalid UTF-8
  // instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// key() also calls this, so the comma lands before the key and the value after it skips the check,
// giving {"a":1,"b":2}. At top level nothing is added.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  has_member_.push_back(false);
}

// The parent's member flag was already set when this container began, so closing needs no comma
// logic.
void JsonWriter::end_object() {
  out_ += '}';
  has_member_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  has_member_.push_back(false);
}

void JsonWriter::end_array() {
  out_ += ']';
  has_member_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::value(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
}

void JsonWriter::value(double number) {
  before_value();
  out_ += format_json_double(number);
}

void JsonWriter::value(std::int64_t number) {
  before_value();
  out_ += std::to_string(number);
}

void JsonWriter::value(std::uint64_t number) {
  before_value();
  out_ += std::to_string(number);
}

// Counts as one value for comma placement; the text itself is not checked.
void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace tessavon
