// One-way folder sync through the command table against the local Drive
// test server: what is queued (new files, new revisions), skipped and
// refused, what is created, and where a sync stops.
#include "local/folder_sync.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stop_token>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "drive_api/drive_time.hpp"
#include "store/db.hpp"
#include "store/transfer_rows.hpp"
#include "support/temp_dir.hpp"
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
  EXPECT_EQ(
      first.value.dump(),
      R"({"queuedCount":2,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})");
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

  // Nothing changed: Drive holds both with the local modification times.
  h.fx.f.server.clear_requests();
  auto second = sync(h.local("").string());
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(
      second.value.dump(),
      R"({"queuedCount":0,"skippedCount":2,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})");
  EXPECT_EQ(folder_posts(), 0u);
  h.fx.f.server.with_drive([&](DriveState& d) { EXPECT_EQ(d.count_named(target, "a", true), 1u); });
  EXPECT_EQ(tasks().size(), 2u);
}

TEST_F(SyncTest, EmptyFoldersAndTheRootTarget) {
  fs::create_directories(h.local("empty"));
  auto r = sync(h.local("empty").string(), "root");
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(
      r.value.dump(),
      R"({"queuedCount":0,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})");
  EXPECT_TRUE(tasks().empty());
}

std::int64_t modified_ms(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// What Drive holds under the local file's name, against a local "c.txt" of
// 10 bytes 'x'.
enum class Remote {
  Nothing,
  SameTime,
  SameBytesOtherTime,
  OtherBytesSameSize,
  OtherSize,
  Two,
  GoogleDoc,
  Shortcut,
  DocAndShortcut,
  DocBesideChangedFile,
};

struct DecisionCase {
  const char* what;
  Remote remote;
  const char* answer;
  bool revision;  // queued as a new revision of the Drive file
};

TEST_F(SyncTest, ContentDecidesWhatIsUploaded) {
  const std::vector<DecisionCase> cases = {
      {"nothing of that name", Remote::Nothing,
       R"({"queuedCount":1,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})",
       false},
      {"same size and time", Remote::SameTime,
       R"({"queuedCount":0,"skippedCount":1,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})",
       false},
      {"same bytes, other time", Remote::SameBytesOtherTime,
       R"({"queuedCount":0,"skippedCount":1,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})",
       false},
      {"same size, other bytes", Remote::OtherBytesSameSize,
       R"({"queuedCount":1,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})",
       true},
      {"other size", Remote::OtherSize,
       R"({"queuedCount":1,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})",
       true},
      {"two files of the name", Remote::Two,
       R"({"queuedCount":0,"skippedCount":0,"refusedFiles":[{"path":"sub/c.txt","reason":"severalOnDrive"}],"foldersNotEntered":[],"invalidNames":[]})",
       false},
      {"a Google Docs file of the name", Remote::GoogleDoc,
       R"({"queuedCount":0,"skippedCount":0,"refusedFiles":[{"path":"sub/c.txt","reason":"googleFile"}],"foldersNotEntered":[],"invalidNames":[]})",
       false},
      {"a shortcut of the name", Remote::Shortcut,
       R"({"queuedCount":0,"skippedCount":0,"refusedFiles":[{"path":"sub/c.txt","reason":"shortcut"}],"foldersNotEntered":[],"invalidNames":[]})",
       false},
      {"a Docs file and a shortcut of the name", Remote::DocAndShortcut,
       R"({"queuedCount":0,"skippedCount":0,"refusedFiles":[{"path":"sub/c.txt","reason":"googleFile"}],"foldersNotEntered":[],"invalidNames":[]})",
       false},
      {"a Docs file beside a changed file of the name", Remote::DocBesideChangedFile,
       R"({"queuedCount":1,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LocalHarness fresh;
    fs::create_directories(fresh.local("sub"));
    std::ofstream(fresh.local("sub/c.txt"), std::ios::binary) << std::string(10, 'x');
    const std::string time = drive_time_text(modified_ms(fresh.local("sub/c.txt")));
    std::string remote_id, sub;
    fresh.fx.f.server.with_drive([&](DriveState& d) {
      sub = d.add_folder("sub", "root");
      auto add = [&](std::string content, std::string modified,
                     std::string mime = "application/octet-stream") {
        testing::DriveItem item;
        item.name = "c.txt";
        item.parents = {sub};
        item.content = std::move(content);
        item.modified_time = std::move(modified);
        item.mime_type = std::move(mime);
        return d.add(std::move(item)).id;
      };
      const std::string doc = "application/vnd.google-apps.document";
      const std::string shortcut = "application/vnd.google-apps.shortcut";
      switch (c.remote) {
        case Remote::Nothing:
          break;
        case Remote::SameTime:  // other bytes, even: size and time are trusted
          remote_id = add(std::string(10, 'y'), time);
          break;
        case Remote::SameBytesOtherTime:
          remote_id = add(std::string(10, 'x'), "2020-01-01T00:00:00.000Z");
          break;
        case Remote::OtherBytesSameSize:
          remote_id = add(std::string(10, 'y'), "2020-01-01T00:00:00.000Z");
          break;
        case Remote::OtherSize:
          remote_id = add(std::string(12, 'x'), time);
          break;
        case Remote::Two:
          add(std::string(10, 'x'), time);
          add(std::string(10, 'x'), time);
          break;
        case Remote::GoogleDoc:
          add("", time, doc);
          break;
        case Remote::Shortcut:
          add("", time, shortcut);
          break;
        case Remote::DocAndShortcut:
          add("", time, shortcut);
          add("", time, doc);
          break;
        case Remote::DocBesideChangedFile:
          add("", time, doc);
          remote_id = add(std::string(12, 'x'), time);
          break;
      }
    });
    auto r = fresh.call("sync_local_folder_to_drive",
                        {{"localDir", fresh.local("").string()}, {"driveParentId", "root"}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value.dump(), c.answer);
    auto queued = fresh.fx.engine->list_transfers();
    if (queued.empty()) continue;
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].driveParentId, sub);
    auto ids = load_upload_ids(fresh.fx.f.db, queued[0].id);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->update_file_id,
              c.revision ? std::optional<std::string>(remote_id) : std::nullopt);
  }
}

TEST_F(SyncTest, AChangedFileBecomesANewRevisionOfTheSameDriveFile) {
  for (const std::size_t size : {std::size_t{12}, std::size_t{6 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    testing::LocalHarness fresh;  // 12 bytes go in one request, 6 MiB through a session
    fs::create_directories(fresh.local(""));
    std::string id;
    fresh.fx.f.server.with_drive([&](DriveState& d) {
      id = d.add_file("n.txt", "root", std::string(10, 'n'));
      d.add_permission(*d.find(id), "user", "writer", "colleague@example.com");
    });
    std::ofstream(fresh.local("n.txt"), std::ios::binary) << std::string(size, 'm');
    auto r = fresh.call("sync_local_folder_to_drive",
                        {{"localDir", fresh.local("").string()}, {"driveParentId", "root"}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(
        r.value.dump(),
        R"({"queuedCount":1,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})");
    fresh.fx.engine->scheduler_pass();
    TransferTask done = fresh.fx.wait_done(fresh.fx.engine->list_transfers()[0].id);
    ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
    EXPECT_EQ(done.driveFileId, id);
    fresh.fx.f.server.with_drive([&](DriveState& d) {
      EXPECT_EQ(d.count_named("root", "n.txt", false), 1u);
      const auto* item = d.find(id);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->content, std::string(size, 'm'));
      EXPECT_EQ(item->revisions, 2);
      EXPECT_EQ(item->parents, std::vector<std::string>{d.root_id()});
      EXPECT_EQ(item->permissions.size(), 2u);
      EXPECT_EQ(item->modified_time, drive_time_text(modified_ms(fresh.local("n.txt"))));
    });
    EXPECT_EQ(fresh.fx.uploads.revision_requests(), 1u);
    // Nothing was created: no POST reached the upload endpoint.
    for (const auto& req : fresh.fx.f.server.requests_to("/upload/drive/v3/files"))
      EXPECT_NE(req.method, "POST");
    // Drive now holds the local time: the next sync is satisfied without a transfer.
    auto again = fresh.call("sync_local_folder_to_drive",
                            {{"localDir", fresh.local("").string()}, {"driveParentId", "root"}});
    EXPECT_EQ(
        again.value.dump(),
        R"({"queuedCount":0,"skippedCount":1,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})");
  }
}

TEST_F(SyncTest, TheDriveFolderIsReadWholePastTenThousandItems) {
  h.fx.f.server.with_drive([&](DriveState& d) {
    for (int i = 0; i < 10'050; ++i) d.add_file(fmt::format("f{:05}.txt", i), target, "x");
  });
  write("f10049.txt", 1);  // the last one listed, with the same byte
  auto r = sync(h.local("").string());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(
      r.value.dump(),
      R"({"queuedCount":0,"skippedCount":1,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})");
  EXPECT_TRUE(tasks().empty());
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
  EXPECT_EQ(
      r.value.dump(),
      R"({"queuedCount":1,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})");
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

// Drive names that look like paths ("sub/x.txt", "..") are never matched
// with a local file of another folder: the local sub/x.txt goes into Drive's
// real folder sub, as a new file.
TEST_F(SyncTest, ADriveNameThatLooksLikeAPathIsNeverTakenForALocalFile) {
  std::string sub;
  const std::string theirs = h.fx.f.server.with_drive([&](DriveState& d) {
    sub = d.add_folder("sub", target);
    d.add_file("x.txt", d.add_folder("..", target), "xxx");
    return d.add_file("sub/x.txt", target, "xxx");
  });
  write("sub/x.txt", 3);
  auto r = sync(h.local("").string());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["queuedCount"], 1);
  const auto queued = tasks();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].driveParentId, sub);
  auto ids = load_upload_ids(h.fx.f.db, queued[0].id);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->update_file_id, std::nullopt) << "a new file, not a revision of the colleague's";
  h.fx.f.server.with_drive([&](DriveState& d) { EXPECT_EQ(d.find(theirs)->content, "xxx"); });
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
  EXPECT_EQ(r.value["refusedFiles"], nlohmann::ordered_json::array());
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
  EXPECT_EQ(
      r.value.dump(),
      R"({"queuedCount":1,"skippedCount":0,"refusedFiles":[],"foldersNotEntered":[],"invalidNames":[]})");
  h.fx.f.server.with_drive(
      [&](DriveState& d) { EXPECT_EQ(d.count_named(target, "loop", true), 0u); });
}

// Whether a local file holds Drive's bytes is read by hashing it; a caller
// that stops (a run or a preview whose client went) ends the hash of a large
// file at once instead of reading it to its end.
TEST(SameContentTest, TheHashEndsWhenItsCallerStops) {
  testing::TempDir dir;
  const std::string bytes(3 * 1024 * 1024, 'k');
  const fs::path path = dir.path() / "large.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  auto entries = read_sync_dir(dir.path());
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  const SyncDirEntry& entry = entries->front();
  const std::string md5 = md5_hex(bytes);

  auto same = same_content_as_drive(entry, bytes.size(), std::nullopt, md5, {});
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_TRUE(*same);
  auto other = same_content_as_drive(entry, bytes.size(), std::nullopt, md5_hex("other"), {});
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);

  std::stop_source stop;
  stop.request_stop();
  auto stopped = same_content_as_drive(entry, bytes.size(), std::nullopt, md5, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(AppError::Kind::Cancelled)) << stopped.error().message();
  // What a stop does not touch needs no hash: sizes apart, or the same time.
  auto smaller =
      same_content_as_drive(entry, bytes.size() - 1, std::nullopt, md5, stop.get_token());
  ASSERT_TRUE(smaller);
  EXPECT_FALSE(*smaller);
}

}  // namespace
}  // namespace tessavon
