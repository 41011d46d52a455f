// The user's known folders on Linux, from the XDG base-directory and
// user-dirs conventions. Relative values of the XDG variables are ignored
// (the conventions call them invalid), so nothing is ever resolved against
// the current directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessavon {

// The environment values the rules read; from_process() takes them from
// the process (HOME falls back to the password database when unset).
struct FolderEnv {
  std::optional<std::string> home;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_data_home;

  static FolderEnv from_process();
};

enum class UserDir { Desktop, Documents, Downloads };

// The application's folder name inside the user's data folder.
inline constexpr const char* kAppDataFolderName = "com.tessavon.desktop";

std::optional<std::filesystem::path> home_dir(const FolderEnv& env = FolderEnv::from_process());

// The folder named in user-dirs.dirs (XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR,
// XDG_DOWNLOAD_DIR), else "$HOME/Desktop", "$HOME/Documents" or
// "$HOME/Downloads" when that folder exists; nullopt otherwise.
std::optional<std::filesystem::path> user_dir(UserDir which,
                                              const FolderEnv& env = FolderEnv::from_process());

// The default download folder: Downloads, else the home folder, else ".".
std::filesystem::path default_download_dir(const FolderEnv& env = FolderEnv::from_process());

// "$XDG_DATA_HOME/com.tessavon.desktop", defaulting to
// "~/.local/share/com.tessavon.desktop"; nullopt without a home folder.
std::optional<std::filesystem::path> app_data_dir(const FolderEnv& env = FolderEnv::from_process());

}  // namespace tessavon
