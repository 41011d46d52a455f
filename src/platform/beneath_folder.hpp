// A folder held open, and the items below it reached from it without ever
// leaving it and without following a symbolic link on the way. A path kept
// from an earlier look ("sub/x.txt") is only a name: by the time it is used,
// any folder on it may have been replaced by a link to somewhere else, and a
// path joined as text would follow it there.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "platform/file_stat.hpp"

namespace tessavon {

class BeneathFolder {
 public:
  // Opens `folder`, which must itself be a folder and not a link to one.
  static Result<BeneathFolder> open(const std::filesystem::path& folder);

  // Opens the item at `relative` ('/' between the parts) below this folder
  // with `flags` (O_CLOEXEC is added). A link anywhere on the way, the item
  // itself included, is refused with a text naming it; so is a path that
  // leaves the folder ("..", an absolute path). Io with the system's error
  // otherwise (ENOENT for an item that is not there).
  Result<UniqueFd> open_below(std::string_view relative, int flags) const;

  // The folder at `relative` below this one ("" is this folder again).
  Result<BeneathFolder> folder_below(std::string_view relative) const;
  // The same, with the folders of `relative` that are missing made one by
  // one, each below the last and none through a link.
  Result<BeneathFolder> make_folder_below(std::string_view relative) const;

  // What `name` (one part, in this folder) is, without following it;
  // nullopt when nothing has that name.
  Result<std::optional<FileStat>> stat_child(std::string_view name) const;

  // Renames `from` to `to`, both names in this folder, never over anything.
  Status rename_child(std::string_view from, std::string_view to) const;

  // The path the folder was reached by, for texts and for work that goes by
  // path.
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return dir_.get(); }

 private:
  BeneathFolder(UniqueFd dir, std::filesystem::path path)
      : dir_(std::move(dir)), path_(std::move(path)) {}
  // The refusal for a failed resolution of `relative`: a text naming the link
  // or the way out, else the system's error.
  AppError refusal(std::string_view relative, int err) const;

  UniqueFd dir_;
  std::filesystem::path path_;
};

// "Đường dẫn đi qua liên kết tượng trưng, không dùng được: {link}": what a
// resolution below a folder answers when it meets a link.
AppError link_on_path_error(const std::filesystem::path& link);

}  // namespace tessavon
