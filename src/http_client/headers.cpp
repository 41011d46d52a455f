#include "http_client/headers.hpp"

#include "base/ascii.hpp"

namespace tessavon::http {

namespace {
bool has_line_break_or_nul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}
}  // namespace

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (ascii_iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_) {
    if (ascii_iequals(n, name)) out.emplace_back(v);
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
