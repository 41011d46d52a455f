// How a pair's run brings its records of Drive's side up to date, from the
// change feed (only what changed, mapped to the pair's paths through the ids
// it recorded) or from a folder's whole listing. No request is made here:
// the run hands in what Drive answered. A Drive name that cannot be a part
// of a path ("sub/x.txt", ".", "..") is never recorded: it is kept for the
// run's answer instead.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "drive_api/changes.hpp"
#include "drive_api/drive_file.hpp"
#include "local/pair_rules.hpp"

namespace tessavon {

class PairDriveSide {
 public:
  // `pair_folder_id`: the pair's own Drive folder, the folder of path "".
  PairDriveSide(PairEntries& entries, std::string pair_folder_id)
      : entries_(entries), pair_folder_id_(std::move(pair_folder_id)) {}

  // Brings the records up to date from the feed's changes. False when a
  // folder of the pair changed place or name: only a listing can say what
  // its files are then.
  bool apply_changes(const std::vector<DriveChangeEntry>& changes);

  // Notes which paths each folder holds in the records, before a run that
  // lists the folders: what a listing no longer shows is gone from Drive.
  void remember_folders();
  // Brings the records of the folder at `folder_path` up to date from its
  // whole listing.
  void reconcile(const std::string& folder_path, const std::vector<DriveFile>& listing);

  // The lines for the items left out for their names, sorted, each once.
  const std::set<std::string, std::less<>>& unusable_names() const { return unusable_; }

 private:
  // Whether a Drive item's name can be a part of the pair's paths; one that
  // cannot is noted once (a listing and the feed may both meet it).
  bool usable_name(const std::string& folder_path, const std::string& name);

  PairEntries& entries_;
  std::string pair_folder_id_;
  std::map<std::string, std::vector<std::string>, std::less<>> children_;
  std::set<std::string, std::less<>> unusable_;
};

}  // namespace tessavon
