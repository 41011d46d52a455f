// The inotify watch of a folder tree: what a read reports after changes
// made in the test (the kernel queues them before the call that made them
// returns, so nothing here waits), and when it says it lost track.
#include "platform/folder_watch.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first. The stream is a temporary, so it is flushed and closed
// at the end of this statement, before put returns.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Takes its argument by value and sorts that copy, so the tests can compare the paths a read
// reports without depending on the order it gives them in.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

TEST(FolderWatchTest, ReportsWhatChangedOnceAndNotWhatWasThereBefore) {
  testing::TempDir root;
  put(root / "old.txt", "before the watch");
  put(root / "d/old.txt", "before the watch");
  // Empty braces give the default limits.
  auto watch = FolderWatch::open(root.path(), {});
  ASSERT_TRUE(watch) << watch.error().message();
  // The root and d each hold one watch. The files inside them take none.
  EXPECT_EQ((*watch)->watch_count(), 2u);
  // Files that existed before open are not reported, so the first read is empty.
  EXPECT_TRUE((*watch)->read().paths.empty());

  // d/old.txt is written and then appended to, new.txt is created and old.txt is removed. The
  // expected list names d/old.txt only once and leaves out the removed old.txt.
  put(root / "d/old.txt", "edited, twice");
  std::ofstream(root / "d/old.txt", std::ios::app) << " more";
  put(root / "new.txt", "new");
  fs::remove(root / "old.txt");
  const FolderChanges changes = (*watch)->read();
  EXPECT_FALSE(changes.overflowed) << changes.why;
  EXPECT_EQ(sorted(changes.paths), (std::vector<std::string>{"d/old.txt", "new.txt"}));
  // Each change is reported once: a second read with nothing new in between is empty.
  EXPECT_TRUE((*watch)->read().paths.empty());
}

TEST(FolderWatchTest, AFolderMadeAndFilledIsWatchedWithItsFiles) {
  testing::TempDir root;
  auto watch = FolderWatch::open(root.path(), {});
  ASSERT_TRUE(watch);
  // Filled before the watch can see the folder: its files come from a look
  // inside it when its watch is added.
  put(root / "a/b/deep.txt", "deep");
  // a/top.txt is written after a already exists, so it may come from an event or from the look
  // inside a. Either way it must appear only once in the read.
  put(root / "a/top.txt", "top");
  EXPECT_EQ(sorted((*watch)->read().paths),
            (std::vector<std::string>{"a/b/deep.txt", "a/top.txt"}));
  // Root, a and a/b: this read added watches for both new folders.
  EXPECT_EQ((*watch)->watch_count(), 3u);
  put(root / "a/b/later.txt", "later");
  // With a/b watched, a later file is reported on its own. No sort is needed for a single path.
  EXPECT_EQ((*watch)->read().paths, std::vector<std::string>{"a/b/later.txt"});
}

// Each case starts from a root holding only d, so the watch begins at two watches and the change
// alone must push it past its limit.
TEST(FolderWatchTest, LosingTrackIsSaidInsteadOfGuessed) {
  struct Case {
    const char* name;
    FolderWatchLimits limits;
    std::function<void(const fs::path&)> change;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"a watched folder moved",
       {},
       [](const fs::path& root) { fs::rename(root / "d", root / "e"); },
       "a watched folder moved"},
      {"too many paths",
       {.max_paths = 2},
       [](const fs::path& root) {
         // Three new files against max_paths 2: the third goes past the limit, so the read reports
         // overflow instead of a shortened list.
         for (int i = 0; i < 3; ++i) put(root / fmt::format("f{}.txt", i), "x");
       },
       "more than 2 changed paths"},
      {"too many folders",
       {.max_watches = 2},
       [](const fs::path& root) { fs::create_directories(root / "n1/n2"); },
       "more than 2 folders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    // d is created before open, so renaming it moves a folder that is already watched.
    fs::create_directories(root / "d");
    auto watch = FolderWatch::open(root.path(), c.limits);
    ASSERT_TRUE(watch);
    // The starting tree fits every case's limits, so any overflow comes from the change.
    ASSERT_TRUE((*watch)->incomplete().empty());
    c.change(root.path());
    const FolderChanges changes = (*watch)->read();
    EXPECT_TRUE(changes.overflowed);
    // why is searched for the expected phrase rather than compared whole, and it is printed when
    // the search fails.
    EXPECT_NE(changes.why.find(c.why), std::string::npos) << changes.why;
  }
}

TEST(FolderWatchTest, LinksAreNotFollowedAndLimitsAtTheStartAreSaid) {
  testing::TempDir outside;
  testing::TempDir root;
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  // A link from inside the tree to a folder outside it.
  fs::create_directory_symlink(outside.path(), root / "link");
  auto watch = FolderWatch::open(root.path(), {});
  ASSERT_TRUE(watch);
  // Root, a and b only: the link does not add a watch for its target.
  EXPECT_EQ((*watch)->watch_count(), 3u);
  put(outside / "elsewhere.txt", "not in the tree");
  // A write in the link's target is not reported.
  EXPECT_TRUE((*watch)->read().paths.empty());

  // Two watches for three folders: open still succeeds, and it reports the shortfall through
  // incomplete() instead of failing.
  auto limited = FolderWatch::open(root.path(), {.max_watches = 2});
  ASSERT_TRUE(limited);
  EXPECT_NE((*limited)->incomplete().find("more than 2 folders"), std::string::npos);
  // A limit already hit at open is told by incomplete(), not by read as an overflow.
  EXPECT_FALSE((*limited)->read().overflowed);
}

}  // namespace
}  // namespace tessavon
