/*
 * Lists the places to browse: the system root, then the readable entries of each media base's
 * per-user folder. The user comes from $USER or else the password database, and must name exactly
 * one path component before any media folder is joined with it.
 */
#include "platform/volumes.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/utf8.hpp"
#include "platform/dir_stream.hpp"

namespace tessavon {

namespace {

// stat follows links; any failure, whether a missing entry or no search permission, counts as
// unreadable.
bool readable(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Refuses names that would leave the base folder, such as ".." or "a/b".
bool usable_user_name(const std::string& user) {
  return !user.empty() && user != "." && user != ".." && user.find('/') == std::string::npos;
}

}  // namespace

VolumeEnv VolumeEnv::from_process() {
  VolumeEnv env;
  // A non-empty USER is used without consulting the password database.
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
    env.user = std::string(user);
    return env;
  }
  // If the entry does not fit in this buffer, getpwuid_r fails and no user is set.
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_name)
    env.user = std::string(result->pw_name);
  return env;
}

std::vector<Volume> list_volumes(const VolumeEnv& env) {
  std::vector<Volume> volumes;
  if (readable(env.system_root))
    volumes.push_back({utf8_lossy(env.system_root.string()), env.system_root});
  if (!env.user || !usable_user_name(*env.user)) return volumes;
  for (const auto& base : env.media_bases) {
    const std::filesystem::path folder = base / *env.user;
    auto dir = DirStream::open(folder);
    if (!dir) continue;
    std::vector<std::string> names;
    for (;;) {
      auto name = dir->next();
      // Stops at a read error as well as at the end, keeping the names read so far.
      if (!name || !*name) break;
      names.push_back(std::move(**name));
    }
    // Sorted byte-wise within each base; entries from "/media" come before those from
    // "/run/media".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const auto path = folder / name;
      // The label is lossy UTF-8; the path keeps the name's raw bytes.
      if (readable(path)) volumes.push_back({utf8_lossy(name), path});
    }
  }
  return volumes;
}

}  // namespace tessavon
