// What a caller of the HTTP listener may name on the server's disk: paths
// inside the upload roots only, however they are spelt (links, ".."), for
// every argument a command declares as a local path.
#include "lib/socket/local_path_gate.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_catalog.hpp"
#include "lib/socket/server_folders.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::TempDir;

// The program's own declaration of `method`.
CommandInfo declared(std::string_view method) {
  // Built once per test binary and shared by every call; the lookup matches the exact name through
  // the CommandInfo::name projection.
  static const std::vector<CommandInfo> catalog = command_catalog();
  auto it = std::ranges::find(catalog, method, &CommandInfo::name);
  if (it == catalog.end()) {
    ADD_FAILURE() << method << " is not in the table";
    // Records a non-fatal failure but still returns a CommandInfo carrying only the name, so the
    // calling test goes on and its later expectations show what the gate does with it.
    return CommandInfo{std::string(method)};
  }
  return *it;
}

// Each test gets a fresh temporary folder holding share (the upload root), share/inner, a sibling
// secret outside the root, and a link share/escape pointing at secret.
class LocalPathGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root() / "inner");
    std::filesystem::create_directories(dir_ / "secret");
    // Paths through this link start with the root's spelling but lead to secret, the case several
    // tests below expect to be refused.
    std::filesystem::create_directory_symlink(dir_ / "secret", root() / "escape");
  }
  std::filesystem::path root() const { return dir_ / "share"; }
  // in() spells an absolute path under the root and out() an absolute path beside it, since the
  // gate refuses relative paths.
  std::string in(const std::string& rel) const { return (root() / rel).string(); }
  std::string out(const std::string& rel) const { return (dir_ / rel).string(); }

  TempDir dir_;
};

TEST_F(LocalPathGateTest, APathCountsAsInsideOnlyOnceLinksAndDotsAreResolved) {
  LocalPathGate gate({root()});
  EXPECT_TRUE(gate.inside(root().string()));
  EXPECT_TRUE(gate.inside(in("inner")));
  // A path that does not exist yet is accepted while its existing parent is inside, so a file
  // about to be created can be named.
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
  // Each row is a catalog command with its parameters, and allowed tells whether check must return
  // no refusal. One bad entry in a path list refuses the whole call, and a missing optional folder
  // is allowed. reveal_in_folder is refused even for a path inside the root.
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
      {"add_sync_pair", {{"localDir", in("inner")}, {"driveParentId", "r"}}, true},
      {"add_sync_pair", {{"localDir", out("secret")}, {"driveParentId", "r"}}, false},
      {"add_sync_pair", {{"localDir", in("escape")}, {"driveParentId", "r"}}, false},
      {"enqueue_downloads", {{"items", json::array()}, {"targetDir", in("inner")}}, true},
      {"enqueue_downloads", {{"items", json::array()}, {"targetDir", "/etc/cron.d"}}, false},
      {"enqueue_downloads", {{"items", json::array()}}, true},  // the owner's download folder
      {"enqueue_download_from_links", {{"rawInput", "x"}, {"targetDir", "/root"}}, false},
      {"reveal_in_folder", {{"path", in("inner")}}, false},
      {"list_transfers", json::object(), true},
  };
  for (const Case& c : cases) {
    // check takes params by non-const reference and may write into them, as the listing test
    // shows, so each row works on its own copy.
    json params = c.params;
    // The third argument is the current settings; an empty json stands for unknown ones.
    const auto refused = gate.check(declared(c.method), params, json());
    // check returns an optional message: empty means allowed, and a value is the refusal text.
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.method << " " << c.params.dump();
  }
}

TEST_F(LocalPathGateTest, ListingWithoutAFolderOpensTheFirstRootAndNoRootsRefuseIt) {
  // The second root is never created, so the gate keeps only the first; the size check confirms
  // this before the rest depends on it.
  LocalPathGate gate({root(), dir_ / "missing"});
  ASSERT_EQ(gate.roots().size(), 1u) << "a root that does not exist is left out";
  json params = json::object();
  EXPECT_EQ(gate.check(declared("list_local_files"), params, json()), std::nullopt);
  // With no path given, check writes the canonical form of the first root into params, so the
  // listing opens there.
  EXPECT_EQ(params["path"], std::filesystem::canonical(root()).string());

  // With no roots, nothing is inside, so a listing without a path is refused, and so is an upload
  // of a path under share.
  LocalPathGate none({});
  json empty = json::object();
  EXPECT_TRUE(none.check(declared("list_local_files"), empty, json()));
  json upload = {{"paths", {in("inner")}}};
  EXPECT_TRUE(none.check(declared("enqueue_uploads"), upload, json()));
}

TEST_F(LocalPathGateTest, SettingsMayKeepTheirDownloadFolderOrMoveItIntoARoot) {
  LocalPathGate gate({root()});
  const CommandInfo update = declared("update_settings");
  // Only a command that reads the current settings needs them passed in; update_settings does and
  // enqueue_uploads does not.
  EXPECT_TRUE(LocalPathGate::needs_current_settings(update));
  EXPECT_FALSE(LocalPathGate::needs_current_settings(declared("enqueue_uploads")));
  const json current = {{"downloadDir", "/home/owner/Downloads"}, {"downloadStreams", 4}};
  json keep = {{"settings", {{"downloadDir", "/home/owner/Downloads"}, {"downloadStreams", 4}}}};
  // Keeping the current download folder is allowed although it lies outside the root, because it
  // equals the current value; other keys beside it do not change that.
  EXPECT_EQ(gate.check(update, keep, current), std::nullopt);
  json into = {{"settings", {{"downloadDir", in("inner")}}}};
  EXPECT_EQ(gate.check(update, into, current), std::nullopt);
  json away = {{"settings", {{"downloadDir", "/home/owner/.config/autostart"}}}};
  EXPECT_TRUE(gate.check(update, away, current));
  // Without current settings the kept folder cannot be matched, so it is judged like any other
  // path and refused.
  EXPECT_TRUE(gate.check(update, keep, json())) << "not kept when the current folder is unknown";
  // A settings value that is not an object is refused with the exact message below.
  json as_array = {{"settings", json::array({8, 32})}};
  EXPECT_EQ(gate.check(update, as_array, current),
            "Dữ liệu đầu vào không hợp lệ: `settings` phải là một đối tượng");
}

// The gate keeps no list of its own: whatever a command declares as a
// local path is checked, for a command it has never heard of too.
TEST_F(LocalPathGateTest, AnyArgumentDeclaredALocalPathIsChecked) {
  LocalPathGate gate({root()});
  // A command absent from the catalog. sourceDir is one path and extraPaths a list of paths.
  // options is checked through its cacheDir key. label is declared LocalPath::None and is never
  // checked.
  const CommandInfo future{"mirror_folder",
                           Lane::Network,
                           Scope::Control,
                           {{"sourceDir", false, LocalPath::One, {}},
                            {"extraPaths", true, LocalPath::List, {}},
                            {"options", true, LocalPath::None, {"cacheDir"}},
                            {"label", false, LocalPath::None, {}}}};
  struct Case {
    json params;
    bool allowed;
  };
  // label holding /etc passes, one outside entry in extraPaths refuses the call, and cacheDir
  // inside options is judged like a top-level path.
  const Case cases[] = {
      {{{"sourceDir", in("inner")}, {"label", "/etc"}, {"options", json::object()}}, true},
      {{{"sourceDir", out("secret")}, {"options", json::object()}}, false},
      {{{"sourceDir", in("inner")}, {"extraPaths", {in("inner"), "/etc"}}, {"options", {}}}, false},
      {{{"sourceDir", in("inner")}, {"options", {{"cacheDir", "/var/cache"}}}}, false},
      {{{"sourceDir", in("inner")}, {"options", {{"cacheDir", in("inner")}}}}, true},
  };
  for (const Case& c : cases) {
    json params = c.params;
    EXPECT_EQ(!gate.check(future, params, json()).has_value(), c.allowed) << c.params.dump();
  }
}

// What a remote caller gets of a command is what its registration says,
// not its name: a command declared refused to remote callers is refused,
// one declared answered with the picker's roots opens the first root.
TEST_F(LocalPathGateTest, TheRemoteFactsComeFromTheRegistration) {
  LocalPathGate gate({root()});
  // One argument, path, declared a single local path of PathUse::Shown; only the command's name
  // and Remote value change between rows.
  const std::vector<ArgumentInfo> folder = {
      {"path", true, LocalPath::One, {}, std::nullopt, PathUse::Shown}};
  struct Case {
    const char* name;
    Remote remote;
    bool refused;
    bool first_root;
  };
  // Each row sends an empty params object. refused expects a refusal, and first_root expects check
  // to add path, which only the PickerRoots row does. Served commands with no path pass untouched.
  const Case cases[] = {
      {"open_on_desktop", Remote::Refused, true, false},
      {"reveal_in_folder", Remote::Served, false, false},
      {"browse_folder", Remote::PickerRoots, false, true},
      {"list_local_files", Remote::Served, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandInfo command{c.name, Lane::Local, Scope::Read, folder, c.remote};
    json params = json::object();
    EXPECT_EQ(gate.check(command, params, json()).has_value(), c.refused);
    EXPECT_EQ(params.contains("path"), c.first_root) << params.dump();
  }
  // The program's own two, and the picker's listing is the one so declared.
  json reveal = {{"path", in("inner")}};
  // The catalog's reveal_in_folder is refused even for a path inside the root, matching the
  // Refused row above rather than the Served one.
  EXPECT_TRUE(gate.check(declared("reveal_in_folder"), reveal, json()));
  // kServerFolderListing names the picker's listing command, and its catalog entry is the one
  // declared PickerRoots.
  EXPECT_EQ(declared(kServerFolderListing).remote, Remote::PickerRoots);
}

}  // namespace
}  // namespace tessavon
