/*
 * Keeps one inotify watch per folder under a root. Each watch descriptor maps to the folder's path
 * relative to the root and its depth, so events become relative paths. open() adds the root, then
 * watch_tree and watch_folder recurse through subfolders; the same pair adds folders that appear
 * later and reports the files already in them. read() drains the non-blocking descriptor and
 * gathers file paths through report(), which drops duplicates and turns into overflow past
 * max_paths. overflow() keeps the first reason only.
 */
#include "platform/folder_watch.hpp"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/dir_stream.hpp"
#include "platform/file_stat.hpp"

namespace tessavon {

namespace {

// Deletions are left out: a file deleted locally is only forgotten, which
// the next look at the tree does without being told.
constexpr std::uint32_t kDirMask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                   IN_MOVED_TO | IN_MOVED_FROM | IN_MOVE_SELF | IN_ONLYDIR |
                                   IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// An empty parent is the root itself, so join("", "a") gives "a" and join("a", "b") gives "a/b".
std::string join(const std::string& parent, std::string_view name) {
  return parent.empty() ? std::string(name) : fmt::format("{}/{}", parent, name);
}

}  // namespace

Result<std::unique_ptr<FolderWatch>> FolderWatch::open(const std::filesystem::path& root,
                                                       FolderWatchLimits limits) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return fail(AppError::io_errno(errno));
  std::unique_ptr<FolderWatch> watch(new FolderWatch(std::move(fd), root, limits));
  const int wd = ::inotify_add_watch(watch->fd_.get(), root.c_str(), kDirMask);
  if (wd < 0) return fail(AppError::io_errno(errno));
  // The root has depth 0 and an empty relative path; its children are watched at depth 1.
  watch->dirs_.emplace(wd, std::pair<std::string, int>{std::string(), 0});
  // Files present at start are not changes, so none are reported.
  watch->watch_tree(std::string(), 0, false);
  // Limits met during the first walk were recorded in pending_. They move to incomplete_, so the
  // first read() is not marked overflowed by them.
  watch->incomplete_ = std::move(watch->pending_.why);
  watch->pending_ = FolderChanges{};
  return watch;
}

void FolderWatch::overflow(std::string why) {
  if (pending_.overflowed) return;
  pending_.overflowed = true;
  pending_.why = std::move(why);
}

void FolderWatch::report(std::string path) {
  // Once overflowed, paths are no longer gathered, since the caller looks at the whole tree;
  // reported_ keeps each path to once per read.
  if (pending_.overflowed || reported_.contains(path)) return;
  // With max_paths 4096, a 4097th distinct path turns the batch into an overflow instead of being
  // added.
  if (pending_.paths.size() >= limits_.max_paths) {
    overflow(fmt::format("more than {} changed paths at once", limits_.max_paths));
    return;
  }
  reported_.insert(path);
  pending_.paths.push_back(std::move(path));
}

void FolderWatch::watch_tree(const std::string& relative, int depth, bool report_files) {
  auto stream = DirStream::open(root_ / relative);
  if (!stream) return;  // gone already, or unreadable: the run says so
  for (;;) {
    auto next = stream->next_entry();
    // The end of the listing and a read error both end the walk.
    if (!next || !*next) return;
    const std::string path = join(relative, (*next)->name);
    auto st = stat_path(root_ / path, LinkMode::NoFollow);
    // An entry that vanished between listing and stat is skipped.
    if (!st) continue;
    if (!st->is_dir) {
      if (report_files && st->is_regular) report(path);
      continue;
    }
    if (st->is_link) continue;
    // The whole walk stops only at the bound of watches. A folder past max_depth or one whose
    // watch failed returns true, and the walk goes on.
    if (!watch_folder(path, depth + 1, report_files)) return;
  }
}

bool FolderWatch::watch_folder(const std::string& path, int depth, bool report_files) {
  // Folders past max_depth are left unwatched without an overflow: with max_depth 64, a folder at
  // depth 65 is skipped silently.
  if (depth > limits_.max_depth) return true;
  if (dirs_.size() >= limits_.max_watches) {
    overflow(fmt::format("more than {} folders to watch", limits_.max_watches));
    return false;
  }
  const int wd = ::inotify_add_watch(fd_.get(), (root_ / path).c_str(), kDirMask);
  if (wd < 0) {
    // ENOSPC: the kernel's limit of watches for this user.
    if (errno == ENOSPC) overflow("the system's limit of inotify watches");
    // Any failure skips only this folder and lets the walk go on.
    return true;
  }
  // The kernel returns the existing descriptor when a watched folder is added again, so the newer
  // path replaces the old one.
  dirs_.insert_or_assign(wd, std::pair<std::string, int>{path, depth});
  watch_tree(path, depth, report_files);
  return true;
}

FolderChanges FolderWatch::read() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: nothing more queued
    // Each record is a fixed header followed by len bytes of name, so `at` advances by both.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        overflow("the system's event queue overflowed");
        continue;
      }
      auto dir = dirs_.find(event->wd);
      // Events can still arrive for a watch already dropped from dirs_; they are ignored.
      if (dir == dirs_.end()) continue;
      // The kernel removed this watch, for instance because the folder was deleted, and its
      // descriptor may be reused later.
      if (event->mask & IN_IGNORED) {
        dirs_.erase(dir);
        continue;
      }
      // A watched folder moved: the paths its watches stand for are stale.
      if (event->mask & IN_MOVE_SELF) {
        overflow("a watched folder moved");
        continue;
      }
      // An event without a name concerns the watched folder itself and names no file to report.
      if (event->len == 0) continue;
      const auto [relative, depth] = dir->second;
      const std::string path = join(relative, event->name);
      if (event->mask & IN_ISDIR) {
        if (event->mask & IN_MOVED_FROM) {
          overflow("a watched folder moved");
        } else if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
          // A folder made or moved in may already hold files written before its watch existed, so
          // they are reported as it is watched.
          watch_folder(path, depth + 1, true);
        }
        continue;
      }
      // A file moved out is gone from here and, like a deletion, needs no report.
      if (event->mask & IN_MOVED_FROM) continue;
      report(path);
    }
  }
  // pending_ and reported_ are cleared together, so the next read starts a fresh batch.
  FolderChanges out = std::move(pending_);
  pending_ = FolderChanges{};
  reported_.clear();
  return out;
}

}  // namespace tessavon
