// What a caller of the HTTP listener may name on the server's disk: paths
// inside the upload roots only, however they are spelt (links, ".."), for
// every command that takes a local path.
#include "lib/local_path_gate.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::TempDir;

class LocalPathGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root() / "inner");
    std::filesystem::create_directories(dir_ / "secret");
    std::filesystem::create_directory_symlink(dir_ / "secret", root() / "escape");
  }
  std::filesystem::path root() const { return dir_ / "share"; }
  std::string in(const std::string& rel) const { return (root() / rel).string(); }
  std::string out(const std::string& rel) const { return (dir_ / rel).string(); }

  TempDir dir_;
};

TEST_F(LocalPathGateTest, APathCountsAsInsideOnlyOnceLinksAndDotsAreResolved) {
  LocalPathGate gate({root()});
  EXPECT_TRUE(gate.inside(root().string()));
  EXPECT_TRUE(gate.inside(in("inner")));
  EXPECT_TRUE(gate.inside(in("inner/not-yet-made.bin")));
  EXPECT_FALSE(gate.inside(in("../secret")));
  EXPECT_FALSE(gate.inside(in("inner/../../secret/key")));
  EXPECT_FALSE(gate.inside(in("escape/key"))) << "a link out of the root";
  EXPECT_FALSE(gate.inside(out("share-other")));  // a sibling with the root's name as prefix
  EXPECT_FALSE(gate.inside("share/inner"));       // relative
  EXPECT_FALSE(gate.inside(""));
  EXPECT_FALSE(gate.inside("/"));
}

TEST_F(LocalPathGateTest, EveryCommandWithALocalPathIsChecked) {
  LocalPathGate gate({root()});
  struct Case {
    const char* method;
    json params;
    bool allowed;
  };
  const Case cases[] = {
      {"list_local_files", {{"path", in("inner")}}, true},
      {"list_local_files", {{"path", out("secret")}}, false},
      {"create_local_folder", {{"parentPath", in("inner")}, {"name", "x"}}, true},
      {"create_local_folder", {{"parentPath", "/etc"}, {"name", "x"}}, false},
      {"get_local_image_preview", {{"path", in("escape/a.png")}}, false},
      {"enqueue_uploads", {{"paths", {in("inner"), in("inner/a")}}}, true},
      {"enqueue_uploads", {{"paths", {in("inner"), "/root/.ssh/id_ed25519"}}}, false},
      {"compress_and_enqueue_upload", {{"paths", {in("inner")}}, {"localDir", "/tmp"}}, false},
      {"compress_and_enqueue_upload", {{"paths", {in("inner")}}}, true},
      {"sync_local_folder_to_drive", {{"localDir", out("secret")}, {"driveParentId", "r"}}, false},
      {"enqueue_downloads", {{"items", json::array()}, {"targetDir", in("inner")}}, true},
      {"enqueue_downloads", {{"items", json::array()}, {"targetDir", "/etc/cron.d"}}, false},
      {"enqueue_downloads", {{"items", json::array()}}, true},  // the owner's download folder
      {"enqueue_download_from_links", {{"rawInput", "x"}, {"targetDir", "/root"}}, false},
      {"reveal_in_folder", {{"path", in("inner")}}, false},
      {"list_transfers", json::object(), true},
  };
  for (const Case& c : cases) {
    json params = c.params;
    const auto refused = gate.check(c.method, params, std::nullopt);
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.method << " " << c.params.dump();
  }
}

TEST_F(LocalPathGateTest, ListingWithoutAFolderOpensTheFirstRootAndNoRootsRefuseIt) {
  LocalPathGate gate({root(), dir_ / "missing"});
  ASSERT_EQ(gate.roots().size(), 1u) << "a root that does not exist is left out";
  json params = json::object();
  EXPECT_EQ(gate.check("list_local_files", params, std::nullopt), std::nullopt);
  EXPECT_EQ(params["path"], std::filesystem::canonical(root()).string());

  LocalPathGate none({});
  json empty = json::object();
  EXPECT_TRUE(none.check("list_local_files", empty, std::nullopt));
  json upload = {{"paths", {in("inner")}}};
  EXPECT_TRUE(none.check("enqueue_uploads", upload, std::nullopt));
}

TEST_F(LocalPathGateTest, SettingsMayKeepTheirDownloadFolderOrMoveItIntoARoot) {
  LocalPathGate gate({root()});
  const std::optional<std::string> current = "/home/owner/Downloads";
  json keep = {{"settings", {{"downloadDir", "/home/owner/Downloads"}, {"downloadStreams", 4}}}};
  EXPECT_EQ(gate.check("update_settings", keep, current), std::nullopt);
  json into = {{"settings", {{"downloadDir", in("inner")}}}};
  EXPECT_EQ(gate.check("update_settings", into, current), std::nullopt);
  json away = {{"settings", {{"downloadDir", "/home/owner/.config/autostart"}}}};
  EXPECT_TRUE(gate.check("update_settings", away, current));
  json as_array = {{"settings", json::array({8, 32})}};
  EXPECT_TRUE(gate.check("update_settings", as_array, current));
}

}  // namespace
}  // namespace tessavon
