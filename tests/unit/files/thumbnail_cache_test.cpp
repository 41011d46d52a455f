/*
 * Exercises the on-disk thumbnail cache, where each Drive id maps to a ".dat" file holding the
 * tile bytes and a ".meta" file holding its MIME type and version. Writes take a directory, id,
 * version, bytes, MIME type and an optional size bound. Reads return a tile only when the asked
 * version matches the stored one. The tests cover file naming, file contents and permissions,
 * version matching, eviction under the bound and removal. They drive the cache only through its
 * free functions on a fresh temporary directory.
 */
#include "files/thumbnail_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "base/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Version that every tile in these tests is written and read with, built from a modified time and
// an md5.
const std::string kV1 = thumbnail_version("2026-01-01T00:00:00.000Z", "aa");

// Directory iteration order is unspecified, so the names are sorted to make the comparisons below
// stable.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Sets a tile's last use, as the bound orders tiles by it.
void used_at(const fs::path& dir, const std::string& id, time_t seconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // whole second.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, thumbnail_cache_paths(dir, id).dat.c_str(), times, 0), 0);
}

TEST(ThumbnailCacheTest, EntryFilesAreNamedByTheDigestOfTheIdWhateverItsLength) {
  // The cache key is the hex SHA-256 of the id, so both names have a fixed length of 64 characters
  // plus the suffix.
  const auto paths = thumbnail_cache_paths("/data/thumbs", "1AbC-_9");
  EXPECT_EQ(paths.dat, fs::path("/data/thumbs/" + sha256_hex("1AbC-_9") + ".dat"));
  EXPECT_EQ(paths.meta, fs::path("/data/thumbs/" + sha256_hex("1AbC-_9") + ".meta"));

  // An id far longer than a file name can be is cached all the same.
  TempDir dir;
  // 600 characters would be over the usual 255-byte file name limit if the id were used directly.
  const std::string long_id(600, 'x');
  write_cached_thumbnail(dir.path(), long_id, kV1, "tile", "image/png");
  ASSERT_TRUE(read_cached_thumbnail(dir.path(), long_id, kV1));
  EXPECT_EQ(read_cached_thumbnail(dir.path(), long_id, kV1)->bytes, "tile");
}

TEST(ThumbnailCacheTest, WritesBothFilesWholeAndReadsThemBack) {
  TempDir dir;
  // The explicit length keeps the leading NUL byte, which a C-string constructor would stop at.
  write_cached_thumbnail(dir.path(), "id1", kV1, std::string("\0\x01png", 5), "image/png");
  const auto paths = thumbnail_cache_paths(dir.path(), "id1");
  EXPECT_EQ(*read_whole_file(paths.dat), std::string("\0\x01png", 5));
  // The meta file is exactly two newline-ended lines: the MIME type, then the version.
  EXPECT_EQ(*read_whole_file(paths.meta), "image/png\n" + kV1 + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(paths.dat.c_str(), &st), 0);
  // Only the owner's read and write bits are set on the tile file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto entry = read_cached_thumbnail(dir.path(), "id1", kV1);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->bytes, std::string("\0\x01png", 5));
  EXPECT_EQ(entry->mime_type, "image/png");

  // A rewrite replaces both; no temporary file stays behind.
  write_cached_thumbnail(dir.path(), "id1", kV1, "new", "image/gif");
  EXPECT_EQ(read_cached_thumbnail(dir.path(), "id1", kV1)->bytes, "new");
  const std::string key = sha256_hex("id1");
  // The expected names are listed in sorted order to match names_in.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{key + ".dat", key + ".meta"}));
}

TEST(ThumbnailCacheTest, ATileServesOnlyTheVersionItWasMadeFrom) {
  TempDir dir;
  write_cached_thumbnail(dir.path(), "id1", kV1, "old tile", "image/png");
  struct Case {
    std::string modified, md5;
    bool hit;
  };
  const Case cases[] = {
      {"2026-01-01T00:00:00.000Z", "aa", true},
      {"2026-02-01T00:00:00.000Z", "aa", false},  // edited later
      {"2026-01-01T00:00:00.000Z", "bb", false},  // new content
      {"", "", false},                            // unknown version
  };
  // Only the first case has both the same modified time and the same md5 as kV1, so only it hits.
  for (const auto& c : cases)
    EXPECT_EQ(
        read_cached_thumbnail(dir.path(), "id1", thumbnail_version(c.modified, c.md5)).has_value(),
        c.hit)
        << c.modified << " " << c.md5;
  // Without a version nothing is written either.
  write_cached_thumbnail(dir.path(), "id2", "", "tile", "image/png");
  // The empty version string means nothing at all is written for "id2".
  EXPECT_FALSE(fs::exists(thumbnail_cache_paths(dir.path(), "id2").dat));
}

TEST(ThumbnailCacheTest, TheBoundRemovesTheLeastRecentlyUsedTilesFirst) {
  TempDir dir;
  const std::string tile(100, 't');
  // Each tile is 100 bytes plus its ".meta" file.
  const std::uint64_t meta = ("image/png\n" + kV1 + "\n").size();
  // The bound fits exactly three tiles, so writing a fourth must evict something.
  const std::uint64_t bound = 3 * (100 + meta);
  for (const char* id : {"a", "b", "c"})
    write_cached_thumbnail(dir.path(), id, kV1, tile, "image/png", bound);
  used_at(dir.path(), "a", 1000);
  used_at(dir.path(), "b", 3000);
  used_at(dir.path(), "c", 2000);
  // Reading "a" makes it the most recently used one.
  ASSERT_TRUE(read_cached_thumbnail(dir.path(), "a", kV1));
  // An old layout's files are removed before any tile.
  std::FILE* legacy = std::fopen((dir.path() / "old.mime").c_str(), "wb");
  ASSERT_NE(legacy, nullptr);
  std::fclose(legacy);

  write_cached_thumbnail(dir.path(), "d", kV1, tile, "image/png", bound);
  EXPECT_FALSE(fs::exists(dir.path() / "old.mime"));
  EXPECT_TRUE(read_cached_thumbnail(dir.path(), "a", kV1));
  EXPECT_TRUE(read_cached_thumbnail(dir.path(), "b", kV1));
  // Once "a" is read, the use order is c (2000), b (3000), then a, so "c" is the oldest and the
  // one that goes.
  EXPECT_FALSE(read_cached_thumbnail(dir.path(), "c", kV1));
  EXPECT_FALSE(fs::exists(thumbnail_cache_paths(dir.path(), "c").meta));
  EXPECT_TRUE(read_cached_thumbnail(dir.path(), "d", kV1));
  // Six files are left: the ".dat" and ".meta" of a, b and d, with the legacy file gone.
  EXPECT_EQ(names_in(dir.path()).size(), 6u);
}

TEST(ThumbnailCacheTest, WritesIntoAMissingFolderAreIgnored) {
  TempDir dir;
  // The write does not create the missing folder, and it does not report a failure.
  write_cached_thumbnail(dir.path() / "gone", "id1", kV1, "x", "image/png");
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  EXPECT_FALSE(read_cached_thumbnail(dir.path() / "gone", "id1", kV1));
}

TEST(ThumbnailCacheTest, RemovalDeletesBothAndToleratesMissingFiles) {
  TempDir dir;
  write_cached_thumbnail(dir.path(), "id1", kV1, "x", "image/png");
  write_cached_thumbnail(dir.path(), "id2", kV1, "y", "image/png");
  remove_cached_thumbnail(dir.path(), "id1");
  // A second removal, and a removal of an id that was never written, both return without error.
  remove_cached_thumbnail(dir.path(), "id1");
  remove_cached_thumbnail(dir.path(), "never");
  EXPECT_FALSE(fs::exists(thumbnail_cache_paths(dir.path(), "id1").dat));
  EXPECT_FALSE(fs::exists(thumbnail_cache_paths(dir.path(), "id1").meta));
  EXPECT_TRUE(read_cached_thumbnail(dir.path(), "id2", kV1));
}

}  // namespace
}  // namespace tessavon
