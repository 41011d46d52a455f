// Spaces and tabs around a header value, a list element or a setting: what
// HTTP calls optional white space.
#pragma once

#include <string_view>

namespace tessavon {

inline std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace tessavon
