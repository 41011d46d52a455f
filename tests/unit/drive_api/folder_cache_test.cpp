/*
 * Tests the folder cache shared by copies of a DriveClient. cached_named_files runs the
 * NamedLister only when no fresh entry exists for the folder and name, and keeps every file it
 * returns for 90 seconds of fixture-clock time. clear_folder_cache empties the cache for every
 * copy and drops any fill already running. A failed query is not stored. remember_uploaded_file
 * merges an upload into an existing entry for its name.
 */
#include <gtest/gtest.h>

#include "drive_api/drive_client.hpp"
#include "support/drive_fixture.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::DriveFixture;

// With no id given, the id is derived from the name, so distinct names get distinct ids.
DriveFile named(std::string name, std::string id = {}) {
  if (id.empty()) id = "id-" + name;
  return drive_file_from_wire(DriveFileWire{.id = std::move(id), .name = std::move(name)});
}

// 89.9 s after filling, the entry still answers without a query; at 90.0 s it is stale and is
// queried again.
TEST(FolderCacheTest, FreshForEightyNineWholeSeconds) {
  DriveFixture f;
  int queries = 0;
  NamedLister list = [&]() -> Result<std::vector<DriveFile>> {
    ++queries;
    return std::vector<DriveFile>{named("a.txt", "1"), named("a.txt", "2")};
  };
  auto files = cached_named_files(f.drive, "folder", "a.txt", list);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 2u);  // every file of the name is kept
  f.clock->advance(89'900ms);
  ASSERT_TRUE(cached_named_files(f.drive, "folder", "a.txt", list));
  EXPECT_EQ(queries, 1);
  // Another name in the same folder is its own entry.
  ASSERT_TRUE(cached_named_files(f.drive, "folder", "b.txt", list));
  EXPECT_EQ(queries, 2);
  f.clock->advance(100ms);  // 90.0 s: stale
  ASSERT_TRUE(cached_named_files(f.drive, "folder", "a.txt", list));
  EXPECT_EQ(queries, 3);
}

// share_drive_client gives a copy that points at the same cache object, so a clear through either
// copy is seen by both.
TEST(FolderCacheTest, ClearThroughOneCopyEmptiesEveryCopy) {
  DriveFixture f;
  DriveClient engine_copy = share_drive_client(f.drive);
  NamedLister list = [] {
    return Result<std::vector<DriveFile>>(std::vector<DriveFile>{named("x")});
  };
  ASSERT_TRUE(cached_named_files(f.drive, "folder", "x", list));
  EXPECT_EQ(engine_copy.folder_cache->size(), 1u);
  clear_folder_cache(engine_copy);
  EXPECT_EQ(f.drive.folder_cache->size(), 0u);
}

// A clear during the query marks the result as old. The caller still receives it, but the cache
// stays empty.
TEST(FolderCacheTest, RefillStartedBeforeAClearIsDropped) {
  DriveFixture f;
  NamedLister list = [&]() -> Result<std::vector<DriveFile>> {
    clear_folder_cache(f.drive);  // e.g. an account switch while the query runs
    return std::vector<DriveFile>{named("old-account.txt")};
  };
  auto files = cached_named_files(f.drive, "folder", "old-account.txt", list);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);                 // the caller still gets its answer
  EXPECT_EQ(f.drive.folder_cache->size(), 0u);  // but nobody else will
}

TEST(FolderCacheTest, FailedQueryStoresNothing) {
  DriveFixture f;
  NamedLister list = [] {
    return Result<std::vector<DriveFile>>(fail(AppError::drive_api(500, "x")));
  };
  EXPECT_FALSE(cached_named_files(f.drive, "folder", "a", list));
  EXPECT_EQ(f.drive.folder_cache->size(), 0u);
}

// A file whose id is already in the entry replaces that file in place, and a new id is appended.
// No entry is created for a folder or name that was not cached.
TEST(FolderCacheTest, AnUploadedFileJoinsTheEntryOfItsName) {
  DriveFixture f;
  NamedLister list = [] {
    return Result<std::vector<DriveFile>>(std::vector<DriveFile>{named("a", "old")});
  };
  ASSERT_TRUE(cached_named_files(f.drive, "cached", "a", list));
  DriveFile uploaded = named("a", "new");
  uploaded.md5Checksum = "0123456789abcdef0123456789abcdef";
  remember_uploaded_file(f.drive, "cached", uploaded);
  DriveFile revision = named("a", "old");
  revision.size = 77;  // a new revision replaces the file of the same id
  remember_uploaded_file(f.drive, "cached", revision);
  remember_uploaded_file(f.drive, "elsewhere", named("b"));
  remember_uploaded_file(f.drive, "cached", named("c"));  // no entry for that name
  // fresh returns the entry only if it is still within its lifetime at the given time.
  auto entry = f.drive.folder_cache->fresh("cached", "a", f.clock->now());
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->files.size(), 2u);
  EXPECT_EQ(entry->files[0].id, "old");
  EXPECT_EQ(entry->files[0].size, 77u);
  EXPECT_EQ(entry->files[1].id, "new");
  EXPECT_EQ(entry->files[1].md5Checksum, uploaded.md5Checksum);
  EXPECT_FALSE(f.drive.folder_cache->fresh("elsewhere", "b", f.clock->now()));
  EXPECT_FALSE(f.drive.folder_cache->fresh("cached", "c", f.clock->now()));
}

}  // namespace
}  // namespace tessavon
