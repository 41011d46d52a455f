// A folder tree watched with inotify: one watch per folder, added as folders
// appear, and what changed read without blocking. Both of the kernel's
// queues and our own are bounded; when one of them is full the watch can no
// longer say what changed, and says that instead (`overflowed`), so the
// caller looks at the whole tree once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace tessavon {

struct FolderWatchLimits {
  // Folders watched at most; the kernel's own limit (max_user_watches)
  // counts the same way.
  std::size_t max_watches = 8192;
  // Changed paths one read() hands out at most.
  std::size_t max_paths = 4096;
  // Folders below the root that are entered.
  int max_depth = 64;
};

struct FolderChanges {
  // Files written, made or moved in since the last read, relative to the
  // root with "/" between names; each at most once.
  std::vector<std::string> paths;
  // What changed can no longer be told: the kernel dropped events, a limit
  // was reached or a watched folder moved. The paths are incomplete.
  bool overflowed = false;
  std::string why;  // for the log, when overflowed
};

class FolderWatch {
 public:
  // Watches `root` and every folder under it (links are not followed).
  // Reaching a limit here is not an error: incomplete() says it.
  static Result<std::unique_ptr<FolderWatch>> open(const std::filesystem::path& root,
                                                   FolderWatchLimits limits);

  // What the kernel queued since the last call; never blocks.
  FolderChanges read();

  std::size_t watch_count() const { return dirs_.size(); }
  // Why some folders went unwatched from the start (a limit); empty when
  // the whole tree is watched.
  const std::string& incomplete() const { return incomplete_; }

 private:
  FolderWatch(UniqueFd fd, std::filesystem::path root, FolderWatchLimits limits)
      : fd_(std::move(fd)), root_(std::move(root)), limits_(limits) {}

  // Watches `relative` and the folders under it. A folder that appears
  // while watched may have been filled before its watch began: its files
  // are reported then (`report_files`).
  void watch_tree(const std::string& relative, int depth, bool report_files);
  // Watches the folder at `depth` and the folders below it (none past the
  // depth bound); false once the bound of watches is met.
  bool watch_folder(const std::string& path, int depth, bool report_files);
  void report(std::string path);
  void overflow(std::string why);

  UniqueFd fd_;
  std::filesystem::path root_;
  FolderWatchLimits limits_;
  std::map<int, std::pair<std::string, int>> dirs_;  // watch -> (relative folder, depth)
  FolderChanges pending_;                            // handed out by the next read
  std::set<std::string, std::less<>> reported_;
  std::string incomplete_;
};

}  // namespace tessavon
