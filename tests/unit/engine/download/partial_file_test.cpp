// The partial file: no links followed, regular files only, positioned
// writes and reads, and the rename that never replaces the target.
#include "engine/download/partial_file.hpp"

#include <array>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/download/target_folder.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;

// Reads the file back as raw bytes, so the zero bytes that set_length and unwritten gaps leave
// compare exactly.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the next line reads or moves it.
void write_all(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The file is grown to ten bytes first, so the second half can be written before the first;
// reopening without the flag keeps the content, and reopening with it empties the file.
TEST(PartialFileTest, WritesAtOffsetsAndKeepsContentUnlessTruncated) {
  testing::TempDir dir;
  const fs::path path = dir / "f.part";
  {
    auto file = PartialFile::open(path, false).value();
    ASSERT_TRUE(file->set_length(10).has_value());
    ASSERT_TRUE(file->write_at(std::string_view("world"), 5).has_value());
    ASSERT_TRUE(file->write_at(std::string_view("hello"), 0).has_value());
    std::array<std::uint8_t, 16> back{};
    // From offset 3 only 10 - 3 = 7 bytes remain, so the 16-byte buffer is only partly filled and
    // read_at answers that count instead of failing.
    ASSERT_EQ(file->read_at(back, 3).value(), 7u);  // short only at the end
    EXPECT_EQ(std::string(back.begin(), back.begin() + 7), "loworld");
  }
  EXPECT_EQ(read_all(path), "helloworld");
  { auto again = PartialFile::open(path, false).value(); }
  EXPECT_EQ(read_all(path), "helloworld");
  { auto emptied = PartialFile::open(path, true).value(); }
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(PartialFileTest, ABlockWrittenInSeveralCallsLandsWholeAtItsOffset) {
  // Larger than one pwrite() is given, and starting off any page boundary.
  testing::TempDir dir;
  const fs::path path = dir / "f.part";
  // 204,807 bytes, an odd size, so the block's end is off any boundary too; each byte varies with
  // its index, so a piece written twice or skipped changes the comparison.
  std::string block(200 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>((i * 2654435761u) >> 11);
  constexpr std::uint64_t kOffset = 12345;
  {
    auto file = PartialFile::open(path, false).value();
    // Ten spare bytes past the block show that the write stops at its end: the file is 12,345 +
    // 204,807 + 10 = 217,162 bytes, and both unwritten ranges must read as zeros.
    ASSERT_TRUE(file->set_length(kOffset + block.size() + 10).has_value());
    ASSERT_TRUE(file->write_at(block, kOffset).has_value());
  }
  const std::string back = read_all(path);
  ASSERT_EQ(back.size(), kOffset + block.size() + 10);
  EXPECT_EQ(back.substr(0, kOffset), std::string(kOffset, '\0'));
  EXPECT_EQ(back.substr(kOffset, block.size()), block);
  EXPECT_EQ(back.substr(kOffset + block.size()), std::string(10, '\0'));
}

TEST(PartialFileTest, RefusesLinksAndFilesThatAreNotRegular) {
  testing::TempDir dir;
  const fs::path elsewhere = dir / "elsewhere.txt";
  write_all(elsewhere, "precious");
  fs::create_symlink(elsewhere, dir / "link.part");
  auto linked = PartialFile::open(dir / "link.part", true);
  ASSERT_FALSE(linked.has_value());
  EXPECT_TRUE(linked.error().is(AppError::Kind::Io));
  // The open through the link asked for truncation, yet the target keeps its bytes, so the link
  // was not followed.
  EXPECT_EQ(read_all(elsewhere), "precious");

  ASSERT_EQ(::mkfifo((dir / "fifo.part").c_str(), 0600), 0);
  EXPECT_FALSE(PartialFile::open(dir / "fifo.part", false).has_value());
  fs::create_directory(dir / "dir.part");
  EXPECT_FALSE(PartialFile::open(dir / "dir.part", false).has_value());
}

TEST(PartialFileTest, PlacingTheFinishedFileNeverReplacesWhatHasTheName) {
  testing::TempDir dir;
  auto folder = open_target_folder(dir.path(), dir.path());
  ASSERT_TRUE(folder.has_value());
  write_all(dir / "target", "old");
  write_all(dir / "target.part", "new");
  // The name is held by a file, so the first free name with " (1)" is used and returned, and the
  // existing file keeps its bytes.
  auto placed = place_without_replacing(*folder, "target.part", "target");
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(*placed, "target (1)");
  EXPECT_EQ(read_all(dir / "target"), "old");
  EXPECT_EQ(read_all(dir / "target (1)"), "new");
  EXPECT_FALSE(fs::exists(dir / "target.part"));

  // A folder in the target's place stays too; a free name takes the file.
  fs::create_directory(dir / "folder");
  write_all(dir / "folder.part", "x");
  // A directory holding the name counts as taken just as a file does.
  placed = place_without_replacing(*folder, "folder.part", "folder");
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(*placed, "folder (1)");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  write_all(dir / "free.part", "y");
  EXPECT_EQ(place_without_replacing(*folder, "free.part", "free").value(), "free");
}

}  // namespace
}  // namespace tessavon
