#include "http_client/headers.hpp"

#include <algorithm>

namespace tessavon::http {

namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_line_break_or_nul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_) {
    if (iequals(n, name)) out.emplace_back(v);
  }
  return out;
}

std::optional<std::string> header_field_problem(std::string_view name, std::string_view value) {
  if (name.empty()) return "empty header name";
  if (has_line_break_or_nul(name)) return "header name contains CR, LF or NUL";
  // A colon or white space in the name would move the boundary between name
  // and value; libcurl does not check either.
  if (name.find_first_of(": \t") != std::string_view::npos) {
    return "header name contains a colon or white space";
  }
  if (has_line_break_or_nul(value)) return "header value contains CR, LF or NUL";
  return std::nullopt;
}

}  // namespace tessavon::http
