/*
 * Resolves the user's home, config, data and user-dirs folders from a FolderEnv snapshot, so the
 * rules can run on given values as well as on the process's own. from_process reads HOME, falling
 * back to the password database, and the two XDG variables. Every lookup then goes through
 * absolute_or_none, which discards unset, empty or relative values. user_dir tries user-dirs.dirs
 * first and then a fixed folder in home that must exist. default_download_dir and app_data_dir
 * build on these with their own fallbacks.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace tessavon {

namespace {

std::optional<std::string> getenv_string(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// "" and "docs" give nullopt; "/data" gives a path.
std::optional<std::filesystem::path> absolute_or_none(const std::optional<std::string>& v) {
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

std::optional<std::filesystem::path> config_home(const FolderEnv& env) {
  if (auto p = absolute_or_none(env.xdg_config_home)) return p;
  // With XDG_CONFIG_HOME unset or relative, the config folder is home/.config.
  if (auto home = home_dir(env)) return *home / ".config";
  return std::nullopt;
}

// Reads KEY="value" from user-dirs.dirs. The value is "$HOME", "$HOME/..."
// or an absolute path; a backslash escapes the next character.
std::optional<std::filesystem::path> read_user_dirs_entry(const FolderEnv& env,
                                                          std::string_view key) {
  auto config = config_home(env);
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  // A missing or unreadable file means no configured entry, not an error.
  if (!in) return std::nullopt;
  std::optional<std::filesystem::path> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view s(line);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Lines are matched by prefix; the '=' check below rejects longer keys that merely start with
    // this one.
    if (s.empty() || s.front() == '#' || !s.starts_with(key)) continue;
    s.remove_prefix(key.size());
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() != '=') continue;
    s.remove_prefix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() != '"') continue;
    s.remove_prefix(1);

    std::string value;
    bool relative_to_home = false;
    if (s.starts_with("$HOME")) {
      s.remove_prefix(5);
      // $HOME must be followed by '/', the closing quote or nothing, so "$HOMEX/a" is skipped.
      if (!s.empty() && s.front() != '/' && s.front() != '"') continue;
      relative_to_home = true;
    } else if (s.empty() || s.front() != '/') {
      // A value that neither starts with $HOME nor is absolute is ignored.
      continue;
    }
    bool closed = false;
    // Copies up to the closing quote, taking the character after each backslash literally.
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        value += s[++i];
      } else if (s[i] == '"') {
        closed = true;
        break;
      } else {
        value += s[i];
      }
    }
    // A value with no closing quote is skipped and leaves any earlier match in place.
    if (!closed) continue;
    if (relative_to_home) {
      auto home = home_dir(env);
      if (!home) continue;
      while (!value.empty() && value.front() == '/') value.erase(0, 1);
      found = value.empty() ? *home : *home / value;
    } else {
      found = std::filesystem::path(value);
    }
    // The last assignment of a key wins, as when the file is sourced.
  }
  return found;
}

}  // namespace

FolderEnv FolderEnv::from_process() {
  FolderEnv env;
  env.home = getenv_string("HOME");
  if (!env.home) {
    // If the entry's strings do not fit in 16384 bytes, getpwuid_r fails and home stays unset.
    std::vector<char> buf(16384);
    struct passwd pw{};
    struct passwd* result = nullptr;
    // A HOME that is set but empty or relative is kept and later refused by home_dir, not replaced
    // from the password database.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir)
      env.home = std::string(result->pw_dir);
  }
  env.xdg_config_home = getenv_string("XDG_CONFIG_HOME");
  env.xdg_data_home = getenv_string("XDG_DATA_HOME");
  return env;
}

std::optional<std::filesystem::path> home_dir(const FolderEnv& env) {
  return absolute_or_none(env.home);
}

std::optional<std::filesystem::path> user_dir(UserDir which, const FolderEnv& env) {
  // Downloads is the starting choice, so the switch overrides it only for the other two.
  const char* key = "XDG_DOWNLOAD_DIR";
  const char* fallback = "Downloads";
  switch (which) {
    case UserDir::Desktop:
      key = "XDG_DESKTOP_DIR";
      fallback = "Desktop";
      break;
    case UserDir::Documents:
      key = "XDG_DOCUMENTS_DIR";
      fallback = "Documents";
      break;
    case UserDir::Downloads: break;
  }
  if (auto configured = read_user_dirs_entry(env, key)) return configured;
  if (auto home = home_dir(env)) {
    std::error_code ec;
    // The fallback must exist as a directory; errors report it as absent through ec.
    if (std::filesystem::is_directory(*home / fallback, ec)) return *home / fallback;
  }
  return std::nullopt;
}

std::filesystem::path default_download_dir(const FolderEnv& env) {
  if (auto downloads = user_dir(UserDir::Downloads, env)) return *downloads;
  if (auto home = home_dir(env)) return *home;
  // With no home at all the current directory is used, the only relative result here.
  return ".";
}

std::optional<std::filesystem::path> app_data_dir(const FolderEnv& env) {
  if (auto data = absolute_or_none(env.xdg_data_home)) return *data / kAppDataFolderName;
  // Without an absolute XDG_DATA_HOME, home/.local/share is used.
  if (auto home = home_dir(env)) return *home / ".local" / "share" / kAppDataFolderName;
  return std::nullopt;
}

}  // namespace tessavon
