// The folder a download lands in, held open by descriptor from the job's
// start to its final rename. The folders between the one the download was
// queued into (the user's choice, where links are theirs to have) and the
// target were made from Drive names: each is opened without following a
// link, so a folder swapped for a link after the task was queued cannot
// send the bytes anywhere else. The partial file is opened, and the final
// rename made, relative to the held descriptor.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace tessavon {

struct TargetFolder {
  UniqueFd dir;
  std::filesystem::path path;
};

// Opens `folder`, which must be `root` or lie below it (compared lexically).
// `root` is created when missing and may be reached through links; each
// folder below it is created when missing (mkdirat) and opened with
// O_NOFOLLOW | O_DIRECTORY. A link or a file in a folder's place fails with
// InvalidInput "Thư mục tải về đã bị thay bằng một liên kết hoặc tệp: {path}".
Result<TargetFolder> open_target_folder(const std::filesystem::path& root,
                                        const std::filesystem::path& folder);

// Renames `from` to `wanted` inside the folder with renameat2 and
// RENAME_NOREPLACE: when something already has the name, the next " (n)"
// name is tried (one whose partial file's name is free too), so nothing on
// disk is ever replaced. The folder is synced afterwards. Answers the name
// the file got.
Result<std::string> place_without_replacing(const TargetFolder& folder, std::string_view from,
                                            std::string_view wanted);

}  // namespace tessavon
