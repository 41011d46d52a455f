/*
 * Finds free local names for download targets. A path is free when no held key matches its
 * normalized form and, unless disk names are ignored, nothing sits at it on disk; otherwise " (n)"
 * names are tried from 1 upward. TargetClaims adds an engine-wide set of claims under one mutex,
 * counts open sessions, and forgets every claim when the last session ends.
 */
#include "engine/target_claims.hpp"

#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "engine/file_names.hpp"

namespace tessavon {

namespace {

bool exists_no_follow(const std::filesystem::path& path) {
  std::error_code ec;
  // A link counts by itself, even a dangling one; a status that cannot be read counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// `taken(key)` says whether a target's key is already held.
template <typename Taken>
bool is_free(const std::filesystem::path& path, const Taken& taken, TargetKind kind,
             DiskNames disk) {
  if (taken(target_key(path))) return false;
  return disk == DiskNames::Ignored || !name_in_use_on_disk(path, kind);
}

template <typename Taken>
std::filesystem::path first_free_path(const std::filesystem::path& path, const Taken& taken,
                                      TargetKind kind, DiskNames disk) {
  if (is_free(path, taken, kind, disk)) return path;
  const std::string name = path.filename().string();
  // There is no upper bound: the loop ends only when a free name turns up, starting with n = 1.
  for (std::uint64_t n = 1;; ++n) {
    auto candidate = path.parent_path() / numbered_name(name, n, kind);
    if (is_free(candidate, taken, kind, disk)) return candidate;
  }
}

}  // namespace

bool name_in_use_on_disk(const std::filesystem::path& path, TargetKind kind) {
  if (exists_no_follow(path)) return true;
  if (kind != TargetKind::File) return false;
  const std::string name = path.filename().string();
  return exists_no_follow(path.parent_path() / partial_file_name(name)) ||
         exists_no_follow(path.parent_path() / visible_partial_file_name(name));
}

std::string target_key(const std::filesystem::path& path) {
  return path.lexically_normal().string();
}

std::string numbered_name(std::string_view name, std::uint64_t n, TargetKind kind) {
  auto [stem, extension] = split_extension(name);
  if (kind == TargetKind::Folder) {
    // A folder's whole name is the stem, so "a.b" becomes "a.b (2)" at n = 2, not "a (2).b".
    stem = name;
    extension = {};
  }
  return fit_name_parts(stem, fmt::format(" ({}){}", n, extension));
}

std::filesystem::path free_target_path(const std::filesystem::path& path,
                                       const std::set<std::string>& taken, TargetKind kind,
                                       DiskNames disk) {
  return first_free_path(
      path, [&](const std::string& key) { return taken.contains(key); }, kind, disk);
}

void TargetClaims::begin() {
  std::lock_guard lock(mutex_);
  ++active_;
}

void TargetClaims::end() {
  std::lock_guard lock(mutex_);
  // Claims are dropped only when no session is open, so a call that is still running keeps seeing
  // every claim made since its snapshot.
  if (--active_ == 0) claimed_.clear();
}

std::filesystem::path TargetClaims::claim(const std::filesystem::path& wanted,
                                          std::set<std::string>& mine, TargetKind kind,
                                          DiskNames disk) {
  // One lock spans the search and both inserts, so two calls cannot pick the same free name.
  std::lock_guard lock(mutex_);
  // Both sets are asked in place: a merged copy would cost a copy of every
  // claim for each file of a large enqueue.
  auto path = first_free_path(
      wanted, [&](const std::string& key) { return mine.contains(key) || claimed_.contains(key); },
      kind, disk);
  const std::string key = target_key(path);
  mine.insert(key);
  claimed_.insert(key);
  return path;
}

}  // namespace tessavon
