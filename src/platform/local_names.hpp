// Local names that are not valid UTF-8. The program shows them in a readable
// form (each ill-formed byte as U+FFFD) and never works on them: a path that
// names one is refused with one text that names it, and walks leave such
// items out and say so. A readable form cannot be turned back into the bytes
// it came from, so nothing is ever queued for them to fail later.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tessavon {

// The readable form of `path` when it does not exist as written and one of
// its components is the readable form of a name on disk that is not valid
// UTF-8 (as the interface sends such an item back); nullopt otherwise.
std::optional<std::string> non_utf8_stand_in(const std::filesystem::path& path);

// The paths below `folder` (links not followed, the folder itself not
// included) whose own name is not valid UTF-8, in their readable form. A
// folder with such a name is named once, without its contents.
std::vector<std::string> find_non_utf8_names(const std::filesystem::path& folder);

// InvalidInput "Tên không phải UTF-8 hợp lệ nên không thể dùng (hãy đổi
// tên): {paths}" with at most ten paths, then " và {n} mục khác".
AppError non_utf8_names_error(const std::vector<std::string>& readable_paths);

// Fails with non_utf8_names_error when `path` is such a stand-in.
Status refuse_non_utf8_stand_in(const std::filesystem::path& path);

}  // namespace tessavon
