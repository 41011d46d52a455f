#include "engine/target_claims.hpp"

#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "engine/file_names.hpp"

namespace tessavon {

namespace {

// Something on disk the target cannot take the place of: a link (writing
// through it would land elsewhere), a folder where a file goes (the rename
// fails with EISDIR), anything but a folder where a folder goes.
bool blocked_on_disk(const std::filesystem::path& path, TargetKind kind) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return false;
  if (std::filesystem::is_symlink(status)) return true;
  const bool folder = std::filesystem::is_directory(status);
  return kind == TargetKind::File ? folder : !folder;
}

bool is_free(const std::filesystem::path& path, const std::set<std::string>& taken,
             TargetKind kind) {
  return !taken.contains(target_key(path)) && !blocked_on_disk(path, kind);
}

}  // namespace

std::string target_key(const std::filesystem::path& path) {
  return path.lexically_normal().string();
}

std::filesystem::path free_target_path(const std::filesystem::path& path,
                                       const std::set<std::string>& taken, TargetKind kind) {
  if (is_free(path, taken, kind)) return path;
  const std::string name = path.filename().string();
  auto [stem, extension] = split_extension(name);
  if (kind == TargetKind::Folder) {
    stem = name;
    extension = {};
  }
  for (std::uint64_t n = 1;; ++n) {
    const std::string tail = fmt::format(" ({}){}", n, extension);
    auto candidate = path.parent_path() / fit_name_parts(stem, tail);
    if (is_free(candidate, taken, kind)) return candidate;
  }
}

void TargetClaims::begin() {
  std::lock_guard lock(mutex_);
  ++active_;
}

void TargetClaims::end() {
  std::lock_guard lock(mutex_);
  if (--active_ == 0) claimed_.clear();
}

std::filesystem::path TargetClaims::claim(const std::filesystem::path& wanted,
                                          std::set<std::string>& mine, TargetKind kind) {
  std::lock_guard lock(mutex_);
  std::set<std::string> taken = mine;
  taken.insert(claimed_.begin(), claimed_.end());
  auto path = free_target_path(wanted, taken, kind);
  const std::string key = target_key(path);
  mine.insert(key);
  claimed_.insert(key);
  return path;
}

}  // namespace tessavon
