// The data folder holds the account tokens (the fallback file among them)
// and the database; uploading it, zipping it or pairing it with a Drive
// folder would put them on Drive. So no command takes it, anything inside
// it or a folder holding it (whose walk would enter it) as a source: the
// sync pairs (added or run), the uploads, the folder sync and the ZIP
// uploads all ask this one check, whatever front end called them.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tessavon {

inline constexpr std::string_view kDataFolderSourceText =
    "Thư mục dữ liệu của Tessavon không thể đồng bộ hay tải lên.";

// Refuses, as an input error with kDataFolderSourceText, any of `paths`
// that is the data folder, lies inside it or holds it once links and ".."
// are resolved. An empty `data_dir` (no data folder known) refuses nothing;
// a path that cannot be resolved is left to the command, which reports why
// it cannot read it.
Status refuse_data_folder_sources(const std::filesystem::path& data_dir,
                                  std::span<const std::string> paths);

}  // namespace tessavon
