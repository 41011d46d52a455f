/*
 * Parses outside text into nlohmann values and refuses nesting past a depth limit while the text
 * is still being read. parse_value and parse_ordered_value both go through parse_limited. That
 * function drives nlohmann's strict SAX parser with DepthLimitedBuilder, which hands every event
 * to nlohmann's own DOM builder and only counts depth when a container starts or ends.
 */
#include "base/json_value.hpp"

#include <string>

namespace tessavon::json {

namespace {

// nlohmann's own DOM builder, refusing to open a container past the limit.
// Returning false from a SAX event ends the parse there.
template <typename J>
class DepthLimitedBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  DepthLimitedBuilder(J& root, std::size_t max_depth)
      : dom_(root, /*allow_exceptions=*/false), max_depth_(max_depth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool key(string_t& v) { return dom_.key(v); }
  // enter() runs before the DOM builder sees the start, so a container past the limit is never
  // opened. With max_depth 2, "[[1]]" goes 0→1→2 and parses; in "[[[1]]]" the third start finds
  // depth 2 >= 2 and stops the parse.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool end_object() {
    // An end event only follows a start that passed enter(), because a refused start ends the
    // parse, so the count stays balanced.
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
    return dom_.parse_error(position, last_token, ex);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    if (depth_ >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<J> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

template <typename J>
Result<J> parse_limited(std::string_view text, std::size_t max_depth) {
  J root;
  DepthLimitedBuilder<J> builder(root, max_depth);
  const bool ok = J::sax_parse(text, &builder, nlohmann::detail::input_format_t::json,
                               /*strict=*/true);
  // A refusal also makes sax_parse return false, so the depth flag has to be checked first or the
  // recursion text would be reported as "invalid JSON value".
  if (builder.too_deep()) return fail(AppError::json(std::string(kRecursionLimitText)));
  // With exceptions off, the DOM builder marks the root discarded on a parse error instead of
  // throwing, so both signals are checked.
  if (!ok || root.is_discarded()) return fail(AppError::json("invalid JSON value"));
  return root;
}

}  // namespace

Result<nlohmann::json> parse_value(std::string_view text, std::size_t max_depth) {
  return parse_limited<nlohmann::json>(text, max_depth);
}

Result<nlohmann::ordered_json> parse_ordered_value(std::string_view text, std::size_t max_depth) {
  return parse_limited<nlohmann::ordered_json>(text, max_depth);
}

}  // namespace tessavon::json
