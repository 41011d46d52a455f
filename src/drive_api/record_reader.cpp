/*
 * Parses JSON strictly and reads typed values from it, reporting failures as error texts rather
 * than exceptions. parse_strict rejects a key repeated within one object. Record::open accepts a
 * record either as an object read by key or as an array read by position, and every accessor looks
 * values up through get, so both forms share one path. as_text, as_texts and as_i64 turn one JSON
 * value into a typed result, and describe names the value found when it does not fit.
 */
#include "drive_api/record_reader.hpp"

#include <set>

#include <fmt/format.h>

namespace tessavon::record {

using nlohmann::json;

Read<json> parse_strict(std::string_view text) {
  // The DOM keeps only the last of two equal keys, so the parser's key events
  // are watched: one set of seen keys per open object.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open_objects.empty() && !open_objects.back().insert(key).second && duplicate.empty())
          duplicate = key;
        break;
      }
      default: break;
    }
    // Returning true keeps every value, so the callback only watches and never filters the DOM.
    return true;
  };
  json value;
  try {
    // Exceptions are on and comments are not accepted. A syntax error arrives as json::exception,
    // and its message becomes the error text.
    value = json::parse(text.begin(), text.end(), watch, true, false);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!duplicate.empty()) return std::unexpected(fmt::format("duplicate field `{}`", duplicate));
  return value;
}

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string:
      // The string is shown quoted and escaped, with invalid UTF-8 replaced rather than thrown on,
      // e.g. string "ab".
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Read<Record> Record::open(const json& value, std::string_view name, std::size_t fields,
                          std::optional<std::size_t> min_elements) {
  Record record;
  // The record holds only a pointer, so `value` must outlive it.
  record.value_ = &value;
  if (value.is_object()) return record;
  if (value.is_array()) {
    // Without min_elements, the array must have exactly `fields` elements. Example with fields 3
    // and min 2: [1,2] and [1,2,3] open, while [1] and [1,2,3,4] fail with "invalid length …,
    // expected <name> with 3 elements".
    std::size_t need = min_elements.value_or(fields);
    if (value.size() < need) {
      return std::unexpected(fmt::format("invalid length {}, expected {} with {} element{}",
                                         value.size(), name, fields, fields == 1 ? "" : "s"));
    }
    if (value.size() > fields) {
      return std::unexpected(fmt::format("invalid length {}, expected {} with {} element{}",
                                         value.size(), name, fields, fields == 1 ? "" : "s"));
    }
    record.array_form_ = true;
    return record;
  }
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(value), name));
}

const json* Record::get(std::size_t index, std::string_view key) const {
  if (array_form_) {
    // A position past the end reads as absent, so trailing optional elements may be left off. In
    // array form the key plays no part, and in object form the index plays none.
    if (index >= value_->size()) return nullptr;
    return &(*value_)[index];
  }
  auto it = value_->find(key);
  if (it == value_->end()) return nullptr;
  return &*it;
}

Read<std::string> as_text(const json& value) {
  if (!value.is_string())
    return std::unexpected("invalid type: " + describe(value) + ", expected a string");
  return value.get<std::string>();
}

Read<std::vector<std::string>> as_texts(const json& value) {
  return read_list<std::string>(value, as_text);
}

Read<std::int64_t> as_i64(const json& value) {
  // is_number_integer is also true for unsigned values, so the second test sends every unsigned
  // value to the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    // Example: 9223372036854775807 converts, but 9223372036854775808 is an error. A float such as
    // 1.0 falls through to invalid type.
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", u));
  }
  return std::unexpected("invalid type: " + describe(value) + ", expected i64");
}

Read<std::string> Record::text(std::size_t index, std::string_view key) const {
  const json* v = get(index, key);
  if (!v) return std::unexpected(fmt::format("missing field `{}`", key));
  // A present null fails here as a wrong type; only the optional readers take null as absent.
  return as_text(*v);
}

Read<std::optional<std::string>> Record::optional_text(std::size_t index,
                                                       std::string_view key) const {
  const json* v = get(index, key);
  // Absent and null both give an empty optional, but a present value of the wrong type is still an
  // error.
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto t = as_text(*v);
  if (!t) return std::unexpected(std::move(t.error()));
  return std::optional<std::string>(std::move(*t));
}

Read<std::optional<std::int64_t>> Record::optional_i64(std::size_t index,
                                                       std::string_view key) const {
  const json* v = get(index, key);
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  auto n = as_i64(*v);
  if (!n) return std::unexpected(std::move(n.error()));
  return std::optional<std::int64_t>(*n);
}

Read<std::optional<std::vector<std::string>>> Record::optional_texts(std::size_t index,
                                                                     std::string_view key) const {
  const json* v = get(index, key);
  if (!v || v->is_null()) return std::optional<std::vector<std::string>>{};
  auto list = as_texts(*v);
  if (!list) return std::unexpected(std::move(list.error()));
  return std::optional<std::vector<std::string>>(std::move(*list));
}

Read<const json*> Record::required(std::size_t index, std::string_view key) const {
  const json* v = get(index, key);
  if (!v) return std::unexpected(fmt::format("missing field `{}`", key));
  // The value is returned as it is, null included, and its type is left for the caller to check.
  return v;
}

}  // namespace tessavon::record
