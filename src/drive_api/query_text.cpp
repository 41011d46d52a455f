#include "drive_api/query_text.hpp"

namespace tessavon {

std::string escape_query_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass gives the same result as the two replacements in order.
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tessavon
