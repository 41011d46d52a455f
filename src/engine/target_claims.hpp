// The local targets of unfinished downloads. Two unfinished downloads never
// share a target: a new task, and a task that becomes active again (resumed
// after a cancel, when another download took its name meanwhile), takes the
// first free " (n)" name instead.
//
// Each enqueue call starts from a snapshot of the task map; the targets that
// calls claim are also kept here until no call is running any more, so a
// call sees every target made after its snapshot was taken, whichever call
// made it. One set per engine: engines in one process (tests) do not see
// each other's claims.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace tessavon {

// What is being placed: a file lands where nothing but an older file may
// be on disk (it is replaced); a folder where nothing or a real folder is
// (its content joins it).
enum class TargetKind { File, Folder };

// The name a download lands under when `taken` already holds `path`, or
// when something it cannot use is in its place on disk (a link; a folder
// for a file, a file for a folder): "name (1).ext", "name (2).ext", ...
// (a folder: "name (1)") the first free one, shortened to fit a local name.
std::filesystem::path free_target_path(const std::filesystem::path& path,
                                       const std::set<std::string>& taken,
                                       TargetKind kind = TargetKind::File);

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
                              TargetKind kind = TargetKind::File);

 private:
  void begin();
  void end();

  std::mutex mutex_;  // a leaf: nothing else is locked while it is held
  std::size_t active_ = 0;
  std::set<std::string> claimed_;
};

}  // namespace tessavon
