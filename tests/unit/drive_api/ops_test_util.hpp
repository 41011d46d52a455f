// Helpers shared by the Drive operation tests: the form encoding the
// requests must carry, written out independently of the client's encoder.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessavon::testing {

// application/x-www-form-urlencoded as Drive is sent it: letters, digits and
// "*-._" kept, a blank as "+", every other byte "%XX".
inline std::string form(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

inline std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form(k) + "=" + form(v);
  }
  return out;
}

// A raw request target with its percent escapes in upper case. libcurl's URL
// API writes the query's escapes in lower case; both forms mean the same.
inline std::string upper_escapes(std::string target) {
  for (std::size_t i = 0; i + 2 < target.size(); ++i) {
    if (target[i] != '%') continue;
    for (std::size_t j = i + 1; j <= i + 2; ++j)
      if (target[j] >= 'a' && target[j] <= 'f')
        target[j] = static_cast<char>(target[j] - 'a' + 'A');
  }
  return target;
}

}  // namespace tessavon::testing
