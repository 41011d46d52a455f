// The local pane's folder listing: one folder's visible items, sorted, with
// the folder above it, the home folder and the shortcut row (home, Desktop,
// Documents, Downloads, then "/" and the user's mounted media).
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "local/local_entries.hpp"
#include "platform/known_folders.hpp"
#include "platform/volumes.hpp"

namespace tessavon {

// Where the home, known folders and volumes come from; tests point it at
// temporary folders.
struct LocalEnv {
  FolderEnv folders;
  VolumeEnv volumes;

  static LocalEnv from_process() { return {FolderEnv::from_process(), VolumeEnv::from_process()}; }
};

// `path` absent or blank lists the home folder ("." when there is none).
// Names beginning with "." are left out unless `show_hidden`.
Result<LocalListing> list_local_files(const LocalEnv& env, const std::optional<std::string>& path,
                                      bool show_hidden);

// The folder above `path` (trailing "/" ignored); nullopt for "/" and for a
// path with nothing to remove. A one-component relative path gives "".
std::optional<std::string> local_parent_path(const std::string& path);

// `folder` and `name` with one "/" between them (none added after a
// trailing "/").
std::string join_local_path(const std::string& folder, const std::string& name);

}  // namespace tessavon
