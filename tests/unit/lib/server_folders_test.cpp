// The browser's folder picker on the server: it starts at the first upload
// root, refuses anything outside the roots with its own text, and shows a
// listing whose "up" and entries never lead out of them.
#include "lib/socket/server_folders.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::TempDir;

// The temp folder holds share/inner, a sibling folder named secret, and share/escape, a directory
// link that leads out of the root to secret.
class ServerFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root() / "inner");
    std::filesystem::create_directories(dir_ / "secret");
    std::filesystem::create_directory_symlink(dir_ / "secret", root() / "escape");
  }
  // The root is built on the canonical temp path, so it matches paths the gate has already
  // resolved.
  std::filesystem::path root() const { return std::filesystem::canonical(dir_.path()) / "share"; }
  std::string in(const std::string& rel) const { return (root() / rel).string(); }

  TempDir dir_;
};

// server_folder_call returns either the listing's arguments as json or a ServerFolderRefusal.
// Empty params or a null path start at the root. A path that climbs out through "..", passes
// through the escape link, names an outside folder, names "/", is relative, or is not a string is
// refused.
TEST_F(ServerFoldersTest, TheWalkStartsAtTheFirstRootAndStaysInside) {
  LocalPathGate gate({root()});
  struct Case {
    json params;
    bool allowed;
  };
  const Case cases[] = {
      {json::object(), true},
      {{{"path", nullptr}, {"showHidden", true}}, true},
      {{{"path", in("inner")}}, true},
      {{{"path", in("inner/../..")}}, false},
      {{{"path", in("escape")}}, false},
      {{{"path", (dir_.path() / "secret").string()}}, false},
      {{{"path", "/"}}, false},
      {{{"path", "share/inner"}}, false},
      {{{"path", 7}}, false},
  };
  for (const Case& c : cases) {
    auto call = server_folder_call(gate, c.params);
    EXPECT_EQ(std::holds_alternative<json>(call), c.allowed) << c.params.dump();
  }
  // The start call fills in path with the first root and passes the other keys through.
  auto start = std::get<json>(server_folder_call(gate, {{"showHidden", true}}));
  EXPECT_EQ(start["path"], root().string());
  EXPECT_EQ(start["showHidden"], true) << "the listing's own arguments pass on";

  auto outside = server_folder_call(gate, {{"path", "/etc"}});
  ASSERT_TRUE(std::holds_alternative<ServerFolderRefusal>(outside));
  EXPECT_EQ(std::get<ServerFolderRefusal>(outside).text,
            "Thư mục /etc nằm ngoài các thư mục máy chủ cho trình duyệt chọn.");

  // With no roots at all, every call is refused, and the text points to the --upload-root option.
  LocalPathGate none({});
  auto no_roots = server_folder_call(none, json::object());
  ASSERT_TRUE(std::holds_alternative<ServerFolderRefusal>(no_roots));
  EXPECT_NE(std::get<ServerFolderRefusal>(no_roots).text.find("--upload-root"), std::string::npos);
}

// server_folder_listing rewrites list_local_files output so that only the gate's roots are
// reachable.
TEST_F(ServerFoldersTest, TheListingShowsTheRootsAndNoWayOut) {
  std::filesystem::create_directories(dir_ / "second");
  const auto second = std::filesystem::canonical(dir_.path() / "second");
  LocalPathGate gate({root(), second});
  // Builds one directory entry in the shape list_local_files produces.
  auto entry = [](const std::string& path, const std::string& name) {
    return json{{"name", name}, {"path", path}, {"isDir", true}, {"size", 0}, {"modifiedMs", 1}};
  };
  // At a root, list_local_files names the root's parent and the machine's
  // own places; the picker names neither.
  const json at_root = {{"currentPath", root().string()},
                        {"parentPath", dir_.path().string()},
                        {"homePath", "/root"},
                        {"roots", {entry("/", "/")}},
                        {"entries", {entry(in("inner"), "inner"), entry(in("escape"), "escape")}}};
  // At a root, "up" is removed and home becomes the first root. The machine's roots are replaced
  // by the gate's roots, named by their folder names. The escape link is dropped from the entries.
  const json shown = json::parse(server_folder_listing(gate, at_root.dump()));
  EXPECT_TRUE(shown["parentPath"].is_null());
  EXPECT_EQ(shown["homePath"], root().string());
  ASSERT_EQ(shown["roots"].size(), 2u);
  EXPECT_EQ(shown["roots"][0]["path"], root().string());
  EXPECT_EQ(shown["roots"][1]["name"], "second");
  ASSERT_EQ(shown["entries"].size(), 1u) << "the link out of the root is not offered";
  EXPECT_EQ(shown["entries"][0]["name"], "inner");

  // Below a root, "up" goes to the folder above.
  const json below = {
      {"currentPath", in("inner")}, {"parentPath", root().string()}, {"entries", json::array()}};
  // Below a root, the parent is kept because it is still inside the roots.
  EXPECT_EQ(json::parse(server_folder_listing(gate, below.dump()))["parentPath"], root().string());
}

}  // namespace
}  // namespace tessavon
