// The files of a sync pair waiting for a person: changed on both sides (a
// conflict copy was sent beside Drive's file) or on Drive alone. A run adds
// what it points out and drops what settled by itself; a person's choice
// drops the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/db.hpp"
#include "store/sync_pair_rows.hpp"

namespace tessavon {

struct SyncConflictRow {
  std::string path;    // relative to the pair's folder, "/" between names
  std::string reason;  // "conflict" or "changedOnDrive"
  std::optional<std::string> conflict_copy;
  std::int64_t found_at_ms = 0;
  // The Drive folder holding the file (and its copy), as
  // load_sync_folder_id answers it. Read only.
  std::optional<std::string> drive_folder_id;

  bool operator==(const SyncConflictRow&) const = default;
};

Result<std::vector<SyncConflictRow>> load_sync_conflicts(const Db& db, std::string_view pair_id);

// The Drive folder holding the pair's file at `path`: the pair's own folder
// for a file at its top, else the Drive id of the pair's folder entry above
// it. Absent for a pair that is gone, and while no run has seen the folder
// on Drive.
Result<std::optional<std::string>> load_sync_folder_id(const Db& db, std::string_view pair_id,
                                                       std::string_view path);

// One transaction after a run: `found` are added (a row already kept keeps
// its copy unless the run made a new one), and rows of paths not in `open`
// (the files the pair still leaves alone) go.
Status merge_sync_conflicts(const Db& db, std::string_view pair_id,
                            const std::vector<SyncConflictRow>& found,
                            const std::set<std::string, std::less<>>& open);

// One transaction when a person settled a file: its entry as it stands
// now, and its row gone.
Status settle_sync_entry(const Db& db, std::string_view pair_id, const SyncEntryRow& entry);

}  // namespace tessavon
