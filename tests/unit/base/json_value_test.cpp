/*
 * Checks the untyped JSON parsers. Both the plain parser and the one that keeps key order stop at
 * json::kMaxDepth levels of arrays or objects, the same limit the record reader uses. Every other
 * parse failure returns one fixed message that quotes none of the input.
 */
#include "base/json_value.hpp"

#include <gtest/gtest.h>

#include "base/json_record.hpp"

namespace tessavon {
namespace {

// nested_arrays(2) gives [[]], so depth counts levels of brackets.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// nested_objects(2) gives {"a":{"a":1}}: depth levels of objects wrapped around a 1.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonValueTest, NestingIsLimitedAtTheRecordReadersDepth) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  // Rows at the limit must parse, and rows one past it must fail, for both arrays and objects.
  // 100000 levels must fail with the same depth message.
  const Case cases[] = {
      {"arrays at the limit", nested_arrays(json::kMaxDepth), true},
      {"arrays one past", nested_arrays(json::kMaxDepth + 1), false},
      {"objects at the limit", nested_objects(json::kMaxDepth), true},
      {"objects one past", nested_objects(json::kMaxDepth + 1), false},
      {"far past, as a hostile line sends it", nested_arrays(100'000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = json::parse_value(c.text);
    auto ordered = json::parse_ordered_value(c.text);
    EXPECT_EQ(value.has_value(), c.ok);
    EXPECT_EQ(ordered.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(value.error().message(), "Lỗi JSON: recursion limit exceeded");
      EXPECT_EQ(ordered.error().message(), "Lỗi JSON: recursion limit exceeded");
    }
    // The record reader draws the line at the same depth.
    EXPECT_EQ(json::read_json<nlohmann::json>(c.text).has_value(), c.ok);
  }
}

TEST(JsonValueTest, OneWholeValueOrAnErrorThatQuotesNothing) {
  EXPECT_EQ(*json::parse_value(" {\"b\":[1,2.5,\"x\"],\"a\":null} "),
            nlohmann::json::parse(R"({"a":null,"b":[1,2.5,"x"]})"));
  // The ordered parser keeps keys as written, z before a.
  EXPECT_EQ(json::parse_ordered_value(R"({"z":1,"a":2})")->dump(), R"({"z":1,"a":2})");
  // The message stays fixed even for an unterminated string, so text such as a token never appears
  // in it.
  for (const std::string bad : {"", "{", "[1,]", "{} x", "\"secret-token", "nul"}) {
    SCOPED_TRACE(bad);
    auto value = json::parse_value(bad);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message(), "Lỗi JSON: invalid JSON value");
  }
}

}  // namespace
}  // namespace tessavon
