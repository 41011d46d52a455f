#include "files/thumbnail_cache.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

TEST(ThumbnailCacheTest, EntryFilesAreNamedByTheId) {
  const auto paths = thumbnail_cache_paths("/data/thumbs", "1AbC-_9");
  EXPECT_EQ(paths.dat, std::filesystem::path("/data/thumbs/1AbC-_9.dat"));
  EXPECT_EQ(paths.mime, std::filesystem::path("/data/thumbs/1AbC-_9.mime"));
}

TEST(ThumbnailCacheTest, WritesBothFilesWholeAndReadsThemBack) {
  TempDir dir;
  write_cached_thumbnail(dir.path(), "id1", std::string("\0\x01png", 5), "image/png");
  const auto paths = thumbnail_cache_paths(dir.path(), "id1");
  EXPECT_EQ(*read_whole_file(paths.dat), std::string("\0\x01png", 5));
  EXPECT_EQ(*read_whole_file(paths.mime), "image/png");
  struct stat st {};
  ASSERT_EQ(::stat(paths.dat.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto entry = read_cached_thumbnail(dir.path(), "id1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->bytes, std::string("\0\x01png", 5));
  EXPECT_EQ(entry->mime_type, "image/png");

  // A rewrite replaces both; no temporary file stays behind.
  write_cached_thumbnail(dir.path(), "id1", "new", "image/gif");
  EXPECT_EQ(read_cached_thumbnail(dir.path(), "id1")->bytes, "new");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"id1.dat", "id1.mime"}));
}

TEST(ThumbnailCacheTest, WritesIntoAMissingFolderAreIgnored) {
  TempDir dir;
  write_cached_thumbnail(dir.path() / "gone", "id1", "x", "image/png");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
  EXPECT_FALSE(read_cached_thumbnail(dir.path() / "gone", "id1"));
}

TEST(ThumbnailCacheTest, RemovalDeletesBothAndToleratesMissingFiles) {
  TempDir dir;
  write_cached_thumbnail(dir.path(), "id1", "x", "image/png");
  write_cached_thumbnail(dir.path(), "id2", "y", "image/png");
  remove_cached_thumbnail(dir.path(), "id1");
  remove_cached_thumbnail(dir.path(), "id1");
  remove_cached_thumbnail(dir.path(), "never");
  EXPECT_FALSE(std::filesystem::exists(thumbnail_cache_paths(dir.path(), "id1").dat));
  EXPECT_FALSE(std::filesystem::exists(thumbnail_cache_paths(dir.path(), "id1").mime));
  EXPECT_TRUE(read_cached_thumbnail(dir.path(), "id2"));
}

}  // namespace
}  // namespace tessavon
