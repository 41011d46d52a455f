// A pair's run as the database keeps it: the entries with the token and the
// answer, or, when the run changed no entry, the token and the answer alone;
// and a run that stopped the pair; the Drive folder a file of the pair is in.
#include "store/sync_pair_rows.hpp"

#include <gtest/gtest.h>

#include "store/sync_conflict_rows.hpp"

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

// Pair "p1": a local folder kept with Drive folder "folder-1".
SyncPairRow docs_pair() {
  SyncPairRow pair;
  pair.pair_id = "p1";
  pair.local_dir = "/home/a/Docs";
  pair.drive_parent_id = "folder-1";
  return pair;
}

TEST(SyncPairRowsTest, ARunThatChangedNoEntryKeepsTheStoredOnes) {
  testing::TempDir dir;
  Db db = open_db(dir.path()).value();
  SyncPairRow pair = docs_pair();
  pair.account = "a@tessavon.test";
  ASSERT_TRUE(insert_sync_pair(db, pair));

  SyncEntryRow file;
  file.path = "d/a.txt";
  file.drive_id = "f1";
  file.drive_size = 5;
  file.local_size = 5;
  file.local_mtime_ms = 1000;
  file.local_inode = 42;
  SyncEntryRow folder;
  folder.path = "d";
  folder.is_folder = true;
  folder.drive_id = "d1";
  const std::vector<SyncEntryRow> entries = {folder, file};
  ASSERT_TRUE(save_sync_run(db, "p1", "token-1", 100, R"({"run":1})", &entries));

  ASSERT_TRUE(save_sync_run(db, "p1", "token-2", 200, R"({"run":2})", nullptr));
  EXPECT_EQ(load_sync_entries(db, "p1").value(), entries);
  const auto stored = load_sync_pair(db, "p1").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->change_token, "token-2");
  EXPECT_EQ(stored->last_run_at_ms, 200);
  EXPECT_EQ(stored->last_run, R"({"run":2})");

  // A pair removed meanwhile keeps no run and no entries.
  ASSERT_TRUE(delete_sync_pair(db, "p1").value());
  EXPECT_FALSE(save_sync_run(db, "p1", "token-3", 300, "{}", &entries));
  EXPECT_FALSE(save_sync_run(db, "p1", "token-3", 300, "{}", nullptr));
  EXPECT_TRUE(load_sync_entries(db, "p1").value().empty());
}

TEST(SyncPairRowsTest, AStopPausesThePairAndForgetsItsToken) {
  testing::TempDir dir;
  Db db = open_db(dir.path()).value();
  ASSERT_TRUE(insert_sync_pair(db, docs_pair()));
  ASSERT_TRUE(save_sync_run(db, "p1", "token-1", 100, R"({"run":1})", nullptr));

  SyncEntryRow sent;
  sent.path = "a.txt";
  sent.local_size = 5;
  sent.state = SyncEntryState::FolderGone;
  SyncEntryRow theirs;
  theirs.path = "b.txt";
  theirs.drive_id = "f2";
  theirs.state = SyncEntryState::DriveOnly;
  const std::vector<SyncEntryRow> entries = {sent, theirs};
  ASSERT_TRUE(save_sync_stop(db, "p1", 200, R"({"stopped":true})", entries));

  EXPECT_EQ(load_sync_entries(db, "p1").value(), entries);
  const auto stored = load_sync_pair(db, "p1").value();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->paused);
  EXPECT_FALSE(stored->change_token);
  EXPECT_EQ(stored->last_run_at_ms, 200);
  EXPECT_EQ(stored->last_run, R"({"stopped":true})");
  EXPECT_FALSE(save_sync_stop(db, "p2", 300, "{}", entries));
}

// A file's Drive folder is the pair's own folder at the top; below it, it
// comes from the pair's folder entry just above the file, and only from a
// folder entry that has a Drive id.
TEST(SyncPairRowsTest, AFilesDriveFolderIsThePairsOrTheFolderEntryAboveIt) {
  testing::TempDir dir;
  Db db = open_db(dir.path()).value();
  ASSERT_TRUE(insert_sync_pair(db, docs_pair()));
  const auto entry = [](std::string path, bool is_folder, std::optional<std::string> drive_id) {
    SyncEntryRow e;
    e.path = std::move(path);
    e.is_folder = is_folder;
    e.drive_id = std::move(drive_id);
    return e;
  };
  const std::vector<SyncEntryRow> entries = {
      entry("d", true, "d1"),
      entry("d/e", true, "e1"),
      entry("unseen", true, std::nullopt),
      entry("plain", false, "f9"),
      entry("d/a.txt", false, "f1"),
  };
  ASSERT_TRUE(save_sync_run(db, "p1", "token-1", 100, "{}", &entries));

  const struct {
    const char* path;
    std::optional<std::string> folder;
  } cases[] = {
      {"top.txt", "folder-1"},  // at the pair's top: the pair's own folder
      {"d/a.txt", "d1"},
      {"d/e/deep.txt", "e1"},           // the nearest folder, not the outer one
      {"unseen/b.txt", std::nullopt},   // no run has seen the folder on Drive
      {"plain/c.txt", std::nullopt},    // a file entry is no folder
      {"missing/c.txt", std::nullopt},  // no entry at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(load_sync_folder_id(db, "p1", c.path).value(), c.folder);
    EXPECT_EQ(load_sync_folder_id(db, "p2", c.path).value(), std::nullopt) << "no such pair";
  }
}

}  // namespace
}  // namespace tessavon
