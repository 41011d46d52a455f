// The data folder holds the account tokens, the database and daemon.conf:
// no command takes it, anything inside it, a link into it or a folder
// holding it as the source of an upload, a folder sync, a ZIP or a sync
// pair, nor writes into it (a download, a new folder, a kept archive, the
// settings' download folder), whatever front end calls; and a pair stored
// with it before does not run.
#include "commands/data_folder_sources.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "local/pair_watch.hpp"
#include "store/sync_pair_rows.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kRefusal = "Dữ liệu đầu vào không hợp lệ: " + std::string(kDataFolderSourceText);
const std::string kTargetRefusal =
    "Dữ liệu đầu vào không hợp lệ: " + std::string(kDataFolderTargetText);
const std::string kShownRefusal =
    "Dữ liệu đầu vào không hợp lệ: " + std::string(kDataFolderShownText);

struct DataFolderSourcesTest : ::testing::Test {
  DataFolderSourcesTest() {
    fs::create_directories(data());
    fs::create_directories(h.local("photos"));
    std::ofstream(h.local("photos/a.txt")) << "a";
    std::ofstream(data() / "tokens.fallback.json") << "{}";
    fs::create_directory_symlink(data(), h.local("to-data"));
    target = h.fx.f.server.with_drive([](testing::DriveState& d) { return d.add_folder("T"); });
  }
  fs::path data() const { return h.state->data_dir; }

  testing::LocalHarness h;
  std::string target;
};

TEST_F(DataFolderSourcesTest, NoCommandTakesTheDataFolderAsASource) {
  struct Source {
    const char* what;
    std::string path;
  };
  const Source sources[] = {
      {"the data folder", data().string()},
      {"a file inside it", (data() / "tokens.fallback.json").string()},
      {"a link to it", h.local("to-data").string()},
      {"a file through a link", h.local("to-data/tokens.fallback.json").string()},
      {"dots leading into it", h.local("photos/../../data").string()},
      {"a folder holding it", data().parent_path().string()},
  };
  struct Command {
    const char* name;
    std::function<json(const std::string&)> args;
  };
  const Command commands[] = {
      {"enqueue_uploads",
       [](const std::string& p) {
         return json{{"paths", {p}}};
       }},
      {"sync_local_folder_to_drive",
       [&](const std::string& p) {
         return json{{"localDir", p}, {"driveParentId", target}};
       }},
      {"compress_and_enqueue_upload",
       [&](const std::string& p) {
         return json{{"paths", {h.local("photos").string(), p}},
                     {"archiveName", "a.zip"},
                     {"compressionLevel", "store"},
                     {"keepLocalCopy", false},
                     {"driveParentId", target}};
       }},
      {"add_sync_pair",
       [&](const std::string& p) {
         return json{{"localDir", p}, {"driveParentId", target}};
       }},
  };
  for (const Command& command : commands) {
    for (const Source& source : sources) {
      SCOPED_TRACE(std::string(command.name) + ", " + source.what);
      const auto r = h.call(command.name, command.args(source.path));
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.value, kRefusal);
    }
  }
  EXPECT_TRUE(h.fx.engine->list_transfers().empty()) << "nothing was queued";
  EXPECT_EQ(h.call("list_sync_pairs").value, json::array()) << "no pair was made";

  // The same commands with a folder beside the data folder go ahead.
  const std::string photos = h.local("photos").string();
  for (const Command& command : commands) {
    const auto r = h.call(command.name, command.args(photos));
    EXPECT_TRUE(r.ok) << command.name << ": " << r.value.dump();
  }
}

// A Drive file named daemon.conf downloaded into the data folder would
// choose where the next start sends the tokens: no command writes there,
// through the command table as the window calls it.
TEST_F(DataFolderSourcesTest, NoCommandWritesIntoTheDataFolder) {
  const std::string file = h.fx.f.server.with_drive([](testing::DriveState& d) {
    return d.add_file("daemon.conf", "root", "oauth-token-url http://127.0.0.1:9/token\n");
  });
  auto settings = h.call("get_settings").value;
  ASSERT_TRUE(settings.is_object()) << settings.dump();
  struct Target {
    const char* what;
    std::string path;
  };
  const Target targets[] = {
      {"the data folder", data().string()},
      {"a folder inside it", (data() / "sub").string()},
      {"a link to it", h.local("to-data").string()},
      {"dots leading into it", h.local("photos/../../data").string()},
  };
  struct Command {
    const char* name;
    std::function<json(const std::string&)> args;
  };
  const Command commands[] = {
      {"enqueue_downloads",
       [&](const std::string& p) {
         return json{{"items",
                      {{{"fileId", file},
                        {"name", "daemon.conf"},
                        {"size", 41},
                        {"mimeType", "application/octet-stream"},
                        {"isFolder", false}}}},
                     {"targetDir", p}};
       }},
      {"enqueue_download_from_links",
       [&](const std::string& p) {
         return json{{"rawInput", "https://drive.google.com/file/d/" + file + "/view"},
                     {"targetDir", p}};
       }},
      {"update_settings",
       [&](const std::string& p) {
         json changed = settings;
         changed["downloadDir"] = p;
         return json{{"settings", changed}};
       }},
      {"create_local_folder",
       [](const std::string& p) {
         return json{{"parentPath", p}, {"name", "daemon.conf"}};
       }},
      {"compress_and_enqueue_upload",
       [&](const std::string& p) {
         return json{{"paths", {h.local("photos").string()}},
                     {"archiveName", "daemon.conf"},
                     {"compressionLevel", "store"},
                     {"keepLocalCopy", true},
                     {"localDir", p},
                     {"driveParentId", target}};
       }},
  };
  for (const Command& command : commands) {
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(command.name) + ", " + t.what);
      const auto r = h.call(command.name, command.args(t.path));
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.value, kTargetRefusal);
    }
  }
  EXPECT_TRUE(h.fx.engine->list_transfers().empty()) << "nothing was queued";
  EXPECT_FALSE(fs::exists(data() / "daemon.conf"));
  EXPECT_FALSE(fs::exists(data() / "sub"));
  EXPECT_EQ(h.call("get_settings").value["downloadDir"], settings["downloadDir"]);

  // A folder beside it, or one holding it (a download makes its own
  // folders there under names of its own), is written into.
  for (const std::string& beside : {h.local("photos").string(), data().parent_path().string()}) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(command.name) + " into " + beside);
      const auto r = h.call(command.name, command.args(beside));
      EXPECT_TRUE(r.ok) << r.value.dump();
    }
  }
}

// A download without a folder of its own goes to the settings' folder; one
// stored inside the data folder before it was refused is refused there.
TEST_F(DataFolderSourcesTest, TheSettingsFolderInsideTheDataFolderTakesNoDownload) {
  AppSettings stored = h.fx.engine->get_settings();
  stored.downloadDir = (data() / "downloads").string();
  ASSERT_TRUE(h.fx.engine->update_settings(stored));
  const auto r =
      h.call("enqueue_download_from_links",
             {{"rawInput", "https://drive.google.com/file/d/abcdefghijklmnopqrstuvwxyz1/view"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, kTargetRefusal);
}

// What is only looked at (the local pane's listing, a picture, the file
// manager) stops at the data folder too, but its parent still lists.
TEST_F(DataFolderSourcesTest, TheDataFolderIsNotShownButItsParentIs) {
  for (const char* name : {"list_local_files", "get_local_image_preview", "reveal_in_folder"}) {
    SCOPED_TRACE(name);
    const auto r = h.call(name, {{"path", (data() / "tokens.fallback.json").string()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, kShownRefusal);
  }
  EXPECT_TRUE(h.opener->revealed().empty());
  const auto parent = h.call("list_local_files", {{"path", data().parent_path().string()}});
  EXPECT_TRUE(parent.ok) << parent.value.dump();
}

TEST_F(DataFolderSourcesTest, APairStoredWithTheDataFolderDoesNotRun) {
  const auto added = h.call("add_sync_pair",
                            {{"localDir", h.local("photos").string()}, {"driveParentId", target}});
  ASSERT_TRUE(added.ok) << added.value.dump();
  auto row = load_sync_pair(h.fx.engine->db(), added.value["pairId"].get<std::string>());
  ASSERT_TRUE(row && *row);
  // As a pair added before the check existed would be stored.
  SyncPairRow stored = **row;
  stored.pair_id = "stored-before";
  stored.local_dir = data().string();
  ASSERT_TRUE(insert_sync_pair(h.fx.engine->db(), stored));

  const auto run = h.call("run_sync_pair", {{"pairId", "stored-before"}});
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.value, kRefusal);
  EXPECT_TRUE(h.fx.engine->list_transfers().empty()) << "nothing of the data folder was queued";

  const auto ordinary = h.call("run_sync_pair", {{"pairId", added.value["pairId"]}});
  EXPECT_TRUE(ordinary.ok) << ordinary.value.dump();
}

// The watch of the pairs kept in sync asks the same check: a pair stored
// with the data folder is never run by it, while the others are.
TEST_F(DataFolderSourcesTest, TheWatchDoesNotRunAPairStoredWithTheDataFolder) {
  using namespace std::chrono_literals;
  const auto added = h.call(
      "add_sync_pair",
      {{"localDir", h.local("photos").string()}, {"driveParentId", target}, {"keepInSync", true}});
  ASSERT_TRUE(added.ok) << added.value.dump();
  auto row = load_sync_pair(h.fx.engine->db(), added.value["pairId"].get<std::string>());
  ASSERT_TRUE(row && *row);
  SyncPairRow stored = **row;
  stored.pair_id = "stored-before";
  stored.local_dir = data().string();
  ASSERT_TRUE(insert_sync_pair(h.fx.engine->db(), stored));

  auto clock = std::make_shared<testing::FakeClock>();
  const fs::path data_dir = data();
  PairWatchers watchers(h.fx.engine, h.state->sync_pair_locks,
                        PairWatchOptions{.clock = clock,
                                         .tick = 1s,
                                         .settle = 3s,
                                         .poll = 60s,
                                         .check_folder = [data_dir](const std::string& folder) {
                                           return refuse_data_folder_sources(data_dir,
                                                                             std::span(&folder, 1));
                                         }});
  ASSERT_TRUE(clock->wait_for_blocked(1));
  for (int s = 0; s < 5; ++s) {
    clock->advance(1s);
    ASSERT_TRUE(clock->wait_for_blocked(1));
  }
  EXPECT_EQ(watchers.watched_pairs().size(), 2u);
  std::vector<std::string> queued;
  for (const auto& t : h.fx.engine->list_transfers()) queued.push_back(t.fileName);
  EXPECT_EQ(queued, std::vector<std::string>{"a.txt"}) << "the data folder's files stay home";
}

// The check itself, for the shapes a command's path may take.
TEST(DataFolderSourcesCheck, RefusesOnlyWhatMeetsTheDataFolder) {
  testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  fs::create_directories(dir.path() / "data-old");
  struct Case {
    std::string path;
    bool refused;
  };
  const Case cases[] = {
      {(dir.path() / "data-old").string(), false},  // the data folder's name as a prefix
      {(dir.path() / "elsewhere" / "new").string(), false},
      {(data / "x" / "y").string(), true},
      {(data.string() + "/"), true},
      {"/", true},
      {"", false},  // the command refuses it itself
  };
  for (const Case& c : cases) {
    const std::vector<std::string> paths = {c.path};
    EXPECT_EQ(!refuse_data_folder_sources(data, paths).has_value(), c.refused) << c.path;
  }
  // A target or what is shown is refused only at or inside the data folder:
  // writing beside it into a folder that holds it is no harm.
  struct UseCase {
    std::string path;
    PathUse use;
    bool refused;
  };
  const UseCase uses[] = {
      {dir.path().string(), PathUse::Source, true},
      {dir.path().string(), PathUse::Target, false},
      {dir.path().string(), PathUse::Shown, false},
      {(data / "daemon.conf").string(), PathUse::Target, true},
      {(data / "daemon.conf").string(), PathUse::Shown, true},
      {(dir.path() / "data-old").string(), PathUse::Target, false},
  };
  for (const UseCase& c : uses) {
    const std::vector<std::string> paths = {c.path};
    EXPECT_EQ(!refuse_data_folder(data, paths, c.use).has_value(), c.refused)
        << c.path << " as " << static_cast<int>(c.use);
  }
  const std::vector<std::string> everything = {"/"};
  EXPECT_TRUE(refuse_data_folder_sources({}, everything)) << "no data folder known";
}

}  // namespace
}  // namespace tessavon
