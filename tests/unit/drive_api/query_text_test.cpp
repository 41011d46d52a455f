#include "drive_api/query_text.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(QueryTextTest, EscapesBackslashesThenQuotes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain name.txt", "plain name.txt"},
      {"it's", R"(it\'s)"},
      {R"(a\b)", R"(a\\b)"},
      {R"(\')", R"(\\\')"},  // a backslash then a quote: three backslashes and the quote
      {"''", R"(\'\')"},
      {R"(" and "" or)", R"(" and "" or)"},
      {"Tiếng Việt", "Tiếng Việt"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_query_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tessavon
