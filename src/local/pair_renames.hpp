// How a pair's run tells a file renamed or moved on the computer from a new
// one: a new local file whose bytes, size and time are those of a recorded
// file gone from its place in this run had its Drive file renamed or moved
// the same way, instead of its bytes being sent again. Only a Drive file
// still in the folder of its recorded path, under its recorded name, is
// moved.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "drive_api/drive_client.hpp"
#include "local/pair_rules.hpp"
#include "local/sync_pairs.hpp"

namespace tessavon {

// A new local file held back until the walk has seen every file.
struct NewLocalFile {
  std::string path;
  SyncDirEntry d;
  std::string folder_id;  // the Drive folder of its path
};

using PathSet = std::set<std::string, std::less<>>;

class PairRenames {
 public:
  // `pair_folder_id`: the pair's own Drive folder, the folder of path "".
  PairRenames(const DriveClient& drive, std::string pair_folder_id, PairEntries& entries,
              std::stop_token stop)
      : drive_(drive),
        pair_folder_id_(std::move(pair_folder_id)),
        entries_(entries),
        stop_(std::move(stop)) {}

  // Whether a recorded file, agreed on both sides, has this size and time:
  // only then can the new file be a renamed one (no hashing otherwise).
  bool may_be_renamed(const SyncDirEntry& d) const;

  // Renames or moves on Drive each of `files` that is a recorded file gone
  // from its place (`seen`: the paths the walk met; `walked`: the folders it
  // read), records it under its new path and adds it to `renamed`. Answers
  // which of `files` were not: those go up as new files.
  Result<std::vector<bool>> follow(const std::vector<NewLocalFile>& files, const PathSet& seen,
                                   const PathSet& walked, std::vector<SyncRenamedFile>& renamed);

 private:
  // The Drive id of the pair's folder at `path` ("" for the pair's own).
  std::optional<std::string> drive_folder_id(std::string_view path) const;
  // False when Drive refused (the file is gone there) or the file is not
  // where its path says.
  Result<bool> move_on_drive(const std::string& from, const NewLocalFile& f,
                             std::vector<SyncRenamedFile>& renamed);

  const DriveClient& drive_;
  std::string pair_folder_id_;
  PairEntries& entries_;
  std::stop_token stop_;
  // Size and time of the recorded files agreed on both sides, read once.
  mutable std::optional<std::set<std::pair<std::int64_t, std::int64_t>>> agreed_stamps_;
};

}  // namespace tessavon
