/*
 * Turns a files.list query string into a QueryExpr tree and evaluates that tree against test Drive
 * items. tokenize splits the text into words, unescaped text literals, operators and parentheses,
 * always ending with an End token. Parser walks those tokens by recursive descent (or over and,
 * and over unary) and checks each term's field, operator and value type as it goes. query_matches
 * then walks the finished tree once per item, using DriveState to resolve parent aliases and the
 * account's own email for 'me'. describe_query prints the tree in prefix form for test messages.
 */
#include "support/drive_query.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tessavon::testing {

namespace {

// One lexical unit. The End kind is a sentinel that lets the parser peek past the last real token
// without a bounds check.
struct Token {
  enum class Kind { Word, Text, Op, Open, Close, End };
  Kind kind;
  std::string text;  // a word lower-cased for keywords, kept for fields
};

// Casts each byte through unsigned char so negative char values never reach tolower.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Single pass over the query in which whitespace only separates tokens; any character outside the
// recognised set fails the whole query with a message naming it. For example name = 'a\'b' yields
// Word name, Op =, Text a'b, End.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view q) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < q.size()) {
    const char c = q[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '(') {
      out.push_back({Token::Kind::Open, "("});
      ++i;
    } else if (c == ')') {
      out.push_back({Token::Kind::Close, ")"});
      ++i;
    } else if (c == '\'') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < q.size()) {
        const char d = q[i];
        if (d == '\\') {
          if (i + 1 >= q.size() || (q[i + 1] != '\'' && q[i + 1] != '\\'))
            return std::unexpected("invalid escape in text literal");
          text.push_back(q[i + 1]);
          i += 2;
        } else if (d == '\'') {
          ++i;
          closed = true;
          break;
        } else {
          text.push_back(d);
          ++i;
        }
      }
      // Reaching the end of input without a closing quote fails the query rather than taking the
      // rest of the input as text.
      if (!closed) return std::unexpected("unterminated text literal");
      out.push_back({Token::Kind::Text, std::move(text)});
    } else if (c == '=') {
      out.push_back({Token::Kind::Op, "="});
      ++i;
    } else if (c == '!' || c == '<' || c == '>') {
      std::string op(1, c);
      if (i + 1 < q.size() && q[i + 1] == '=') op.push_back('=');
      if (op == "!") return std::unexpected("stray '!'");
      out.push_back({Token::Kind::Op, op});
      i += op.size();
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < q.size() && (std::isalnum(static_cast<unsigned char>(q[j])) || q[j] == '_')) ++j;
      out.push_back({Token::Kind::Word, std::string(q.substr(i, j - i))});
      i = j;
    } else {
      return std::unexpected(std::string("unexpected character '") + c + "'");
    }
  }
  // The sentinel is always appended, so an empty or all-whitespace query gives exactly one token,
  // which parse_drive_query reports as empty.
  out.push_back({Token::Kind::End, ""});
  return out;
}

enum class FieldType { Text, Bool, Collection };

// Field names are matched exactly and case-sensitively, unlike keywords. Unknown names give
// nullopt and are rejected by parse_term.
std::optional<FieldType> field_type(std::string_view field) {
  if (field == "name" || field == "mimeType" || field == "fullText" || field == "modifiedTime" ||
      field == "createdTime")
    return FieldType::Text;
  if (field == "trashed" || field == "sharedWithMe" || field == "starred") return FieldType::Bool;
  if (field == "parents" || field == "owners" || field == "writers" || field == "readers")
    return FieldType::Collection;
  return std::nullopt;
}

// Per-field operator table: boolean fields take = and !=, name and mimeType also take contains,
// fullText takes only contains, and the two time fields take every operator except contains.
// Collections are turned away in parse_term before this is asked, so they fall through to false.
bool op_allowed(std::string_view field, std::string_view op) {
  if (field == "trashed" || field == "sharedWithMe" || field == "starred")
    return op == "=" || op == "!=";
  if (field == "name" || field == "mimeType") return op == "=" || op == "!=" || op == "contains";
  if (field == "fullText") return op == "contains";
  if (field == "modifiedTime" || field == "createdTime") return op != "contains";
  return false;
}

// Recursive descent with one token of lookahead. pos_ only moves forward, and every failure
// returns its message at once with no recovery.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // After the top-level or-expression, anything but End is a leftover token, so name = 'a' ) fails
  // with unexpected ')'.
  std::expected<QueryExpr, std::string> parse() {
    auto expr = parse_or();
    if (!expr) return expr;
    if (peek().kind != Token::Kind::End) return std::unexpected("unexpected '" + peek().text + "'");
    return expr;
  }

 private:
  const Token& peek() const { return tokens_[pos_]; }
  bool at_keyword(std::string_view word) const {
    return peek().kind == Token::Kind::Word && lower(peek().text) == word;
  }

  // Shared loop for the and and or levels. A single operand is returned unwrapped and a node is
  // built only when the keyword appears, so And and Or nodes always hold at least two operands. a
  // and b and c becomes one three-operand And, not nested pairs.
  std::expected<QueryExpr, std::string> parse_list(QueryExpr::Kind kind, std::string_view word,
                                                   bool inner_is_and) {
    auto first = inner_is_and ? parse_and() : parse_unary();
    if (!first) return first;
    if (!at_keyword(word)) return first;
    QueryExpr node;
    node.kind = kind;
    node.operands.push_back(std::move(*first));
    while (at_keyword(word)) {
      ++pos_;
      auto next = inner_is_and ? parse_and() : parse_unary();
      if (!next) return next;
      node.operands.push_back(std::move(*next));
    }
    return node;
  }

  std::expected<QueryExpr, std::string> parse_or() {
    // or sits above and, so a or b and c parses as (or a (and b c)).
    return parse_list(QueryExpr::Kind::Or, "or", true);
  }
  std::expected<QueryExpr, std::string> parse_and() {
    return parse_list(QueryExpr::Kind::And, "and", false);
  }

  // not is right-recursive, so not not x nests two Not nodes. Parentheses restart at the or level
  // and return the inner tree with no wrapper node.
  std::expected<QueryExpr, std::string> parse_unary() {
    if (at_keyword("not")) {
      ++pos_;
      auto inner = parse_unary();
      if (!inner) return inner;
      QueryExpr node;
      node.kind = QueryExpr::Kind::Not;
      node.operands.push_back(std::move(*inner));
      return node;
    }
    if (peek().kind == Token::Kind::Open) {
      ++pos_;
      auto inner = parse_or();
      if (!inner) return inner;
      if (peek().kind != Token::Kind::Close) return std::unexpected("missing ')'");
      ++pos_;
      return inner;
    }
    return parse_term();
  }

  // Only a quoted literal or the bare words true and false, in any case, count as values; numbers
  // and other words are rejected.
  std::expected<QueryValue, std::string> parse_value() {
    const Token& t = peek();
    if (t.kind == Token::Kind::Text) {
      ++pos_;
      return QueryValue{QueryValue::Kind::Text, t.text, false};
    }
    if (t.kind == Token::Kind::Word && (lower(t.text) == "true" || lower(t.text) == "false")) {
      ++pos_;
      return QueryValue{QueryValue::Kind::Bool, {}, lower(t.text) == "true"};
    }
    return std::unexpected("expected a value, found '" + t.text + "'");
  }

  std::expected<QueryExpr, std::string> parse_term() {
    QueryExpr node;
    // A leading text literal can only begin the value-in-collection form, and the word after in
    // must be one of the Collection fields.
    if (peek().kind == Token::Kind::Text) {
      // value "in" collection
      node.kind = QueryExpr::Kind::In;
      node.value = QueryValue{QueryValue::Kind::Text, peek().text, false};
      ++pos_;
      if (!at_keyword("in")) return std::unexpected("expected 'in' after a text value");
      ++pos_;
      if (peek().kind != Token::Kind::Word) return std::unexpected("expected a collection");
      node.field = peek().text;
      ++pos_;
      if (field_type(node.field) != FieldType::Collection)
        return std::unexpected("'" + node.field + "' is not a collection");
      return node;
    }
    if (peek().kind != Token::Kind::Word)
      return std::unexpected("expected a field, found '" + peek().text + "'");
    node.kind = QueryExpr::Kind::Compare;
    node.field = peek().text;
    ++pos_;
    // Collection fields cannot stand on the left of a comparison, so parents = 'x' is reported as
    // an unknown field.
    auto type = field_type(node.field);
    if (!type || *type == FieldType::Collection)
      return std::unexpected("unknown field '" + node.field + "'");
    // Symbolic operators come from Op tokens, while contains is a Word matched case-insensitively;
    // either way pos_ steps past it just below.
    if (peek().kind == Token::Kind::Op) {
      node.op = peek().text;
    } else if (at_keyword("contains")) {
      node.op = "contains";
    } else {
      return std::unexpected("expected an operator after '" + node.field + "'");
    }
    ++pos_;
    // The operator is checked before the value is parsed, so a bad operator is reported even when
    // the value is also bad.
    if (!op_allowed(node.field, node.op))
      return std::unexpected("'" + node.field + "' does not take '" + node.op + "'");
    auto value = parse_value();
    if (!value) return std::unexpected(value.error());
    // Bool fields need true or false and text fields need a quoted literal, so both trashed =
    // 'true' and name = true fail.
    const bool want_bool = *type == FieldType::Bool;
    if ((value->kind == QueryValue::Kind::Bool) != want_bool)
      return std::unexpected("wrong value type for '" + node.field + "'");
    node.value = std::move(*value);
    return node;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

// Case-insensitive substring test that lower-cases both sides; an empty needle matches every
// string.
bool contains_folded(std::string_view haystack, std::string_view needle) {
  return lower(haystack).find(lower(needle)) != std::string::npos;
}

// The ordering operators use plain lexicographic comparison, so timestamps order chronologically
// when both sides use the same fixed-width format.
bool compare_text(std::string_view have, std::string_view op, std::string_view want) {
  if (op == "=") return have == want;
  if (op == "!=") return have != want;
  if (op == "contains") return contains_folded(have, want);
  if (op == "<") return have < want;
  if (op == "<=") return have <= want;
  if (op == ">") return have > want;
  if (op == ">=") return have >= want;
  return false;
}

// Prefix form: logical nodes print their keyword and then each operand after a space. Text values
// are wrapped in double quotes without escaping, so a quote inside the text is printed as it is.
void describe_into(const QueryExpr& e, std::string& out) {
  auto value_text = [](const QueryValue& v) {
    return v.kind == QueryValue::Kind::Bool ? std::string(v.flag ? "true" : "false")
                                            : "\"" + v.text + "\"";
  };
  switch (e.kind) {
    case QueryExpr::Kind::And:
    case QueryExpr::Kind::Or:
    case QueryExpr::Kind::Not:
      out += e.kind == QueryExpr::Kind::And  ? "(and"
             : e.kind == QueryExpr::Kind::Or ? "(or"
                                             : "(not";
      for (const auto& o : e.operands) {
        out += ' ';
        describe_into(o, out);
      }
      out += ')';
      return;
    case QueryExpr::Kind::Compare:
      out += "(" + e.op + " " + e.field + " " + value_text(e.value) + ")";
      return;
    case QueryExpr::Kind::In:
      out += "(in " + e.field + " " + value_text(e.value) + ")";
      return;
  }
}

}  // namespace

// Tokenizer errors are passed through unchanged. A single token can only be End, which means the
// input held nothing but whitespace.
std::expected<QueryExpr, std::string> parse_drive_query(std::string_view q) {
  auto tokens = tokenize(q);
  if (!tokens) return std::unexpected(tokens.error());
  if (tokens->size() == 1) return std::unexpected("empty query");
  return Parser(std::move(*tokens)).parse();
}

// And uses all_of and Or uses any_of, so evaluation stops early in operand order.
bool query_matches(const QueryExpr& e, const DriveItem& item, const DriveState& state) {
  switch (e.kind) {
    case QueryExpr::Kind::And:
      return std::ranges::all_of(e.operands,
                                 [&](const QueryExpr& o) { return query_matches(o, item, state); });
    case QueryExpr::Kind::Or:
      return std::ranges::any_of(e.operands,
                                 [&](const QueryExpr& o) { return query_matches(o, item, state); });
    case QueryExpr::Kind::Not:
      return !query_matches(e.operands.front(), item, state);
    case QueryExpr::Kind::In:
      // The value goes through state.resolve, so 'root' in parents matches items whose parents
      // list holds the resolved root id, compared exactly.
      if (e.field == "parents")
        return std::ranges::find(item.parents, state.resolve(e.value.text)) != item.parents.end();
      if (e.field == "owners" || e.field == "writers" || e.field == "readers") {
        // owners needs role owner, writers accepts owner or writer, and readers accepts any role.
        // The value matches either a permission's literal email or, when it is 'me', the account's
        // own email.
        return std::ranges::any_of(item.permissions, [&](const DrivePermission& p) {
          const bool role_ok = e.field == "owners"    ? p.role == "owner"
                               : e.field == "writers" ? p.role == "owner" || p.role == "writer"
                                                      : true;
          const bool who =
              (e.value.text == "me" && p.email_address == state.account.email_address) ||
              p.email_address == e.value.text;
          return role_ok && who;
        });
      }
      return false;
    case QueryExpr::Kind::Compare:
      // For = the result is whether the flag equals the value; for != it is inverted. trashed !=
      // true on an untrashed item: false == true is false, the op is not =, and false == false
      // gives true.
      if (e.field == "trashed") return (item.trashed == e.value.flag) == (e.op == "=");
      if (e.field == "sharedWithMe") return (item.shared_with_me == e.value.flag) == (e.op == "=");
      // Every item is treated as unstarred, so starred = false matches every item and starred =
      // true matches none.
      if (e.field == "starred") return (false == e.value.flag) == (e.op == "=");
      if (e.field == "name") return compare_text(item.name, e.op, e.value.text);
      if (e.field == "mimeType") return compare_text(item.mime_type, e.op, e.value.text);
      if (e.field == "modifiedTime") return compare_text(item.modified_time, e.op, e.value.text);
      if (e.field == "createdTime") return compare_text(item.created_time, e.op, e.value.text);
      // fullText matches the text case-insensitively in either the name or the content.
      if (e.field == "fullText")
        return contains_folded(item.name, e.value.text) ||
               contains_folded(item.content, e.value.text);
      return false;
  }
  return false;
}

std::string describe_query(const QueryExpr& expr) {
  std::string out;
  describe_into(expr, out);
  return out;
}

}  // namespace tessavon::testing
