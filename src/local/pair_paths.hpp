// A sync pair names its files by paths relative to its folder, with '/'
// between the parts on either side; these split and join such paths.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tessavon {

inline std::string join_path(std::string_view parent, std::string_view name) {
  return parent.empty() ? std::string(name) : fmt::format("{}/{}", parent, name);
}

// The folder part of a pair path ("" for a file at the pair's top).
inline std::string_view parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// The last part of a pair path.
inline std::string_view name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace tessavon
