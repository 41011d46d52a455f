// The places a user's files can live besides the home folder: the root of
// the file system and the removable media the desktop mounts for the user
// (udisks mounts under /media/$USER on Debian, /run/media/$USER elsewhere).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessavon {

struct VolumeEnv {
  std::optional<std::string> user;
  std::filesystem::path system_root = "/";
  std::vector<std::filesystem::path> media_bases = {"/media", "/run/media"};

  // The user from $USER, else the password database.
  static VolumeEnv from_process();
};

struct Volume {
  std::string label;
  std::filesystem::path path;
};

// The system root (label "/"), then the folders in {base}/{user} of each
// media base, sorted by name per base. A place whose metadata cannot be read
// is left out; without a user (or with one that could name a path) the media
// bases are not looked at.
std::vector<Volume> list_volumes(const VolumeEnv& env = VolumeEnv::from_process());

}  // namespace tessavon
