// ASCII case folding, for the words of protocols and formats: header names,
// URL schemes and hosts, hex digests, log level names. Never for names a
// person wrote (base/utf8_case.cpp folds those).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tessavon {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

// Equal once ASCII letters are folded: "Content-Type" and "content-type", or
// an MD5 Drive gives in lower case and one written in upper case.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

constexpr bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

constexpr bool ascii_iends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace tessavon
