/*
 * Checks how the window theme is kept on disk. Reading gives System when the file is missing or
 * holds text it does not recognise. Writing Dark or Light stores that choice, and writing System
 * removes the file. Writing reports failure when the parent path is a plain file.
 */
#include "lib/facilities/window_theme_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

TEST(WindowThemeFileTest, KeepsTheChoiceAndForgetsTheSystemOne) {
  testing::TempDir dir;
  const auto file = dir.path() / "window-theme";
  EXPECT_EQ(read_window_theme(file), WindowTheme::System);

  ASSERT_TRUE(write_window_theme(file, WindowTheme::Dark));
  EXPECT_EQ(read_window_theme(file), WindowTheme::Dark);
  ASSERT_TRUE(write_window_theme(file, WindowTheme::Light));
  EXPECT_EQ(read_window_theme(file), WindowTheme::Light);

  ASSERT_TRUE(write_window_theme(file, WindowTheme::System));
  // System is stored as the file's absence, so the next read falls back to the default.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(read_window_theme(file), WindowTheme::System);
  // Nothing to remove is no failure.
  EXPECT_TRUE(write_window_theme(file, WindowTheme::System));
}

TEST(WindowThemeFileTest, AnythingElseInTheFileIsTheSystemChoice) {
  testing::TempDir dir;
  const auto file = dir.path() / "window-theme";
  // Each text is refused, including a capitalised "Dark" and a repeated word, so reading accepts
  // only an exact spelling.
  for (const char* text : {"", "sepia\n", "Dark", "dark dark dark dark\n", "\n"}) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(read_window_theme(file), WindowTheme::System) << text;
  }
  // Lower case with no newline is accepted; after the refused texts above, this shows the match is
  // case-sensitive.
  std::ofstream(file, std::ios::trunc) << "dark";
  EXPECT_EQ(read_window_theme(file), WindowTheme::Dark);
}

TEST(WindowThemeFileTest, AFolderItCannotWriteInFails) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "plain") << "x";
  // A file where the folder would be.
  EXPECT_FALSE(write_window_theme(dir.path() / "plain" / "window-theme", WindowTheme::Dark));
}

}  // namespace
}  // namespace tessavon
