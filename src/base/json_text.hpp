// Text already written as one JSON value. Wherever a value is written it
// goes in as it is; the type keeps it apart from a std::string, which is
// always written as a JSON string.
#pragma once

#include <string>

#include "base/json_record.hpp"
#include "base/json_write.hpp"

namespace tessavon {

struct JsonText {
  std::string text;

  bool operator==(const JsonText&) const = default;
};

namespace json {

template <>
struct ValueWriter<JsonText> {
  static void write(JsonWriter& w, const JsonText& v) { w.raw(v.text); }
};

}  // namespace json
}  // namespace tessavon
