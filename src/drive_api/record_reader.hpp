// Strict reading of JSON records: exactly one value (white space around it
// allowed), a key repeated within one object rejected, required fields
// required, null or missing optional fields absent, unknown keys skipped,
// integers only in their exact range, and the array form (the fields' values
// in declaration order). Messages follow the forms "missing field `id`",
// "duplicate field `id`", "invalid type: null, expected a string" and
// "invalid length 2, expected struct X with 8 elements".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessavon::record {

template <typename T>
using Read = std::expected<T, std::string>;

// The one JSON value of `text`, with duplicate keys rejected.
Read<nlohmann::json> parse_strict(std::string_view text);

// A description of a JSON value for "invalid type" messages.
std::string describe(const nlohmann::json& value);

// One record being read, in object or in array form.
class Record {
 public:
  // `name` is the record's expectation text ("struct DriveFileWire"); an
  // array must hold at least `min_elements` and at most `fields` values.
  static Read<Record> open(const nlohmann::json& value, std::string_view name, std::size_t fields,
                           std::optional<std::size_t> min_elements = std::nullopt);

  // The value of field `index` / `key`; nullptr when missing (or null).
  const nlohmann::json* get(std::size_t index, std::string_view key) const;

  Read<std::string> text(std::size_t index, std::string_view key) const;
  Read<std::optional<std::string>> optional_text(std::size_t index, std::string_view key) const;
  Read<std::optional<std::int64_t>> optional_i64(std::size_t index, std::string_view key) const;
  Read<std::optional<std::vector<std::string>>> optional_texts(std::size_t index,
                                                               std::string_view key) const;
  // A required array; each element is handed to the caller's reader.
  Read<const nlohmann::json*> required(std::size_t index, std::string_view key) const;

 private:
  const nlohmann::json* value_ = nullptr;
  bool array_form_ = false;
};

Read<std::string> as_text(const nlohmann::json& value);
Read<std::vector<std::string>> as_texts(const nlohmann::json& value);
Read<std::int64_t> as_i64(const nlohmann::json& value);

// Elements of a required array field, each read by `read_one`.
template <typename T, typename F>
Read<std::vector<T>> read_list(const nlohmann::json& value, F read_one) {
  if (!value.is_array()) return std::unexpected("invalid type: " + describe(value) + ", expected a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto item = read_one(element);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace tessavon::record

// Moves the value of a Read<T> into `target`, or returns its error from the
// enclosing reader.
#define TV_READ_INTO(target, expr)                                       \
  do {                                                                   \
    auto tv_read_value_ = (expr);                                        \
    if (!tv_read_value_) return std::unexpected(std::move(tv_read_value_.error())); \
    target = std::move(*tv_read_value_);                                 \
  } while (0)
