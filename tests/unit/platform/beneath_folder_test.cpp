// Items reached below a folder held open: a link anywhere on the way, or a
// way out of the folder, is refused with a text naming it, and nothing
// outside the folder is opened, made or renamed.
#include "platform/beneath_folder.hpp"

#include <fcntl.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;

struct BeneathFolderTest : ::testing::Test {
  BeneathFolderTest() {
    fs::create_directories(inside / "a" / "b");
    fs::create_directories(outside / "b");
    std::ofstream(inside / "a" / "f.txt") << "inside";
    std::ofstream(outside / "f.txt") << "outside";
    fs::create_directory_symlink(outside, inside / "link");
    fs::create_symlink(outside / "f.txt", inside / "a" / "file-link");
  }
  testing::TempDir dir;
  fs::path inside = dir.path() / "inside";
  fs::path outside = dir.path() / "outside";
};

TEST_F(BeneathFolderTest, OpensWhatIsBelowAndRefusesLinksAndWaysOutNamingThem) {
  const auto root = BeneathFolder::open(inside);
  ASSERT_TRUE(root) << root.error().message();
  struct Case {
    std::string relative;
    std::string refusal;  // empty: opened
  } const cases[] = {
      {"a/f.txt", ""},
      {"a/b", ""},
      {"", ""},
      {"link/f.txt",
       "Đường dẫn đi qua liên kết tượng trưng, không dùng được: " + (inside / "link").string()},
      {"link",
       "Đường dẫn đi qua liên kết tượng trưng, không dùng được: " + (inside / "link").string()},
      {"a/file-link", "Đường dẫn đi qua liên kết tượng trưng, không dùng được: " +
                          (inside / "a" / "file-link").string()},
      {"../outside/f.txt", "Đường dẫn ra ngoài thư mục " + inside.string() + ": ../outside/f.txt"},
      {(outside / "f.txt").string(),
       "Đường dẫn ra ngoài thư mục " + inside.string() + ": " + (outside / "f.txt").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const auto opened = root->open_below(c.relative, O_RDONLY);
    if (c.refusal.empty()) {
      EXPECT_TRUE(opened) << opened.error().message();
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().text(), c.refusal);
    }
  }
  // A missing item is the system's error, not a refusal.
  const auto missing = root->open_below("a/none", O_RDONLY);
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().library_error(), nullptr);
  EXPECT_EQ(missing.error().library_error()->code, ENOENT);
  // The folder itself given as a link is refused too.
  EXPECT_FALSE(BeneathFolder::open(inside / "link"));
}

TEST_F(BeneathFolderTest, MakesMissingFoldersBelowButNeverThroughALink) {
  const auto root = BeneathFolder::open(inside);
  ASSERT_TRUE(root);
  const auto made = root->make_folder_below("a/new/deeper");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_TRUE(fs::is_directory(inside / "a" / "new" / "deeper"));
  EXPECT_EQ(made->path(), inside / "a" / "new" / "deeper");

  EXPECT_FALSE(root->make_folder_below("link/new"));
  EXPECT_FALSE(root->make_folder_below("a/../../outside/new"));
  EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST_F(BeneathFolderTest, StatsAndRenamesNamesOfTheFolderWithoutFollowingOrReplacing) {
  const auto root = BeneathFolder::open(inside);
  ASSERT_TRUE(root);
  const auto a = root->folder_below("a");
  ASSERT_TRUE(a);
  const auto link = a->stat_child("file-link");
  ASSERT_TRUE(link && *link);
  EXPECT_TRUE((*link)->is_link);
  const auto none = a->stat_child("none");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(a->stat_child("../f.txt"));

  // Renaming a link moves the link, never what it points at.
  ASSERT_TRUE(a->rename_child("file-link", "moved-link"));
  EXPECT_TRUE(fs::is_symlink(inside / "a" / "moved-link"));
  EXPECT_TRUE(fs::exists(outside / "f.txt"));
  // Never over an existing name, never out of the folder.
  EXPECT_FALSE(a->rename_child("f.txt", "b"));
  EXPECT_FALSE(a->rename_child("f.txt", "../f.txt"));
  EXPECT_TRUE(fs::exists(inside / "a" / "f.txt"));
}

}  // namespace
}  // namespace tessavon
