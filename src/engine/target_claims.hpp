// The local targets of unfinished downloads. Two unfinished downloads never
// share a target: a new task, and a task that becomes active again (resumed
// after a cancel, when another download took its name meanwhile), takes the
// first free " (n)" name instead. A new task also treats every name already
// on disk as taken, so a download never lands on (or merges into) anything
// the user has; a resumed task keeps its own name, and its final rename,
// which never replaces, moves on when the name got used meanwhile.
//
// Each enqueue call starts from a snapshot of the task map; the targets that
// calls claim are also kept here until no call is running any more, so a
// call sees every target made after its snapshot was taken, whichever call
// made it. One set per engine: engines in one process (tests) do not see
// each other's claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tessavon {

// What is being placed: a file's " (n)" goes before its extension, a
// folder's after its whole name.
enum class TargetKind { File, Folder };

// Whether names on disk count as taken: for a new target they do (anything
// at the name, of any kind, and for a file also its partial file's name);
// for a task that already holds its target they do not.
enum class DiskNames { Taken, Ignored };

// Whether `path` (or, for a file, its partial file) exists on disk, as
// anything at all: a link is not followed.
bool name_in_use_on_disk(const std::filesystem::path& path, TargetKind kind);

// The name a download lands under when `taken` already holds `path` (or,
// with DiskNames::Taken, the disk does): "name (1).ext", "name (2).ext", ...
// (a folder: "name (1)") the first free one, shortened to fit a local name.
std::filesystem::path free_target_path(const std::filesystem::path& path,
                                       const std::set<std::string>& taken,
                                       TargetKind kind = TargetKind::File,
                                       DiskNames disk = DiskNames::Taken);

// The `n`th other name of `name` (n >= 1): " (n)" before the extension of a
// file, after the whole name of a folder, shortened to fit a local name.
std::string numbered_name(std::string_view name, std::uint64_t n, TargetKind kind);

// The key a target is known by in the claims.
std::string target_key(const std::filesystem::path& path);

class TargetClaims {
 public:
  // Held by every call that claims targets (RAII: Session).
  class Session {
   public:
    explicit Session(TargetClaims& claims) : claims_(claims) { claims_.begin(); }
    ~Session() { claims_.end(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

   private:
    TargetClaims& claims_;
  };

  // The first free name for `wanted` given `mine` (the caller's snapshot and
  // its own claims) and every live claim; recorded as taken in both.
  std::filesystem::path claim(const std::filesystem::path& wanted, std::set<std::string>& mine,
                              TargetKind kind = TargetKind::File,
                              DiskNames disk = DiskNames::Taken);

 private:
  void begin();
  void end();

  std::mutex mutex_;  // a leaf: nothing else is locked while it is held
  std::size_t active_ = 0;
  std::set<std::string> claimed_;
};

}  // namespace tessavon
