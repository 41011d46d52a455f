// Where downloads land when the disk already holds things, through the
// command table: nothing on disk is replaced, joined or written through a
// link, whether it was there when the download was queued, appeared before
// the final rename, or a folder was swapped for a link in between.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "engine/download/downloader.hpp"
#include "engine/download/partial_file.hpp"
#include "engine/download/target_folder.hpp"
#include "engine/engine.hpp"
#include "support/command_answer.hpp"
#include "support/download_fixture.hpp"
#include "support/test_content.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace download_targets_test {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::DriveState;
using ::testing::HasSubstr;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The download commands over an engine with the real download worker against
// the test server; the scheduler starts when the test says so.
struct TargetsHarness {
  TargetsHarness() {
    f.start_engine(f.settings(), std::make_shared<DownloadWorker>(), /*run_scheduler=*/false);
    auto s = std::make_shared<AppState>();
    s->engine = f.engine;
    s->clock = f.drive.clock;
    register_commands(dispatcher, slot);
    slot.manage(s);
  }

  testing::CommandAnswer call(std::string_view name, nlohmann::json args) {
    return testing::invoke_command(dispatcher, name, std::move(args));
  }

  // Queues the items into the download folder; answers the tasks.
  nlohmann::ordered_json enqueue(nlohmann::json items) {
    auto answer = call("enqueue_downloads", {{"items", std::move(items)}, {"targetDir", home()}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }

  std::string home() const { return f.downloads.path().string(); }
  fs::path at(const std::string& relative) const { return f.downloads.path() / relative; }

  std::string add_file(const std::string& name, const std::string& content,
                       const std::string& parent = "root") {
    return f.drive.server.with_drive(
        [&](DriveState& d) { return d.add_file(name, parent, content); });
  }
  std::string add_folder(const std::string& name, const std::string& parent = "root") {
    return f.drive.server.with_drive([&](DriveState& d) { return d.add_folder(name, parent); });
  }

  // Every task settled; their final records by id.
  std::map<std::string, TransferTask> run(const nlohmann::ordered_json& tasks) {
    f.engine->start_scheduler();
    std::map<std::string, TransferTask> out;
    for (const auto& t : tasks) {
      auto done = f.wait_settled(t["id"].get<std::string>());
      if (!done) {
        ADD_FAILURE() << "task never settled: " << t.dump();
        continue;
      }
      out.emplace(done->id, *done);
    }
    return out;
  }

  DownloadFixture f;
  ManagedState<AppState> slot;
  Dispatcher dispatcher;
};

nlohmann::json file_item(const std::string& id, const std::string& name, std::size_t size) {
  return {{"fileId", id},
          {"name", name},
          {"size", size},
          {"mimeType", "application/octet-stream"},
          {"isFolder", false}};
}

nlohmann::json folder_item(const std::string& id, const std::string& name) {
  return {{"fileId", id},
          {"name", name},
          {"size", 0},
          {"mimeType", "application/vnd.google-apps.folder"},
          {"isFolder", true}};
}

// ---- Names already on disk when the download is queued ----

TEST(DownloadTargetsTest, NamesOnDiskCountAsTakenAndAreNeverReplaced) {
  struct Case {
    const char* drive_name;
    // What the disk holds at that name before the download is queued.
    enum { File, Folder, Link, Partial } existing;
    const char* expected;
  };
  const Case cases[] = {
      {"report.pdf", Case::File, "report (1).pdf"},  {"photos.zip", Case::Folder, "photos (1).zip"},
      {".bashrc", Case::File, ".bashrc (1)"},        {".profile", Case::Link, ".profile (1)"},
      {"notes.txt", Case::Partial, "notes (1).txt"},
  };
  TargetsHarness h;
  const fs::path outside = h.f.drive.dir.path() / "outside.txt";
  write_file(outside, "the link's target");
  nlohmann::json items = nlohmann::json::array();
  for (const auto& c : cases) {
    const fs::path at = h.at(c.drive_name);
    switch (c.existing) {
      case Case::File:
        write_file(at, "the user's own");
        break;
      case Case::Folder:
        fs::create_directories(at / "kept");
        break;
      case Case::Link:
        fs::create_symlink(outside, at);
        break;
      case Case::Partial:
        write_file(partial_file_path(at.string()), "someone's partial");
        break;
    }
    items.push_back(file_item(h.add_file(c.drive_name, std::string("new ") + c.drive_name),
                              c.drive_name, 4 + std::string(c.drive_name).size()));
  }
  const auto tasks = h.enqueue(items);
  ASSERT_EQ(tasks.size(), std::size(cases));
  const auto done = h.run(tasks);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.drive_name);
    EXPECT_EQ(tasks[i]["fileName"], c.expected);
    const auto& task = done.at(tasks[i]["id"].get<std::string>());
    ASSERT_EQ(task.status, TransferStatus::Completed) << task.errorMessage.value_or("");
    EXPECT_EQ(read_file(h.at(c.expected)), std::string("new ") + c.drive_name);
    const fs::path at = h.at(c.drive_name);
    switch (c.existing) {
      case Case::File:
        EXPECT_EQ(read_file(at), "the user's own");
        break;
      case Case::Folder:
        EXPECT_TRUE(fs::is_directory(at / "kept"));
        break;
      case Case::Link:
        EXPECT_TRUE(fs::is_symlink(at));
        break;
      case Case::Partial:
        EXPECT_EQ(read_file(partial_file_path(at.string())), "someone's partial");
        break;
    }
  }
  EXPECT_EQ(read_file(outside), "the link's target");
}

TEST(DownloadTargetsTest, ADriveFolderBecomesANewFolderAndNeverJoinsAnExistingOne) {
  TargetsHarness h;
  // The home folder's own ".config" and a folder "Docs" the user made.
  write_file(h.at(".config/autostart/session.desktop"), "the user's session");
  write_file(h.at("Docs/a.txt"), "the user's a");
  const std::string config = h.add_folder(".config");
  const std::string autostart = h.add_folder("autostart", config);
  h.add_file("session.desktop", "from Drive", autostart);
  const std::string docs = h.add_folder("Docs");
  h.add_file("a.txt", "Drive's a", docs);
  h.add_file("b.txt", "Drive's b", docs);

  const auto tasks = h.enqueue({folder_item(config, ".config"), folder_item(docs, "Docs")});
  ASSERT_EQ(tasks.size(), 3u);
  for (const auto& [id, task] : h.run(tasks))
    ASSERT_EQ(task.status, TransferStatus::Completed) << task.errorMessage.value_or("");

  EXPECT_EQ(read_file(h.at(".config/autostart/session.desktop")), "the user's session");
  EXPECT_EQ(read_file(h.at(".config (1)/autostart/session.desktop")), "from Drive");
  EXPECT_EQ(read_file(h.at("Docs/a.txt")), "the user's a");
  EXPECT_FALSE(fs::exists(h.at("Docs/b.txt")));
  EXPECT_EQ(read_file(h.at("Docs (1)/a.txt")), "Drive's a");
  EXPECT_EQ(read_file(h.at("Docs (1)/b.txt")), "Drive's b");
}

// ---- Between queueing and the final rename ----

TEST(DownloadTargetsTest, ANameUsedBeforeTheFinalRenameMovesTheDownloadToTheNextName) {
  TargetsHarness h;
  const std::string id = h.add_file("late.bin", "Drive's late");
  const auto tasks = h.enqueue({file_item(id, "late.bin", 12)});
  ASSERT_EQ(tasks[0]["fileName"], "late.bin");
  // Made by the user after the download was queued, before it ran.
  write_file(h.at("late.bin"), "made meanwhile");
  const auto done = h.run(tasks).begin()->second;
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.fileName, "late (1).bin");
  EXPECT_EQ(done.localPath, h.at("late (1).bin").string());
  EXPECT_EQ(read_file(h.at("late.bin")), "made meanwhile");
  EXPECT_EQ(read_file(h.at("late (1).bin")), "Drive's late");
  // The stored row says the same after a restart.
  h.f.drop_engine();
  h.f.start_engine(h.f.settings(), std::make_shared<DownloadWorker>(), false);
  EXPECT_EQ(h.f.engine->find_task(done.id)->task.fileName, "late (1).bin");
}

TEST(DownloadTargetsTest, AFolderSwappedForALinkAfterQueueingIsNeverWrittenThrough) {
  TargetsHarness h;
  const fs::path elsewhere = h.f.drive.dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string docs = h.add_folder("Docs");
  const std::string inner = h.add_folder("inner", docs);
  h.add_file("a.txt", "Drive's a", inner);
  const auto tasks = h.enqueue({folder_item(docs, "Docs")});
  ASSERT_EQ(tasks.size(), 1u);
  ASSERT_TRUE(fs::is_directory(h.at("Docs/inner")));

  // The folder the download made is moved away and a link put in its place.
  fs::rename(h.at("Docs/inner"), h.at("Docs/moved"));
  fs::create_directory_symlink(elsewhere, h.at("Docs/inner"));
  const auto done = h.run(tasks).begin()->second;
  EXPECT_EQ(done.status, TransferStatus::Failed);
  EXPECT_THAT(done.errorMessage.value_or(""),
              HasSubstr("Thư mục tải về đã bị thay bằng một liên kết hoặc tệp: " +
                        h.at("Docs/inner").string()));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::is_empty(h.at("Docs/moved")));
}

TEST(DownloadTargetsTest, AHeldFolderKeepsTheWriteWhereItWasOpened) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "root" / "a" / "b");
  fs::create_directories(dir.path() / "elsewhere");
  auto folder = open_target_folder(dir.path() / "root", dir.path() / "root" / "a" / "b");
  ASSERT_TRUE(folder.has_value()) << folder.error().message();
  // Swapped after the folder was opened: the partial file and the rename
  // still happen inside the folder that was opened.
  fs::rename(dir.path() / "root" / "a", dir.path() / "root" / "moved");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "root" / "a");
  {
    auto part = PartialFile::open_in(folder->dir.get(), "f.part", "f.part", true);
    ASSERT_TRUE(part.has_value());
    ASSERT_TRUE((*part)->write_at(std::span<const char>("data", 4), 0).has_value());
  }
  auto placed = place_without_replacing(*folder, "f.part", "f");
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(*placed, "f");
  EXPECT_EQ(read_file(dir.path() / "root" / "moved" / "b" / "f"), "data");
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));

  // A link, a file or a name outside the root is refused on the way down.
  EXPECT_FALSE(open_target_folder(dir.path() / "root", dir.path() / "root" / "a" / "b"));
  write_file(dir.path() / "root" / "plain", "x");
  EXPECT_FALSE(open_target_folder(dir.path() / "root", dir.path() / "root" / "plain"));
  EXPECT_FALSE(open_target_folder(dir.path() / "root", dir.path() / "other"));
}

TEST(DownloadTargetsTest, TheFinalRenameNeverReplacesAndSkipsNamesOfOtherPartialFiles) {
  testing::TempDir dir;
  auto folder = open_target_folder(dir.path(), dir.path());
  ASSERT_TRUE(folder.has_value());
  write_file(dir.path() / "x.txt", "first");
  write_file(dir.path() / ".x (1).txt.tessavon.part", "another download");
  fs::create_directory(dir.path() / "x (2).txt");
  write_file(dir.path() / "mine.part", "mine");
  auto placed = place_without_replacing(*folder, "mine.part", "x.txt");
  ASSERT_TRUE(placed.has_value()) << placed.error().message();
  EXPECT_EQ(*placed, "x (3).txt");
  EXPECT_EQ(read_file(dir.path() / "x.txt"), "first");
  EXPECT_EQ(read_file(dir.path() / "x (3).txt"), "mine");
  EXPECT_FALSE(fs::exists(dir.path() / "x (1).txt"));
}

}  // namespace download_targets_test
}  // namespace tessavon
