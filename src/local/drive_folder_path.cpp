#include "local/drive_folder_path.hpp"

#include <vector>

#include "drive_api/metadata.hpp"

namespace tessavon {

Result<std::string> drive_folder_path(const DriveClient& drive, const DriveFile& folder) {
  std::vector<std::string> names;
  DriveFile at = folder;
  bool whole = false;
  for (int depth = 0; depth < kMaxDrivePathDepth; ++depth) {
    if (at.parents.empty()) {
      // The top: My Drive's root, or a shared drive under its own name.
      names.push_back(at.driveId ? at.name : std::string("Drive của tôi"));
      whole = true;
      break;
    }
    names.push_back(at.name);
    auto parent = get_drive_file(drive, at.parents.front(), std::nullopt);
    if (!parent) {
      // A folder above that is not the user's to read: the path starts below it.
      if (parent.error().is(AppError::Kind::DriveApi) &&
          (parent.error().status() == 404 || parent.error().status() == 403))
        break;
      return fail(std::move(parent.error()));
    }
    at = std::move(*parent);
  }
  std::string path = whole ? std::string() : std::string("…/");
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) path += '/';
    path += *it;
  }
  return path;
}

}  // namespace tessavon
