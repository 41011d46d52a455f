// A pair's run as the database keeps it: the entries with the token and the
// answer, or, when the run changed no entry, the token and the answer alone;
// and a run that stopped the pair.
#include "store/sync_pair_rows.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

TEST(SyncPairRowsTest, ARunThatChangedNoEntryKeepsTheStoredOnes) {
  testing::TempDir dir;
  Db db = open_db(dir.path()).value();
  SyncPairRow pair;
  pair.pair_id = "p1";
  pair.account = "a@tessavon.test";
  pair.local_dir = "/home/a/Docs";
  pair.drive_parent_id = "folder-1";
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
  SyncPairRow pair;
  pair.pair_id = "p1";
  pair.local_dir = "/home/a/Docs";
  pair.drive_parent_id = "folder-1";
  ASSERT_TRUE(insert_sync_pair(db, pair));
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

}  // namespace
}  // namespace tessavon
