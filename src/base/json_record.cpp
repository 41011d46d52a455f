/*
 * Words the accepted enum words for an unknown-variant error: one word is quoted, two are joined
 * by "or", and three or more give "one of `a`, `b`, `c`".
 */
#include "base/json_record.hpp"

namespace tessavon::json {

std::string expected_words(std::span<const std::string_view> words) {
  switch (words.size()) {
    case 0:
      return "no word at all";
    case 1:
      return fmt::format("`{}`", words[0]);
    case 2:
      return fmt::format("`{}` or `{}`", words[0], words[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", words[i]);
      }
      return out;
    }
  }
}

}  // namespace tessavon::json
