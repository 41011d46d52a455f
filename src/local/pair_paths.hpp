// A sync pair names its files by paths relative to its folder, with '/'
// between the parts on either side; these split and join such paths, and say
// which Drive names can be a part of one.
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

// Whether a Drive name can be one part of a pair path. Drive lets a name
// hold "/" or be "." or "..": joined as it is, "sub/x.txt" at the top would
// stand for the file x.txt in the folder sub, ".." for the folder above, and
// an empty name for the folder itself. Such an item has no place in the pair.
inline bool usable_drive_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The run's line for an item left out for its name: in which folder of the
// pair it is, since the name itself may look like a path.
inline std::string unusable_drive_name_text(std::string_view folder, std::string_view name) {
  return folder.empty()
             ? fmt::format("Tên trên Drive không dùng được làm tên tệp: \"{}\"", name)
             : fmt::format("Tên trên Drive không dùng được làm tên tệp: \"{}\" (trong thư mục {})",
                           name, folder);
}

}  // namespace tessavon
