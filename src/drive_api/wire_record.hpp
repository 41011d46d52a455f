// Drive's response bodies read as wire records.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json_record.hpp"

namespace tessavon {

// A wire record read from a whole body. The failure is the JSON reader's own
// message ("missing field `id`", ...), which a decode error then quotes.
template <typename T>
std::expected<T, std::string> read_wire_record(std::string_view body) {
  auto value = json::read_json<T>(body);
  if (!value) {
    const LibraryError* lib = value.error().library_error();
    return std::unexpected(lib ? lib->message : value.error().message());
  }
  return std::move(*value);
}

}  // namespace tessavon
