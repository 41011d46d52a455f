// The writer beneath the field tables of json_record.hpp, through which every
// record is written: fields in declaration order (nlohmann's default object
// sorts its keys), numbers in the exact forms the interface and the stored
// values use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessavon {

// The shortest decimal text that reads back as the same double, in the form
// "0.0", "2.5", "100.0", "1e20", "1.5e-7": a whole number keeps ".0", and
// exponents are used for very large or very small magnitudes. A value that
// is not finite gives "null".
std::string format_json_double(double value);

// Appends `text` as a JSON string: quotation mark, reverse solidus and
// control characters escaped, other characters as UTF-8. Bytes that are not
// valid UTF-8 are written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// Compact dump of an untyped value; invalid UTF-8 is replaced, never thrown.
std::string dump_json(const nlohmann::json& value);
std::string dump_json(const nlohmann::ordered_json& value);

// A compact writer that appends to a string and places the commas itself.
//   JsonWriter w; w.begin_object(); w.key("a"); w.value(1); w.end_object();
class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void value(std::string_view text);
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(const char* text) { value(std::string_view(text)); }
  void value(bool flag);
  void value(double number);
  void value(std::int64_t number);
  void value(std::uint64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(unsigned number) { value(static_cast<std::uint64_t>(number)); }
  void value(std::uint8_t number) { value(static_cast<std::uint64_t>(number)); }
  template <typename T>
  void value(const std::optional<T>& maybe) {
    if (maybe) {
      value(*maybe);
    } else {
      null();
    }
  }
  // An already serialised JSON value, inserted as it is.
  void raw(std::string_view json);

  // key(name) followed by value(v).
  template <typename T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();

  std::string out_;
  // One entry per open container: whether it already holds a member.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

}  // namespace tessavon
