// Reading and writing records as JSON. A record declares its fields once:
//
//   const json::Record<Wire>& json_record(std::type_identity<Wire>) {
//     static const auto record = json::Record<Wire>("Wire")
//                                    .required("id", &Wire::id)
//                                    .optional("size", &Wire::size)
//                                    .defaulted("role", &Wire::role);
//     return record;
//   }
//   Result<Wire> w = json::read_json<Wire>(body);
//   std::string text = json::write_json(w);
//
// The rules: keys match exactly and may come in any order; an unknown key is
// skipped whatever its value; a known key given twice is "duplicate field
// `x`"; a required key never given is "missing field `x`"; null or absence
// makes an optional field absent. Instead of an object, a record may be
// given as an array of its values in declaration order: a missing trailing
// value takes the field's default when it has one (defaulted), else the read
// fails with "invalid length N, expected struct X with M elements".
// Integers are read exactly with their range checked ("invalid value:
// integer `300`, expected u8"); a float is not an integer. Only white space
// may follow the value.
//
// Writing puts every field in declaration order, an absent optional as
// null (or, declared with WhenAbsent::Omit, without its key), so what a
// record writes it reads back unchanged. Every record the program answers or
// stores is written this way, through json::write_json; the texts the
// interface reads keep their exact forms (see JsonWriter for the numbers).
//
// json_record() is found by argument-dependent lookup, so it is declared in
// the record's own namespace; a record field of a record type, an optional of
// one or a vector of them is read by the same rules. An enum field is read
// and written as a word: json_words(std::type_identity<E>) gives the words of
// the values 0, 1, ... in order, found the same way.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json_reader.hpp"
#include "base/json_write.hpp"

namespace tessavon::json {

template <typename T>
class Record;

template <typename T>
concept HasRecord = requires {
  { json_record(std::type_identity<T>{}) } -> std::convertible_to<const Record<T>&>;
};

template <typename E>
concept HasWords = std::is_enum_v<E> && requires {
  { json_words(std::type_identity<E>{}) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <typename E>
requires HasWords<E> std::span<const std::string_view> words_of() {
  return json_words(std::type_identity<E>{});
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": what an unknown word was
// expected to be.
std::string expected_words(std::span<const std::string_view> words);

// How one value type is read. Specialised below for the scalar types,
// optionals, vectors, maps and untyped values; records use their Record.
template <typename T>
struct ValueReader {
  static Status read(Reader& r, T& out) requires HasRecord<T> {
    return json_record(std::type_identity<T>{}).read(r, out);
  }
};

template <>
struct ValueReader<std::string> {
  static Status read(Reader& r, std::string& out) {
    if (TV_TRY(r.peek()) != Reader::Kind::String) return fail(r.invalid_type("a string"));
    out = TV_TRY(r.read_string());
    return {};
  }
};

template <>
struct ValueReader<bool> {
  static Status read(Reader& r, bool& out) {
    if (TV_TRY(r.peek()) != Reader::Kind::Bool) return fail(r.invalid_type("a boolean"));
    out = TV_TRY(r.read_bool());
    return {};
  }
};

template <>
struct ValueReader<double> {
  static Status read(Reader& r, double& out) {
    if (TV_TRY(r.peek()) != Reader::Kind::Number) return fail(r.invalid_type("f64"));
    out = TV_TRY(r.read_number()).as_double();
    return {};
  }
};

template <typename Int>
constexpr const char* integer_name() {
  if constexpr (std::is_signed_v<Int>) {
    switch (sizeof(Int)) {
      case 1:
        return "i8";
      case 2:
        return "i16";
      case 4:
        return "i32";
      default:
        return "i64";
    }
  } else {
    switch (sizeof(Int)) {
      case 1:
        return "u8";
      case 2:
        return "u16";
      case 4:
        return "u32";
      default:
        return "u64";
    }
  }
}

template <typename Int>
requires(std::integral<Int> && !std::same_as<Int, bool> &&
         !std::same_as<Int, char>) struct ValueReader<Int> {
  static Status read(Reader& r, Int& out) {
    constexpr const char* name = integer_name<Int>();
    if (TV_TRY(r.peek()) != Reader::Kind::Number) return fail(r.invalid_type(name));
    Number n = TV_TRY(r.read_number());
    using Lim = std::numeric_limits<Int>;
    switch (n.kind) {
      case Number::Kind::Float:
        return fail(r.error(fmt::format("invalid type: {}, expected {}", n.describe(), name)));
      case Number::Kind::Unsigned:
        if (n.u > static_cast<std::uint64_t>(Lim::max()))
          return fail(r.invalid_value(n.describe(), name));
        out = static_cast<Int>(n.u);
        return {};
      case Number::Kind::Signed:
        if constexpr (std::is_unsigned_v<Int>) {
          return fail(r.invalid_value(n.describe(), name));
        } else {
          if (n.i < static_cast<std::int64_t>(Lim::min()))
            return fail(r.invalid_value(n.describe(), name));
          out = static_cast<Int>(n.i);
          return {};
        }
    }
    return {};
  }
};

template <typename E>
requires HasWords<E>
struct ValueReader<E> {
  static Status read(Reader& r, E& out) {
    if (TV_TRY(r.peek()) != Reader::Kind::String) return fail(r.invalid_type("a variant word"));
    const std::string word = TV_TRY(r.read_string());
    const auto words = words_of<E>();
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) {
        out = static_cast<E>(i);
        return {};
      }
    }
    return fail(
        r.error(fmt::format("unknown variant `{}`, expected {}", word, expected_words(words))));
  }
};

// null reads as absent; anything else as the inner type.
template <typename T>
struct ValueReader<std::optional<T>> {
  static Status read(Reader& r, std::optional<T>& out) {
    if (TV_TRY(r.peek()) == Reader::Kind::Null) {
      TV_CHECK(r.read_null());
      out.reset();
      return {};
    }
    T value{};
    TV_CHECK(ValueReader<T>::read(r, value));
    out = std::move(value);
    return {};
  }
};

template <typename T>
struct ValueReader<std::vector<T>> {
  static Status read(Reader& r, std::vector<T>& out) {
    if (TV_TRY(r.peek()) != Reader::Kind::Array) return fail(r.invalid_type("a sequence"));
    TV_CHECK(r.begin_array());
    out.clear();
    while (TV_TRY(r.next_element())) {
      T value{};
      TV_CHECK(ValueReader<T>::read(r, value));
      out.push_back(std::move(value));
    }
    return {};
  }
};

// A map keyed by text; a repeated key keeps its last value.
template <typename T>
struct ValueReader<std::map<std::string, T>> {
  static Status read(Reader& r, std::map<std::string, T>& out) {
    if (TV_TRY(r.peek()) != Reader::Kind::Object) return fail(r.invalid_type("a map"));
    TV_CHECK(r.begin_object());
    out.clear();
    while (auto key = TV_TRY(r.next_key())) {
      T value{};
      TV_CHECK(ValueReader<T>::read(r, value));
      out[std::move(*key)] = std::move(value);
    }
    return {};
  }
};

// Any JSON value, kept untyped (a repeated key keeps its last value).
template <typename J>
requires(std::same_as<J, nlohmann::json> ||
         std::same_as<J, nlohmann::ordered_json>) struct ValueReader<J> {
  static Status read(Reader& r, J& out) {
    std::string_view raw = TV_TRY(r.raw_value());
    out = J::parse(raw, nullptr, /*allow_exceptions=*/false);
    if (out.is_discarded()) return fail(r.error("invalid JSON value"));
    return {};
  }
};

// How one value type is written; the counterpart of ValueReader.
template <typename T>
struct ValueWriter;

template <typename T>
concept Writable = requires(JsonWriter& w, const T& v) {
  ValueWriter<T>::write(w, v);
};

template <typename T>
requires HasRecord<T>
struct ValueWriter<T> {
  static void write(JsonWriter& w, const T& v) { json_record(std::type_identity<T>{}).write(w, v); }
};

template <typename T>
requires(std::same_as<T, std::string> || std::same_as<T, bool> ||
         std::same_as<T, double>) struct ValueWriter<T> {
  static void write(JsonWriter& w, const T& v) { w.value(v); }
};

template <typename Int>
requires(std::integral<Int> && !std::same_as<Int, bool> &&
         !std::same_as<Int, char>) struct ValueWriter<Int> {
  static void write(JsonWriter& w, Int v) {
    if constexpr (std::is_signed_v<Int>) {
      w.value(static_cast<std::int64_t>(v));
    } else {
      w.value(static_cast<std::uint64_t>(v));
    }
  }
};

template <typename E>
requires HasWords<E>
struct ValueWriter<E> {
  static void write(JsonWriter& w, E v) { w.value(words_of<E>()[static_cast<std::size_t>(v)]); }
};

template <typename T>
struct ValueWriter<std::optional<T>> {
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
      ValueWriter<T>::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <typename T>
struct ValueWriter<std::vector<T>> {
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) ValueWriter<T>::write(w, item);
    w.end_array();
  }
};

template <typename T>
struct ValueWriter<std::map<std::string, T>> {
  static void write(JsonWriter& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [key, item] : v) {
      w.key(key);
      ValueWriter<T>::write(w, item);
    }
    w.end_object();
  }
};

template <typename J>
requires(std::same_as<J, nlohmann::json> ||
         std::same_as<J, nlohmann::ordered_json>) struct ValueWriter<J> {
  static void write(JsonWriter& w, const J& v) { w.raw(dump_json(v)); }
};

// How an absent optional is written: as null, or by leaving its key out.
enum class WhenAbsent { Null, Omit };

template <typename T>
class Record {
 public:
  explicit Record(std::string name) : expecting_("struct " + name) {}

  // Must be present (in the object, or in the array form).
  template <typename F>
  Record& required(std::string key, F T::*member) {
    add(std::move(key), Presence::Required, member);
    return *this;
  }
  // An optional field: absent or null reads as nullopt. The array form still
  // needs a value for it (null is fine). Written as null when absent, or not
  // at all with WhenAbsent::Omit.
  template <typename F>
  Record& optional(std::string key, std::optional<F> T::*member,
                   WhenAbsent absent = WhenAbsent::Null) {
    add(std::move(key), Presence::Optional, member);
    if (absent == WhenAbsent::Omit)
      fields_.back().written = [member](const T& value) { return (value.*member).has_value(); };
    return *this;
  }
  // Keeps the value it had before reading when absent, in the object and in
  // the array form alike. null is read by the field's own type (an error for
  // a boolean, absent for an optional).
  template <typename F>
  Record& defaulted(std::string key, F T::*member) {
    add(std::move(key), Presence::Defaulted, member);
    return *this;
  }

  // "struct X"
  const std::string& expecting() const { return expecting_; }
  // "struct X with N elements"
  std::string expecting_elements() const {
    return fmt::format("{} with {} element{}", expecting_, fields_.size(),
                       fields_.size() == 1 ? "" : "s");
  }

  // The record as an object of its fields, in declaration order.
  void write(JsonWriter& w, const T& value) const {
    w.begin_object();
    for (const Field& f : fields_) {
      if (f.written && !f.written(value)) continue;
      w.key(f.key);
      f.write(w, value);
    }
    w.end_object();
  }

  Status read(Reader& r, T& out) const {
    switch (TV_TRY(r.peek())) {
      case Reader::Kind::Object:
        return read_object(r, out);
      case Reader::Kind::Array:
        return read_array(r, out);
      default:
        return fail(r.invalid_type(expecting_));
    }
  }

 private:
  enum class Presence { Required, Optional, Defaulted };
  struct Field {
    std::string key;
    Presence presence;
    std::function<Status(Reader&, T&)> read;
    std::function<void(JsonWriter&, const T&)> write;
    // Set for a field left out of the object when it returns false.
    std::function<bool(const T&)> written;
  };

  template <typename F>
  void add(std::string key, Presence presence, F T::*member) {
    Field field{std::move(key),
                presence,
                [member](Reader& r, T& out) { return ValueReader<F>::read(r, out.*member); },
                {},
                {}};
    static_assert(Writable<F>, "every field type of a record needs a ValueWriter");
    field.write = [member](JsonWriter& w, const T& value) {
      ValueWriter<F>::write(w, value.*member);
    };
    fields_.push_back(std::move(field));
  }

  Status read_object(Reader& r, T& out) const {
    TV_CHECK(r.begin_object());
    std::vector<bool> seen(fields_.size(), false);
    while (auto key = TV_TRY(r.next_key())) {
      std::size_t i = 0;
      while (i < fields_.size() && fields_[i].key != *key) ++i;
      if (i == fields_.size()) {
        TV_CHECK(r.skip_value());
        continue;
      }
      if (seen[i]) return fail(r.error(fmt::format("duplicate field `{}`", *key)));
      seen[i] = true;
      TV_CHECK(fields_[i].read(r, out));
    }
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (!seen[i] && fields_[i].presence == Presence::Required)
        return fail(r.error(fmt::format("missing field `{}`", fields_[i].key)));
    return {};
  }

  Status read_array(Reader& r, T& out) const {
    TV_CHECK(r.begin_array());
    std::size_t count = 0;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (!TV_TRY(r.next_element())) {
        for (std::size_t j = i; j < fields_.size(); ++j)
          if (fields_[j].presence != Presence::Defaulted)
            return fail(r.invalid_length(count, expecting_elements()));
        return {};
      }
      TV_CHECK(fields_[i].read(r, out));
      ++count;
    }
    // More values than fields: counted for the message, then refused.
    bool extra = false;
    while (TV_TRY(r.next_element())) {
      TV_CHECK(r.skip_value());
      ++count;
      extra = true;
    }
    if (extra) return fail(r.invalid_length(count, expecting_elements()));
    return {};
  }

  std::string expecting_;
  std::vector<Field> fields_;
};

// Reads one value of type T from the whole text; `initial` supplies the
// values of defaulted fields.
template <typename T>
Result<T> read_json(std::string_view text, T initial = T{}) {
  Reader r(text);
  TV_CHECK(ValueReader<T>::read(r, initial));
  TV_CHECK(r.finish());
  return initial;
}

// Reads T from an already parsed value (command arguments). The messages
// carry no position. Repeated keys were already merged by that parse.
template <typename T, typename Json>
requires(std::same_as<Json, nlohmann::json> ||
         std::same_as<Json, nlohmann::ordered_json>) Result<T> read_json_value(const Json& value,
                                                                               T initial = T{}) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  Reader r(text, /*positions=*/false);
  TV_CHECK(ValueReader<T>::read(r, initial));
  TV_CHECK(r.finish());
  return initial;
}

// The compact JSON text of a record (or any writable value).
template <typename T>
requires Writable<T> std::string write_json(const T& value) {
  JsonWriter w;
  ValueWriter<T>::write(w, value);
  return w.take();
}

}  // namespace tessavon::json
