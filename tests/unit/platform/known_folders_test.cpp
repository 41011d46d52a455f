/*
 * Tests how known folders are found from a FolderEnv instead of the process environment. user_dir
 * reads user-dirs.dirs from the config folder, and default_download_dir falls back from that
 * setting to an existing ~/Downloads, then to home, then to ".". app_data_dir puts the app's
 * folder under XDG_DATA_HOME or ~/.local/share. The fixture gives each test a fresh home with an
 * empty .config, and only home is set in env_.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

class KnownFoldersTest : public ::testing::Test {
 protected:
  // Runs before each test, so each test gets its own TempDir and its own home.
  void SetUp() override {
    home_ = dir_.path() / "home";
    std::filesystem::create_directories(home_ / ".config");
    env_.home = home_.string();
  }
  // Writes the file that user_dir reads when xdg_config_home is unset.
  void write_user_dirs(const std::string& text) {
    std::ofstream(home_ / ".config" / "user-dirs.dirs") << text;
  }
  TempDir dir_;
  std::filesystem::path home_;
  FolderEnv env_;
};

TEST_F(KnownFoldersTest, UserDirsNameTheFolders) {
  // Lines starting with # are skipped, $HOME is replaced by env_.home, \" inside the quotes
  // becomes a quote, and absolute paths are kept as they are.
  write_user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Bàn làm việc\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Tải về\"\n"
      "XDG_DOCUMENTS_DIR=\"/srv/docs/with \\\"quote\\\"\"\n");
  EXPECT_EQ(user_dir(UserDir::Downloads, env_), home_ / "Tải về");
  EXPECT_EQ(user_dir(UserDir::Desktop, env_), home_ / "Bàn làm việc");
  EXPECT_EQ(user_dir(UserDir::Documents, env_), std::filesystem::path("/srv/docs/with \"quote\""));
  // The Downloads entry from the file comes before any fallback.
  EXPECT_EQ(default_download_dir(env_), home_ / "Tải về");
}

TEST_F(KnownFoldersTest, XdgConfigHomeIsHonouredWhenAbsolute) {
  auto config = dir_.path() / "cfg";
  std::filesystem::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/data/dl\"\n";
  env_.xdg_config_home = config.string();
  EXPECT_EQ(user_dir(UserDir::Downloads, env_), std::filesystem::path("/data/dl"));
  env_.xdg_config_home = "relative/cfg";  // ignored: read from ~/.config instead
  // The home's .config holds no user-dirs.dirs here, so there is no answer.
  EXPECT_EQ(user_dir(UserDir::Downloads, env_), std::nullopt);
}

TEST_F(KnownFoldersTest, FallsBackToAnExistingDownloadsThenHomeThenDot) {
  // A relative value without quotes is rejected, so Downloads has no setting.
  write_user_dirs("XDG_DOWNLOAD_DIR=relative/not/allowed\n");
  // ~/Downloads does not exist yet, so the home folder is the answer.
  EXPECT_EQ(default_download_dir(env_), home_);
  std::filesystem::create_directories(home_ / "Downloads");
  EXPECT_EQ(default_download_dir(env_), home_ / "Downloads");
  // The file names no Desktop folder.
  EXPECT_EQ(user_dir(UserDir::Desktop, env_), std::nullopt);

  FolderEnv nothing;
  // With no home set at all, the answer is ".".
  EXPECT_EQ(default_download_dir(nothing), std::filesystem::path("."));
  nothing.home = "relative-home";
  // A relative home is treated as no home.
  EXPECT_EQ(home_dir(nothing), std::nullopt);
  EXPECT_EQ(default_download_dir(nothing), std::filesystem::path("."));
}

TEST_F(KnownFoldersTest, AppDataDir) {
  EXPECT_EQ(app_data_dir(env_), home_ / ".local/share/com.tessavon.desktop");
  env_.xdg_data_home = "/var/lib/u";
  EXPECT_EQ(app_data_dir(env_), std::filesystem::path("/var/lib/u/com.tessavon.desktop"));
  env_.xdg_data_home = "rel";
  // A relative data home is ignored in favour of ~/.local/share.
  EXPECT_EQ(app_data_dir(env_), home_ / ".local/share/com.tessavon.desktop");
  // With neither home nor data home there is no answer.
  EXPECT_EQ(app_data_dir(FolderEnv{}), std::nullopt);
}

}  // namespace
}  // namespace tessavon
