// The files.list "q" language of the test Drive, parsed into a small
// expression tree and evaluated against DriveState items.
//
//   query   := or
//   or      := and ("or" and)*
//   and     := unary ("and" unary)*
//   unary   := "not" unary | "(" query ")" | term
//   term    := field op value | value "in" field
//   op      := "=" | "!=" | "<" | "<=" | ">" | ">=" | "contains"
//   value   := 'text' | true | false
//
// A text literal is unescaped as Drive does: "\'" is a quote, "\\" a
// backslash; any other backslash sequence, an unknown field, an operator the
// field does not take or a value of the wrong type is an invalid query.
// Keywords are case-insensitive. "name contains" matches a case-insensitive
// substring (Drive matches word prefixes; the difference does not matter to
// the tests).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/drive_state.hpp"

namespace tessavon::testing {

struct QueryValue {
  enum class Kind { Text, Bool };
  Kind kind = Kind::Text;
  std::string text;  // unescaped
  bool flag = false;

  bool operator==(const QueryValue&) const = default;
};

struct QueryExpr {
  enum class Kind { And, Or, Not, Compare, In };
  Kind kind = Kind::Compare;
  std::vector<QueryExpr> operands;  // And, Or: two or more; Not: one
  std::string field;                // Compare and In
  std::string op;                   // Compare: "=", "!=", "contains", ...
  QueryValue value;                 // Compare and In
};

std::expected<QueryExpr, std::string> parse_drive_query(std::string_view q);

// Whether `item` matches. Parent ids in "in parents" go through the state's
// alias resolution ("root").
bool query_matches(const QueryExpr& expr, const DriveItem& item, const DriveState& state);

// The tree as text, fully parenthesised, for test messages and checks:
// (and (= name "a'b") (in parents "root")).
std::string describe_query(const QueryExpr& expr);

}  // namespace tessavon::testing
