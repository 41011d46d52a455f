// Checking a Drive folder id a verb was given before it is used: Drive
// answers a listing of a missing folder, or of a file, as an empty list, and
// an upload into one fails only once it runs.
#pragma once

#include <optional>
#include <string>

namespace tessavon::cli {

class EngineSession;

enum class FolderUse {
  List,        // ls: any folder
  UploadInto,  // upload --to: a folder the account may add to
};

// nullopt when `id` names a folder fit for `use`; else the exit code, the
// reason said on stderr: 3 for an id Drive does not know, 1 for a file, a
// shortcut or a folder the account may not add to.
std::optional<int> check_drive_folder(EngineSession& session, const std::string& id, FolderUse use);

}  // namespace tessavon::cli
