#include <gtest/gtest.h>

#include "drive_api/drive_client.hpp"
#include "support/drive_fixture.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using testing::DriveFixture;

DriveFile named(std::string name) {
  return drive_file_from_wire(DriveFileWire{.id = "id-" + name, .name = std::move(name)});
}

TEST(FolderCacheTest, FreshForEightyNineWholeSeconds) {
  DriveFixture f;
  int listings = 0;
  FolderLister list = [&]() -> Result<std::vector<DriveFile>> {
    ++listings;
    return std::vector<DriveFile>{named("a.txt"), named("b.txt")};
  };
  auto files = cached_folder_files(f.drive, "folder", list);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 2u);
  f.clock->advance(89'900ms);
  ASSERT_TRUE(cached_folder_files(f.drive, "folder", list));
  EXPECT_EQ(listings, 1);
  f.clock->advance(100ms);  // 90.0 s: stale
  ASSERT_TRUE(cached_folder_files(f.drive, "folder", list));
  EXPECT_EQ(listings, 2);
}

TEST(FolderCacheTest, ClearThroughOneCopyEmptiesEveryCopy) {
  DriveFixture f;
  DriveClient engine_copy = clone_drive_client(f.drive);
  FolderLister list = [] {
    return Result<std::vector<DriveFile>>(std::vector<DriveFile>{named("x")});
  };
  ASSERT_TRUE(cached_folder_files(f.drive, "folder", list));
  EXPECT_EQ(engine_copy.folder_cache->size(), 1u);
  clear_folder_cache(engine_copy);
  EXPECT_EQ(f.drive.folder_cache->size(), 0u);
}

TEST(FolderCacheTest, RefillStartedBeforeAClearIsDropped) {
  DriveFixture f;
  FolderLister list = [&]() -> Result<std::vector<DriveFile>> {
    clear_folder_cache(f.drive);  // e.g. an account switch while the listing runs
    return std::vector<DriveFile>{named("old-account.txt")};
  };
  auto files = cached_folder_files(f.drive, "folder", list);
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->contains("old-account.txt"));  // the caller still gets its listing
  EXPECT_EQ(f.drive.folder_cache->size(), 0u);      // but nobody else will
}

TEST(FolderCacheTest, FailedListingStoresNothing) {
  DriveFixture f;
  FolderLister list = [] {
    return Result<std::vector<DriveFile>>(fail(AppError::drive_api(500, "x")));
  };
  EXPECT_FALSE(cached_folder_files(f.drive, "folder", list));
  EXPECT_EQ(f.drive.folder_cache->size(), 0u);
}

TEST(FolderCacheTest, UploadedFileJoinsACachedFolderOnly) {
  DriveFixture f;
  FolderLister list = [] {
    return Result<std::vector<DriveFile>>(std::vector<DriveFile>{named("a")});
  };
  ASSERT_TRUE(cached_folder_files(f.drive, "cached", list));
  DriveFile fresh = named("a");
  fresh.size = 77;
  remember_uploaded_file(f.drive, "cached", fresh);
  remember_uploaded_file(f.drive, "elsewhere", named("b"));
  auto entry = f.drive.folder_cache->fresh("cached", f.clock->now());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->files.at("a").size, 77u);
  EXPECT_FALSE(f.drive.folder_cache->fresh("elsewhere", f.clock->now()));
}

}  // namespace
}  // namespace tessavon
