/*
 * Exercises the json::Record reader and writer on small test types. Each type registers its fields
 * once, in a static record returned by a json_record overload chosen through std::type_identity;
 * an enum registers its words through json_words. Reading accepts an object in any key order, or
 * an array in declaration order, and skips unknown keys. A failure becomes a Json AppError whose
 * message ends with a line and column. Writing emits every field in declaration order, and the
 * written text must read back and write again unchanged.
 */
#include "base/json_record.hpp"

#include <gtest/gtest.h>

namespace tessavon::json_test {

// Item has four registered fields, so the array form is measured against four elements. Only role,
// the last and defaulted one, may be dropped from its end.
struct Item {
  std::string id;
  std::optional<std::string> size;
  std::optional<std::vector<std::string>> parents;
  std::optional<std::string> role;  // may be left out of the array form
};

// The record is built on the first call and reused. A required field must be present, and an
// optional one reads null or absence as nullopt. A defaulted one keeps its initial value when
// missing and may be left off the array form.
const json::Record<Item>& json_record(std::type_identity<Item>) {
  static const auto record = json::Record<Item>("Item")
                                 .required("id", &Item::id)
                                 .optional("size", &Item::size)
                                 .optional("parents", &Item::parents)
                                 .defaulted("role", &Item::role);
  return record;
}

struct Page {
  std::vector<Item> files;
  std::optional<std::string> nextPageToken;
};

// files is required even when it is an empty list. nextPageToken may be missing or null.
const json::Record<Page>& json_record(std::type_identity<Page>) {
  static const auto record = json::Record<Page>("Page")
                                 .required("files", &Page::files)
                                 .optional("nextPageToken", &Page::nextPageToken);
  return record;
}

// Every field is defaulted, so an object with a single key tests just that key's type and range.
// The other fields keep these initial values.
struct Numbers {
  std::uint8_t u8 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  bool flag = true;
};

const json::Record<Numbers>& json_record(std::type_identity<Numbers>) {
  static const auto record = json::Record<Numbers>("Numbers")
                                 .defaulted("u8", &Numbers::u8)
                                 .defaulted("u32", &Numbers::u32)
                                 .defaulted("u64", &Numbers::u64)
                                 .defaulted("i64", &Numbers::i64)
                                 .defaulted("f64", &Numbers::f64)
                                 .defaulted("flag", &Numbers::flag);
  return record;
}

enum class Shade : std::uint8_t { Light = 0, Dark = 1, Auto = 2 };
// Enums are written and read as these words. An unknown word is rejected with all three listed in
// this order.
constexpr std::string_view kShadeWords[] = {"light", "dark", "auto"};
std::span<const std::string_view> json_words(std::type_identity<Shade>) {
  return kShadeWords;
}

// An enum as its word, and an optional left out when absent.
struct Theme {
  Shade shade = Shade::Auto;
  std::optional<std::string> accent;
  std::optional<std::string> font;
};

// accent is registered with WhenAbsent::Omit, so its key is left out of written text when it has
// no value. font, a plain optional, is written as null instead.
const json::Record<Theme>& json_record(std::type_identity<Theme>) {
  static const auto record = json::Record<Theme>("Theme")
                                 .required("shade", &Theme::shade)
                                 .optional("accent", &Theme::accent, json::WhenAbsent::Omit)
                                 .optional("font", &Theme::font);
  return record;
}

// Returns the message of a failed read after checking that its kind is Json. A successful read
// returns a marker text, so the caller's comparison fails visibly.
template <typename T>
std::string error_of(std::string_view text) {
  auto r = json::read_json<T>(text);
  if (r) return "(no error)";
  EXPECT_EQ(r.error().kind(), AppError::Kind::Json);
  return r.error().library_error()->message;
}

TEST(JsonRecordTest, ReadsAnObjectInAnyOrderSkippingUnknownKeys) {
  // The reader accepts surrounding whitespace and a trailing newline. It skips unknown keys,
  // whatever their nesting or nulls; a null size reads as absent, and a missing parents stays
  // absent.
  auto page = json::read_json<Page>(
                  R"( {"kind":"drive#fileList","files":[{"size":"12","id":"a","trashed":false,)"
                  R"("x":{"deep":[1,{"y":null}]},"parents":["p1","p2"]},{"id":"b","size":null}],)"
                  R"("nextPageToken":"tok"} )"
                  "\n")
                  .value();
  ASSERT_EQ(page.files.size(), 2u);
  EXPECT_EQ(page.files[0].id, "a");
  EXPECT_EQ(page.files[0].size, "12");
  EXPECT_EQ(page.files[0].parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(page.files[1].size, std::nullopt);
  EXPECT_EQ(page.files[1].parents, std::nullopt);
  EXPECT_EQ(page.nextPageToken, "tok");
}

TEST(JsonRecordTest, RejectionsCarrySerdeStyleTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A column is the position of the last character read, counted from 1. A missing field is
  // noticed at the closing brace, column 12. Empty input reports column 0. The duplicate id is
  // reported at column 15, the colon after the second key.
  const Case cases[] = {
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 15"},
      {R"({"size":"1"})", "missing field `id` at line 1 column 12"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","size":5})",
       "invalid type: integer `5`, expected a string at line 1 column 18"},
      {R"({"id":"a"} x)", "trailing characters at line 1 column 12"},
      {R"({"id":"a"}{})", "trailing characters at line 1 column 11"},
      {R"("text")", "invalid type: string \"text\", expected struct Item at line 1 column 6"},
      {R"(["a"])", "invalid length 1, expected struct Item with 4 elements at line 1 column 5"},
      {R"(["a",null,null,null,1])",
       "invalid length 5, expected struct Item with 4 elements at line 1 column 22"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"id\":\"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"id":"\x"})", "invalid escape at line 1 column 9"},
      {R"({"id":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"id\":\"\xff\"}", "invalid unicode code point at line 1 column 8"},
      {R"({"id":tru})", "expected ident at line 1 column 10"},
      {R"({"id":"a","size":-})", "invalid number at line 1 column 19"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Item>(c.text), c.message) << c.text;
}

TEST(JsonRecordTest, ArrayFormFillsFieldsInDeclarationOrder) {
  // Three elements fill id, size and parents in declaration order, and role keeps its default. Two
  // elements are too few, and five are too many.
  auto item = json::read_json<Item>(R"(["a", "7", ["p"]])").value();
  EXPECT_EQ(item.id, "a");
  EXPECT_EQ(item.size, "7");
  EXPECT_EQ(item.parents, (std::vector<std::string>{"p"}));
  EXPECT_EQ(item.role, std::nullopt);
  // A null in the array form reads as an absent optional, as it does in the object form.
  auto full = json::read_json<Item>(R"(["a", null, null, "owner"])").value();
  EXPECT_EQ(full.role, "owner");
  EXPECT_EQ(error_of<Item>(R"(["a","7"])"),
            "invalid length 2, expected struct Item with 4 elements at line 1 column 9");
}

TEST(JsonRecordTest, ListElementsMustBeRecords) {
  // A list element must itself be an object or an array. The error for 5 falls at column 11, the
  // end of the digit.
  EXPECT_EQ(error_of<Page>(R"({"files":[5]})"),
            "invalid type: integer `5`, expected struct Item at line 1 column 11");
  EXPECT_EQ(error_of<Page>(R"({"files":{}})"),
            "invalid type: map, expected a sequence at line 1 column 10");
  EXPECT_EQ(error_of<Page>(R"({"nextPageToken":"t"})"),
            "missing field `files` at line 1 column 21");
  // A list element may also use the array form, here with role left off.
  auto page = json::read_json<Page>(R"({"files":[["x", null, null]]})").value();
  EXPECT_EQ(page.files.at(0).id, "x");
}

TEST(JsonRecordTest, IntegersAreExactAndRangeChecked) {
  struct Case {
    const char* text;
    const char* message;  // nullptr: accepted
  };
  // Integers are held exactly. 1.0 and 1e2 count as floats and are rejected for u8. One past the
  // u64 maximum is parsed as a float, so it fails as a type error, not a range error. An integer
  // is accepted for f64.
  const Case cases[] = {
      {R"({"u8":255})", nullptr},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {R"({"u8":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 8"},
      {R"({"u8":1.0})", "invalid type: floating point `1.0`, expected u8 at line 1 column 9"},
      {R"({"u8":1e2})", "invalid type: floating point `100.0`, expected u8 at line 1 column 9"},
      {R"({"u8":"5"})", "invalid type: string \"5\", expected u8 at line 1 column 9"},
      {R"({"u32":4294967295})", nullptr},
      {R"({"u32":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"u64":18446744073709551615})", nullptr},
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
      {R"({"i64":-9223372036854775808})", nullptr},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"f64":3})", nullptr},
      {R"({"f64":"3"})", "invalid type: string \"3\", expected f64 at line 1 column 10"},
      {R"({"f64":1e400})", "number out of range at line 1 column 12"},
      {R"({"flag":null})", "invalid type: null, expected a boolean at line 1 column 12"},
      {R"({"flag":0})", "invalid type: integer `0`, expected a boolean at line 1 column 9"},
  };
  for (const auto& c : cases) {
    if (c.message)
      EXPECT_EQ(error_of<Numbers>(c.text), c.message) << c.text;
    else
      EXPECT_TRUE(json::read_json<Numbers>(c.text).has_value()) << c.text;
  }
  // Both extremes of the 64-bit types survive a read unchanged. u8 takes 7 even though it comes
  // last in the text.
  auto n = json::read_json<Numbers>(
               R"({"u64":18446744073709551615,"i64":-9223372036854775808,"f64":3,"u8":7})")
               .value();
  EXPECT_EQ(n.u64, 18446744073709551615ull);
  EXPECT_EQ(n.i64, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(n.f64, 3.0);
  EXPECT_EQ(n.u8, 7);
  EXPECT_TRUE(n.flag);  // defaulted fields keep the initial value
}

TEST(JsonRecordTest, EscapesAndSurrogatePairsDecode) {
  auto item = json::read_json<Item>(R"({"id":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})").value();
  EXPECT_EQ(item.id, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonRecordTest, KeysAreMatchedAfterUnescapingAndExactly) {
  EXPECT_EQ(json::read_json<Item>(R"({"\u0069d":"a"})").value().id, "a");
  EXPECT_EQ(error_of<Item>(R"({"ID":"a"})"), "missing field `id` at line 1 column 10");
}

TEST(JsonRecordTest, NestingIsBounded) {
  // 200 brackets exceed the nesting limit and 100 stay under it. The depth of an unknown value
  // counts even though its content is skipped.
  std::string deep = R"({"id":"a","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_NE(error_of<Item>(deep).find("recursion limit exceeded"), std::string::npos);
  std::string ok = R"({"id":"a","x":)" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_TRUE(json::read_json<Item>(ok).has_value());
}

TEST(JsonRecordTest, ParsedValuesAreReadWithoutPositions) {
  nlohmann::json args = {{"id", "a"}, {"size", 3}};
  // Reading an already parsed nlohmann value gives the same error texts without the line and
  // column suffix.
  auto r = json::read_json_value<Item>(args);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().library_error()->message, "invalid type: integer `3`, expected a string");
  EXPECT_EQ(json::read_json_value<Item>(nlohmann::json{{"id", "b"}}).value().id, "b");
}

TEST(JsonRecordTest, UntypedValuesAndMaps) {
  auto v = json::read_json<nlohmann::json>(R"( {"b":[1,2.5,"x"],"a":null} )").value();
  EXPECT_EQ(v["b"][1], 2.5);
  // In a map a repeated key is not an error, and the later value wins, so x ends as 3.
  auto m = json::read_json<std::map<std::string, std::uint32_t>>(R"({"x":1,"y":2,"x":3})").value();
  EXPECT_EQ(m.at("x"), 3u);
  EXPECT_EQ(m.at("y"), 2u);
}

TEST(JsonRecordTest, WritesEveryFieldInDeclarationOrderAndReadsItBack) {
  struct Case {
    Page page;
    std::string text;
  };
  // Each case writes the page, reads it back and writes it again, and all three texts must match.
  const Case cases[] = {
      {Page{{Item{"a", "12", std::vector<std::string>{"p", "q"}, "owner"}}, "next"},
       R"({"files":[{"id":"a","size":"12","parents":["p","q"],"role":"owner"}],"nextPageToken":"next"})"},
      // Absent optionals are written as null, which reads back as absent.
      {Page{{Item{"b", std::nullopt, std::nullopt, std::nullopt}}, std::nullopt},
       R"({"files":[{"id":"b","size":null,"parents":null,"role":null}],"nextPageToken":null})"},
      {Page{{}, std::nullopt}, R"({"files":[],"nextPageToken":null})"},
      // Text is escaped; invalid UTF-8 becomes U+FFFD.
      {Page{{Item{"q\"\n\xff", std::nullopt, std::nullopt, std::nullopt}}, std::nullopt},
       "{\"files\":[{\"id\":\"q\\\"\\n\xef\xbf\xbd\",\"size\":null,\"parents\":null,"
       "\"role\":null}],\"nextPageToken\":null}"},
  };
  for (const auto& c : cases) {
    const std::string written = json::write_json(c.page);
    EXPECT_EQ(written, c.text);
    auto back = json::read_json<Page>(written);
    ASSERT_TRUE(back) << written;
    ASSERT_EQ(back->files.size(), c.page.files.size());
    EXPECT_EQ(json::write_json(*back), written);
  }
}

TEST(JsonRecordTest, NumbersAreWrittenInTheirExactForms) {
  // The i64 minimum is spelled as -9223372036854775807 - 1 because the literal 9223372036854775808
  // does not fit a signed 64-bit type.
  const Numbers n{
      255, 4'000'000'000u, 18'446'744'073'709'551'615ull, -9'223'372'036'854'775'807 - 1,
      2.5, false};
  const std::string text = json::write_json(n);
  EXPECT_EQ(text,
            R"({"u8":255,"u32":4000000000,"u64":18446744073709551615,"i64":-9223372036854775808,)"
            R"("f64":2.5,"flag":false})");
  auto back = json::read_json<Numbers>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->u64, n.u64);
  EXPECT_EQ(back->i64, n.i64);
  // A zero double is written as 0.0, keeping its decimal point.
  EXPECT_EQ(json::write_json(Numbers{}),
            R"({"u8":0,"u32":0,"u64":0,"i64":0,"f64":0.0,"flag":true})");
}

TEST(JsonRecordTest, EnumsAreWordsAndOmittedOptionalsLeaveTheirKeyOut) {
  struct Case {
    Theme theme;
    std::string text;
  };
  // An absent accent loses its key, but an empty accent is still written as "". An absent font is
  // written as null.
  const Case cases[] = {
      {Theme{Shade::Light, std::nullopt, std::nullopt}, R"({"shade":"light","font":null})"},
      {Theme{Shade::Auto, "blue", "x"}, R"({"shade":"auto","accent":"blue","font":"x"})"},
      {Theme{Shade::Dark, "", std::nullopt}, R"({"shade":"dark","accent":"","font":null})"},
  };
  for (const auto& c : cases) {
    const std::string written = json::write_json(c.theme);
    EXPECT_EQ(written, c.text);
    auto back = json::read_json<Theme>(written);
    ASSERT_TRUE(back) << written;
    EXPECT_EQ(back->shade, c.theme.shade);
    EXPECT_EQ(back->accent, c.theme.accent);
    EXPECT_EQ(json::write_json(*back), written);
  }
  // The omitted key is still read when given, null included.
  EXPECT_EQ(json::read_json<Theme>(R"({"shade":"dark","accent":null})")->accent, std::nullopt);
  // Variant words match case-sensitively. A number is not read as an enum value, even one in
  // range.
  EXPECT_EQ(error_of<Theme>(R"({"shade":"Dark"})"),
            "unknown variant `Dark`, expected one of `light`, `dark`, `auto` at line 1 column 15");
  EXPECT_EQ(error_of<Theme>(R"({"shade":1})"),
            "invalid type: integer `1`, expected a variant word at line 1 column 10");
}

}  // namespace tessavon::json_test
