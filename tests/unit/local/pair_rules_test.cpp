// What a pair's run decides from its records and what Drive says now, with
// no request and no disk: a recorded file's entry when Drive's file moved on,
// went or first appeared, and how the Drive side is brought up to date from
// a listing or the change feed, names that cannot be a path's part included.
#include "local/pair_rules.hpp"

#include <gtest/gtest.h>

#include "drive_api/drive_time.hpp"
#include "local/pair_drive_side.hpp"

namespace tessavon {
namespace {

// Both timestamps are Drive-format times two seconds apart; recorded below uses kTime for both the
// Drive modified time and, through parse_drive_time, the local mtime, so a Drive file at kTime
// with size 5 matches what is held locally.
constexpr const char* kTime = "2024-01-01T00:00:07.000Z";
constexpr const char* kLaterTime = "2024-01-01T00:00:09.000Z";

// Every DriveSide built here is text/plain and leaves its last field empty; only id, md5, size and
// modified time vary between cases.
DriveSide drive_file(std::string id, std::string md5, std::int64_t size, std::string modified) {
  return {std::move(id), "text/plain", std::move(md5), size, std::move(modified), std::nullopt};
}

// A recorded entry always carries Drive file f1 with md5-old, size 5 at kTime; with local set it
// also gets local size 5, the same time and an inode, so local and Drive sides agree before any
// change.
SyncEntryRow recorded(std::string path, SyncEntryState state, bool local) {
  SyncEntryRow e;
  e.path = std::move(path);
  e.state = state;
  set_drive(e, drive_file("f1", "md5-old", 5, kTime));
  if (local) {
    e.local_size = 5;
    e.local_mtime_ms = parse_drive_time(kTime);
    e.local_inode = 7;
  }
  return e;
}

TEST(PairRulesTest, DriveFileMovedOnOrGoneFromARecordedPath) {
  const DriveSide ours = drive_file("f1", "md5-new", 5, kTime);  // the local size and time
  // Differs from the local side in both size (9 against 5) and time (kLaterTime against kTime), so
  // it cannot be taken for our own upload.
  const DriveSide theirs = drive_file("f1", "md5-new", 9, kLaterTime);
  // Identical to what recorded() stores on the Drive side, so only metadata can have changed.
  const DriveSide metadata_only = drive_file("f1", "md5-old", 5, kTime);
  struct Case {
    const char* what;
    SyncEntryRow before;
    DriveSide now;
    SyncEntryState after;
  } const cases[] = {
      {"our upload arrived", recorded("a", SyncEntryState::Pending, true), ours,
       SyncEntryState::Synced},
      {"only metadata changed", recorded("a", SyncEntryState::Synced, true), metadata_only,
       SyncEntryState::Synced},
      {"a colleague's edit of a file we hold", recorded("a", SyncEntryState::Synced, true), theirs,
       SyncEntryState::ChangedOnDrive},
      {"a colleague's edit of a file we do not hold",
       recorded("a", SyncEntryState::DriveOnly, false), theirs, SyncEntryState::DriveOnly},
  };
  // In every case drive_moved_on takes md5 and size from the new Drive side, while the local size
  // stays as recorded.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyncEntryRow e = c.before;
    drive_moved_on(e, c.now);
    EXPECT_EQ(e.state, c.after);
    EXPECT_EQ(e.drive_md5, c.now.md5);
    EXPECT_EQ(e.drive_size, c.now.size);
    EXPECT_EQ(e.local_size, c.before.local_size) << "the local side is the walk's to change";
  }

  PairEntries entries{{"held", recorded("held", SyncEntryState::Synced, true)},
                      {"drive-only", recorded("drive-only", SyncEntryState::DriveOnly, false)}};
  // An entry with no local side has nothing left once its Drive file goes, so it is erased; one
  // held locally stays, marked ChangedOnDrive with its Drive id cleared.
  drive_gone(entries, entries.find("drive-only"));
  EXPECT_FALSE(entries.contains("drive-only")) << "nothing left of it to keep";
  drive_gone(entries, entries.find("held"));
  EXPECT_EQ(entries.at("held").state, SyncEntryState::ChangedOnDrive);
  EXPECT_FALSE(entries.at("held").drive_id);
}

TEST(PairRulesTest, ADriveFileFirstSeenAtAPath) {
  const DriveSide ours = drive_file("f1", "md5-new", 5, kTime);
  const DriveSide other = drive_file("f2", "md5-other", 3, kLaterTime);
  SyncEntryRow folder;
  folder.path = "a";
  folder.is_folder = true;
  SyncEntryRow not_sent = recorded("a", SyncEntryState::Synced, true);
  // clear_drive removes the Drive side, so these entries have no drive id and drive_appeared must
  // judge the new file by its bytes alone.
  clear_drive(not_sent);
  SyncEntryRow pending_no_id = recorded("a", SyncEntryState::Pending, true);
  clear_drive(pending_no_id);
  struct Case {
    const char* what;
    std::optional<SyncEntryRow> before;
    DriveSide now;
    SyncEntryState after;
    std::optional<std::string> drive_id_after;
  } const cases[] = {
      {"a new name", std::nullopt, other, SyncEntryState::DriveOnly, "f2"},
      {"a second file of a recorded name", recorded("a", SyncEntryState::Synced, true), other,
       SyncEntryState::SeveralOnDrive, std::nullopt},
      {"our upload", pending_no_id, ours, SyncEntryState::Synced, "f1"},
      {"someone else's bytes where ours were to arrive", pending_no_id, other,
       SyncEntryState::ChangedOnDrive, "f2"},
      {"a name the pair never sent", not_sent, other, SyncEntryState::DriveOnly, "f2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PairEntries entries;
    // A case with no entry before starts from an empty map, which is the new-name path.
    if (c.before) entries.emplace("a", *c.before);
    drive_appeared(entries, "a", c.now);
    EXPECT_EQ(entries.at("a").path, "a");
    EXPECT_EQ(entries.at("a").state, c.after);
    EXPECT_EQ(entries.at("a").drive_id, c.drive_id_after);
  }
  // A folder keeps its record: the file cannot be recorded under its path.
  PairEntries entries{{"a", folder}};
  drive_appeared(entries, "a", other);
  EXPECT_EQ(entries.at("a"), folder);
}

// Every listed item has size 3, md5 "md5", time kTime and exactly one parent, so only id, name,
// kind and parent differ.
DriveFile listed(std::string id, std::string name, bool is_folder, std::string parent) {
  DriveFile f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.isFolder = is_folder;
  f.mimeType = is_folder ? "application/vnd.google-apps.folder" : "text/plain";
  f.size = 3;
  f.md5Checksum = "md5";
  f.modifiedTime = kTime;
  f.parents = {std::move(parent)};
  return f;
}

TEST(PairDriveSideTest, ANameThatCannotBeAPathsPartIsLeftOutAndSaidOnce) {
  PairEntries entries;
  PairDriveSide side(entries, "top");
  side.remember_folders();
  // The listing of the top folder (empty path) mixes usable names with "..", ".", an empty name
  // and a name holding a slash. "sub/x.txt" is a single name in top, not a file inside sub.
  side.reconcile("", {listed("s", "sub", true, "top"), listed("x", "sub/x.txt", false, "top"),
                      listed("d", "..", true, "top"), listed("p", ".", false, "top"),
                      listed("e", "", false, "top"), listed("a", "a.txt", false, "top")});
  // A listing of sub drops a slashed name as well; its message names the folder it was found in.
  side.reconcile("sub", {listed("y", "a/b", false, "s")});
  std::vector<std::string> paths;
  for (const auto& [path, e] : entries) paths.push_back(path);
  // Only the two usable names are recorded: a.txt as a file and sub as a folder.
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(entries.at("sub").drive_id, "s");

  // The feed says the same of a new item, and of a file renamed to such a name.
  DriveChangeEntry renamed{"a", false, std::nullopt, ChangedFile{}, std::nullopt};
  renamed.file->id = "a";
  renamed.file->name = "x/y";
  renamed.file->mimeType = "text/plain";
  renamed.file->parents = {"top"};
  DriveChangeEntry again{"x", false, std::nullopt, ChangedFile{}, std::nullopt};
  again.file->id = "x";
  again.file->name = "sub/x.txt";
  again.file->mimeType = "text/plain";
  again.file->parents = {"top"};
  // True here, where only files changed; the folder case below returns false.
  EXPECT_TRUE(side.apply_changes({renamed, again}));
  EXPECT_FALSE(entries.contains("x/y"));
  // a.txt had no local side, so leaving its path removes its entry rather than marking it.
  EXPECT_FALSE(entries.contains("a.txt")) << "gone from its path, and never held locally";

  // Every message shares this prefix; the expected set holds each unusable name once, although
  // "sub/x.txt" came both from the listing and from the feed.
  const std::string text = "Tên trên Drive không dùng được làm tên tệp: ";
  EXPECT_EQ(side.unusable_names(),
            (std::set<std::string, std::less<>>{text + "\"\"", text + "\".\"", text + "\"..\"",
                                                text + "\"a/b\" (trong thư mục sub)",
                                                text + "\"sub/x.txt\"", text + "\"x/y\""}));
}

TEST(PairDriveSideTest, AFolderOfThePairMovedOrRenamedAsksForAListing) {
  PairEntries entries;
  PairDriveSide side(entries, "top");
  side.reconcile("", {listed("s", "sub", true, "top")});
  DriveChangeEntry change{"s", false, std::nullopt, ChangedFile{}, std::nullopt};
  change.file->id = "s";
  change.file->name = "..";
  change.file->mimeType = "application/vnd.google-apps.folder";
  change.file->parents = {"top"};
  // Renaming a folder of the pair to ".." cannot be applied from the feed, so apply_changes
  // returns false and the run must list again.
  EXPECT_FALSE(side.apply_changes({change}));
}

}  // namespace
}  // namespace tessavon
