/*
 * Checks write_private_file. It creates missing parent folders with mode 0700 and writes the file
 * with mode 0600. It replaces an existing file whole instead of editing it, and returns an Io
 * error when a path component is a regular file.
 */
#include "auth/private_file.hpp"

#include <sys/stat.h>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // Masks off the file-type and special bits, so the result compares directly with octal
  // permission values such as 0600.
  return st.st_mode & 0777;
}

TEST(PrivateFileTest, WritesOwnerOnlyAndReplacesWhole) {
  testing::TempDir dir;
  auto path = dir / "nested" / "deeper" / "secret.json";
  ASSERT_TRUE(write_private_file(path, "first, longer content"));
  EXPECT_EQ(read_all(path), "first, longer content");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);

  // An existing file with wider permissions is replaced, not rewritten in place.
  ::chmod(path.c_str(), 0644);
  // If the write overwrote in place without truncating, the shorter text would leave a tail:
  // read_all would give "short, longer content".
  ASSERT_TRUE(write_private_file(path, "short"));
  EXPECT_EQ(read_all(path), "short");
  EXPECT_EQ(mode_of(path), 0600u);

  // No temporary file stays behind.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    (void)e;
    ++entries;
  }
  // Only secret.json itself may be listed here; a leftover temporary sibling would raise the
  // count.
  EXPECT_EQ(entries, 1u);
}

TEST(PrivateFileTest, UnwritableFolderIsIoError) {
  testing::TempDir dir;
  auto blocker = dir / "file";
  ASSERT_TRUE(write_private_file(blocker, "x"));
  // blocker is a regular file, so the folder that should hold below.json cannot be created.
  auto result = write_private_file(blocker / "below.json", "y");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Io));
}

}  // namespace
}  // namespace tessavon
