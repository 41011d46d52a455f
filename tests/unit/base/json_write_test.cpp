/*
 * Checks the JSON writing helpers. format_json_double gives the shortest decimal text that reads
 * back to the same double, and append_json_string quotes and escapes text. JsonWriter adds every
 * comma between members and elements itself, and dump_json serialises an nlohmann::json value.
 * Each test feeds fixed inputs and compares the exact output bytes.
 */
#include "base/json_write.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace tessavon {
namespace {

TEST(JsonWriteTest, DoublesInTheirShortestForm) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole numbers keep a trailing ".0". The form switches to an exponent from 1e16 upward and from
  // 1e-6 downward, so 1e15 and 0.00001 stay plain while 1e16 becomes "1e16". Infinity has no JSON
  // number, so it is written as null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {123456.789, "123456.789"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {-42.0, "-42.0"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_json_double(c.value), c.text) << c.text;
}

TEST(JsonWriteTest, DoublesReadBackExactly) {
  // 5e-324 is the smallest positive subnormal, and 9007199254740993.0 lies above 2^53, where not
  // every integer is exact. Both need every shortest-form digit to come back unchanged.
  for (double v : {0.1, 2.675, 5e-324, 123.456e100, 9007199254740993.0, 3.14159}) {
    std::string text = format_json_double(v);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
}

TEST(JsonWriteTest, StringsEscapeQuotesBackslashesAndControls) {
  std::string out;
  // The explicit length 13 counts é as its two UTF-8 bytes. The expected text escapes only the
  // quote, the backslash and bytes below 0x20, and keeps DEL, the slash and é as they are.
  append_json_string(out, std::string("a\"b\\c\n\t\x01\x1f\x7f/é", 13));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\t\\u0001\\u001f\x7f/é\"");
  out.clear();
  append_json_string(out, "ok\xff\xc3");  // invalid UTF-8 becomes U+FFFD
  // Each bad byte gets its own replacement, so the stray 0xff and the cut-off lead byte 0xc3 at
  // the end give two.
  EXPECT_EQ(out, "\"ok\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// An empty optional is written as null and a present one as its value. raw() puts its text in
// verbatim after a key. The writer places each comma itself, including the one after the nested
// empty object.
TEST(JsonWriteTest, WriterPlacesCommas) {
  JsonWriter w;
  w.begin_object();
  w.field("a", 1);
  w.key("b");
  w.begin_array();
  w.value(true);
  w.null();
  w.begin_object();
  w.end_object();
  w.end_array();
  w.field("c", std::optional<std::string>());
  w.field("d", std::optional<std::string>("x"));
  w.key("e");
  w.raw("[1,2]");
  w.end_object();
  EXPECT_EQ(w.str(), R"({"a":1,"b":[true,null,{}],"c":null,"d":"x","e":[1,2]})");
}

// Keys come out sorted, "a" before "z", although "z" was set first. The lone 0xff byte in the
// string value is replaced by U+FFFD.
TEST(JsonWriteTest, DumpReplacesInvalidUtf8AndSortsUntypedObjects) {
  nlohmann::json j;
  j["z"] = 1;
  j["a"] = std::string("\xff");
  EXPECT_EQ(dump_json(j), "{\"a\":\"\xEF\xBF\xBD\",\"z\":1}");
}

}  // namespace
}  // namespace tessavon
