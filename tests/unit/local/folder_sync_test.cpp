// One-way folder sync through the command table against the local Drive
// test server: what is queued, skipped and created, and where a sync stops.
#include "local/folder_sync.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "store/db.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::DriveState;

struct SyncTest : ::testing::Test {
  SyncTest() {
    fs::create_directories(h.local(""));
    target = h.fx.f.server.with_drive([](DriveState& d) { return d.add_folder("T"); });
  }
  testing::CommandAnswer sync(const std::string& local_dir,
                              std::optional<std::string> parent = {}) {
    return h.call("sync_local_folder_to_drive",
                  {{"localDir", local_dir}, {"driveParentId", parent.value_or(target)}});
  }
  void write(const std::string& relative, std::size_t size, char fill = 'x') {
    fs::create_directories(h.local(relative).parent_path());
    std::ofstream(h.local(relative), std::ios::binary) << std::string(size, fill);
  }
  std::vector<TransferTask> tasks() { return h.fx.engine->list_transfers(); }
  const TransferTask* task_named(const std::vector<TransferTask>& all, const std::string& name) {
    for (const auto& t : all)
      if (t.fileName == name) return &t;
    return nullptr;
  }
  std::size_t folder_posts() {
    std::size_t n = 0;
    for (const auto& r : h.fx.f.server.requests_to("/drive/v3/files"))
      if (r.method == "POST") ++n;
    return n;
  }

  testing::LocalHarness h;
  std::string target;
};

TEST_F(SyncTest, ATreeSyncedTwiceQueuesNothingTheSecondTime) {
  write("a/x.txt", 10);
  write("b.txt", 5);
  auto first = sync(h.local("").string());
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value.dump(),
            R"({"queuedCount":2,"skippedCount":0,"foldersNotEntered":[],"invalidNames":[]})");
  std::string folder_a;
  h.fx.f.server.with_drive([&](DriveState& d) {
    EXPECT_EQ(d.count_named(target, "a", true), 1u);
    for (const auto* item : d.children(target))
      if (item->name == "a") folder_a = item->id;
  });
  auto queued = tasks();
  ASSERT_EQ(queued.size(), 2u);
  ASSERT_TRUE(task_named(queued, "b.txt") && task_named(queued, "x.txt"));
  EXPECT_EQ(task_named(queued, "b.txt")->driveParentId, target);
  EXPECT_EQ(task_named(queued, "x.txt")->driveParentId, folder_a);
  EXPECT_EQ(task_named(queued, "x.txt")->localPath, h.local("a/x.txt").string());

  h.fx.engine->scheduler_pass();
  for (const auto& t : queued) EXPECT_EQ(h.fx.wait_done(t.id).status, TransferStatus::Completed);

  write("b.txt", 5, 'y');  // new content, same size: still counted as there
  h.fx.f.server.clear_requests();
  auto second = sync(h.local("").string());
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(second.value.dump(),
            R"({"queuedCount":0,"skippedCount":2,"foldersNotEntered":[],"invalidNames":[]})");
  EXPECT_EQ(folder_posts(), 0u);
  h.fx.f.server.with_drive([&](DriveState& d) { EXPECT_EQ(d.count_named(target, "a", true), 1u); });
  EXPECT_EQ(tasks().size(), 2u);
}

TEST_F(SyncTest, EmptyFoldersAndTheRootTarget) {
  fs::create_directories(h.local("empty"));
  auto r = sync(h.local("empty").string(), "root");
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value.dump(),
            R"({"queuedCount":0,"skippedCount":0,"foldersNotEntered":[],"invalidNames":[]})");
  EXPECT_TRUE(tasks().empty());
}

TEST_F(SyncTest, ADifferentSizeIsUploadedBesideTheDriveFile) {
  h.fx.f.server.with_drive(
      [&](DriveState& d) { d.add_file("n.txt", target, std::string(10, 'n')); });
  write("n.txt", 12);
  auto r = sync(h.local("").string());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(),
            R"({"queuedCount":1,"skippedCount":0,"foldersNotEntered":[],"invalidNames":[]})");
}

TEST_F(SyncTest, DotNamesLinksAndSpecialFilesAreIgnored) {
  write(".env", 1);
  write(".git/config", 1);
  write("seen.txt", 1);
  fs::create_directories(h.fx.files.path() / "outside");
  std::ofstream(h.fx.files.path() / "outside" / "o.txt") << "o";
  fs::create_symlink(h.fx.files.path() / "outside", h.local("dirlink"));
  fs::create_symlink(h.local("seen.txt"), h.local("filelink"));
  ASSERT_EQ(::mkfifo(h.local("pipe").c_str(), 0600), 0);
  auto r = sync(h.local("").string());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value.dump(),
            R"({"queuedCount":1,"skippedCount":0,"foldersNotEntered":[],"invalidNames":[]})");
  h.fx.f.server.with_drive([&](DriveState& d) { EXPECT_EQ(d.children(target).size(), 0u); });
}

TEST_F(SyncTest, TheLocalFolderMustBeARealFolder) {
  write("file.txt", 1);
  fs::create_directories(h.local("real"));
  fs::create_symlink(h.local("real"), h.local("link"));
  const std::string invalid =
      "Dữ liệu đầu vào không hợp lệ: Đường dẫn đồng bộ phải là một thư mục hợp lệ.";
  EXPECT_EQ(sync(h.local("file.txt").string()).value, invalid);
  EXPECT_EQ(sync(h.local("link").string()).value, invalid);
  auto missing = sync(h.local("missing").string());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Lỗi đọc/ghi tệp: No such file or directory (os error 2)");
  auto no_key = h.call("sync_local_folder_to_drive", {{"localDir", h.local("").string()}});
  EXPECT_FALSE(no_key.ok);
  EXPECT_EQ(no_key.value,
            "invalid args `driveParentId` for command `sync_local_folder_to_drive`: "
            "command sync_local_folder_to_drive missing required key driveParentId");
}

TEST_F(SyncTest, OnlyRootAndRealFolderIdsCanReceiveTheFiles) {
  write("x.txt", 1);
  h.fx.f.server.clear_requests();
  for (const std::string id : {"trash", "shared-with-me", "shared-drives", "", "a/b", "a b"}) {
    auto r = sync(h.local("").string(), id);
    EXPECT_FALSE(r.ok) << id;
    EXPECT_EQ(r.value, "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + id);
  }
  EXPECT_TRUE(h.fx.f.server.requests().empty());
  EXPECT_TRUE(tasks().empty());
}

TEST_F(SyncTest, TheFirstListedFolderOfANameIsUsed) {
  std::string first;
  h.fx.f.server.with_drive([&](DriveState& d) {
    first = d.add_folder("a", target);
    d.add_folder("a", target);
  });
  write("a/y.txt", 3);
  auto r = sync(h.local("").string());
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].driveParentId, first);
  EXPECT_EQ(folder_posts(), 0u);
}

TEST_F(SyncTest, WalksEndAtTheDepthLimit) {
  fs::path dir = h.local("");
  for (int depth = 1; depth <= 70; ++depth) {
    dir /= "n" + std::to_string(depth);
    fs::create_directories(dir);
    std::ofstream(dir / "f.txt") << depth;
  }
  auto r = sync(h.local("").string());
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Files in the folders of depth 1 to 64; folders made down to depth 65,
  // and the one folder not entered is named.
  fs::path deepest = h.local("");
  for (int depth = 1; depth <= 65; ++depth) deepest /= "n" + std::to_string(depth);
  EXPECT_EQ(r.value["queuedCount"], 64);
  EXPECT_EQ(r.value["skippedCount"], 0);
  EXPECT_EQ(r.value["foldersNotEntered"], nlohmann::ordered_json::array({deepest.string()}));
  EXPECT_EQ(r.value["invalidNames"], nlohmann::ordered_json::array());
  h.fx.f.server.with_drive([&](DriveState& d) {
    std::size_t folders = 0;
    for (const auto* item : d.items())
      if (item->is_folder() && item->name.starts_with('n')) ++folders;
    EXPECT_EQ(folders, 65u);
  });
}

TEST_F(SyncTest, NamesThatAreNotUtf8AreNamedAndNeverQueuedOnAnyRun) {
  write("good.txt", 3);
  write("bad\xff.txt", 4);
  write("dir\xfe/inner.txt", 5);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto r = sync(h.local("").string());
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value["queuedCount"], run == 0 ? 1 : 0);
    EXPECT_EQ(r.value["skippedCount"], run == 0 ? 0 : 1);
    EXPECT_EQ(r.value["invalidNames"],
              nlohmann::ordered_json::array(
                  {h.local("bad\xef\xbf\xbd.txt").string(), h.local("dir\xef\xbf\xbd").string()}));
    if (run == 0) {
      // The upload of good.txt finishes as Drive holds it now.
      h.fx.f.server.with_drive(
          [&](DriveState& d) { d.add_file("good.txt", target, std::string(3, 'x')); });
    }
  }
  ASSERT_EQ(tasks().size(), 1u);
  EXPECT_EQ(tasks()[0].fileName, "good.txt");
  h.fx.f.server.with_drive([&](DriveState& d) {
    for (const auto* item : d.items())
      EXPECT_EQ(item->name.find("\xef\xbf\xbd"), std::string::npos);
  });

  // The readable form of such a folder, as the page sends it back, is refused.
  auto refused = sync(h.local("dir\xef\xbf\xbd").string());
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "Dữ liệu đầu vào không hợp lệ: Tên không phải UTF-8 hợp lệ nên không "
            "thể dùng (hãy đổi tên): " +
                h.local("dir\xef\xbf\xbd").string());
}

TEST_F(SyncTest, AFailedQueueStopsTheSyncAndKeepsWhatWasQueued) {
  for (char c = 'a'; c <= 'f'; ++c) write(std::string(1, c) + ".txt", 1);
  {
    auto guard = lock_db(h.fx.f.db).value();
    ASSERT_TRUE(
        guard.exec("CREATE TRIGGER full BEFORE INSERT ON transfers WHEN "
                   "(SELECT count(*) FROM transfers) >= 4 BEGIN "
                   "SELECT RAISE(ABORT, 'disk is full'); END"));
  }
  auto r = sync(h.local("").string());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("disk is full"), std::string::npos) << r.value.dump();
  auto queued = tasks();
  ASSERT_EQ(queued.size(), 4u);
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    EXPECT_TRUE(task_named(queued, name)) << name;
}

TEST_F(SyncTest, AFolderMountedBelowItselfEnds) {
  write("x.txt", 2);
  fs::create_directories(h.local("loop"));
  testing::BindMount mount(h.local(""), h.local("loop"));
  if (!mount.mounted()) GTEST_SKIP() << "no bind mounts here";
  auto r = sync(h.local("").string());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value.dump(),
            R"({"queuedCount":1,"skippedCount":0,"foldersNotEntered":[],"invalidNames":[]})");
  h.fx.f.server.with_drive(
      [&](DriveState& d) { EXPECT_EQ(d.count_named(target, "loop", true), 0u); });
}

}  // namespace
}  // namespace tessavon
