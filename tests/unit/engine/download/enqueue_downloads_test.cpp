// Download enqueueing against the in-memory Drive: the items reader, task
// records, folder expansion, names from Drive, and unique targets.
#include "engine/download/enqueue_downloads.hpp"

#include <filesystem>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "commands/download_commands.hpp"
#include "engine/download/downloader.hpp"
#include "store/transfer_rows.hpp"
#include "support/download_fixture.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::DriveState;
using ::testing::ElementsAre;
using testing::Fault;

constexpr const char* kDocMime = "application/vnd.google-apps.document";

// Builds a plain file entry. It is not a folder and has no MD5, and by default it is 10 bytes of a
// generic binary mime type.
DownloadItemInput file_item(std::string id, std::string name, std::uint64_t size = 10,
                            std::string mime = "application/octet-stream") {
  return DownloadItemInput{std::move(id),   std::move(name), size,
                           std::move(mime), false,           std::nullopt};
}

// Folder entries carry size 0, the folder mime type and the folder flag.
DownloadItemInput folder_item(std::string id, std::string name) {
  return DownloadItemInput{std::move(id), std::move(name), 0, std::string(kFolderMimeType),
                           true,          std::nullopt};
}

// Gives the queued names in task order, so ElementsAre checks both the naming and the order.
std::vector<std::string> file_names(const std::vector<TransferTask>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.fileName);
  return out;
}

// Builds a fresh engine for each test over the in-memory Drive, from the fixture's database, Drive
// client, upload worker and event sink.
class EnqueueDownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tasks stay queued: the download worker is a fake that nothing starts.
    settings = f.settings();
    ASSERT_TRUE(make_engine());
  }

  // Returns false instead of asserting, so callers can wrap it in ASSERT_TRUE. The settings are
  // copied into the deps here, so a test that changes them must reset the engine and call this
  // again.
  bool make_engine() {
    EngineDeps deps;
    deps.db = f.drive.db;
    deps.drive = f.client;
    deps.settings = settings;
    deps.upload_worker = f.uploads;
    deps.download_worker = std::make_shared<testing::FakeWorker>();
    deps.events = f.sink;
    deps.clock = system_clock();
    auto made = TransferEngine::create(std::move(deps));
    if (!made) return false;
    f.engine = *made;
    return true;
  }

  // Adds folders and files straight into the fake Drive's state and returns their new ids, to use
  // as parents or expected ids.
  std::string add_folder(const std::string& name, const std::string& parent = "root") {
    return f.drive.server.with_drive([&](DriveState& d) { return d.add_folder(name, parent); });
  }
  std::string add_file(const std::string& name, const std::string& parent,
                       const std::string& content = "bytes") {
    return f.drive.server.with_drive(
        [&](DriveState& d) { return d.add_file(name, parent, content); });
  }

  DownloadFixture f;
  AppSettings settings;
};

// read_download_items turns a JSON array into inputs. Unknown keys like "extra" are ignored and a
// null checksum becomes nullopt. A missing, negative or oversized size, or a top level that is not
// an array, is refused with a message naming the problem.
TEST(DownloadItemsReaderTest, ReadsRecordsAndRefusesWhatCannotBeStored) {
  auto items = read_download_items(nlohmann::json::parse(R"([
      {"fileId": "abc", "name": "a.txt", "size": 12, "mimeType": "text/plain", "isFolder": false,
       "md5Checksum": "00ff", "sha256Checksum": "e3b0", "extra": [1, 2]},
      {"fileId": "def", "name": "Docs", "size": 0, "mimeType": "x", "isFolder": true,
       "md5Checksum": null}])"));
  ASSERT_TRUE(items.has_value()) << items.error();
  EXPECT_THAT(*items, ElementsAre(DownloadItemInput{"abc", "a.txt", 12, "text/plain", false, "00ff",
                                                    std::nullopt, "e3b0"},
                                  DownloadItemInput{"def", "Docs", 0, "x", true, std::nullopt}));

  struct Case {
    const char* json;
    const char* error;
  };
  // The third case is 2^63, one past the largest signed 64-bit value: it fits in a u64 yet is
  // refused with an i64 error.
  const Case cases[] = {
      {R"([{"fileId": "a", "name": "n", "mimeType": "m", "isFolder": false}])",
       "missing field `size`"},
      {R"([{"fileId": "a", "name": "n", "size": -1, "mimeType": "m", "isFolder": false}])",
       "expected u64"},
      {R"([{"fileId": "a", "name": "n", "size": 9223372036854775808, "mimeType": "m",
            "isFolder": false}])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"fileId": "a"})", "expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = read_download_items(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_THAT(r.error(), ::testing::HasSubstr(c.error)) << c.json;
  }
  // Drive's largest file is accepted, one byte more is not.
  const auto item_of_size = [](std::uint64_t size) {
    return nlohmann::json::parse(fmt::format(
        R"([{{"fileId": "a", "name": "n", "size": {}, "mimeType": "m", "isFolder": false}}])",
        size));
  };
  // kMaxDriveFileBytes is an inclusive upper bound on size.
  EXPECT_TRUE(read_download_items(item_of_size(kMaxDriveFileBytes)).has_value());
  EXPECT_FALSE(read_download_items(item_of_size(kMaxDriveFileBytes + 1)).has_value());
}

TEST_F(EnqueueDownloadsTest, FilesBecomeQueuedTasksStoredAndAnnounced) {
  settings.enableHttp3 = true;
  settings.downloadStreams = 12;
  // Rebuilding the engine lets the changed HTTP/3 and stream-count settings reach the new tasks.
  f.engine.reset();
  ASSERT_TRUE(make_engine());

  auto doc = file_item("1docid", "Q3-plan", 0, kDocMime);
  auto plain = file_item("1binid", "a/b:c?.txt", 42);
  plain.md5Checksum = "abc123";
  const fs::path target = f.downloads.path() / "new" / "nested";
  // The target does not exist yet; the call creates it together with its missing parent.
  auto tasks = enqueue_download_item(*f.engine, {doc, plain}, target.string());
  ASSERT_TRUE(tasks.has_value()) << tasks.error().message();
  ASSERT_EQ(tasks->size(), 2u);
  EXPECT_TRUE(fs::is_directory(target));

  const TransferTask& t = (*tasks)[0];
  EXPECT_EQ(t.id.size(), 36u);
  EXPECT_EQ(t.direction, TransferDirection::Download);
  EXPECT_EQ(t.status, TransferStatus::Queued);
  EXPECT_EQ(t.fileName, "Q3-plan.docx");
  EXPECT_EQ(t.localPath, (target / "Q3-plan.docx").string());
  EXPECT_EQ(t.driveFileId, "1docid");
  // Downloads carry no Drive parent id.
  EXPECT_EQ(t.driveParentId, std::nullopt);
  EXPECT_EQ(t.mimeType, kDocMime);
  EXPECT_EQ(t.totalBytes, 0u);
  // Protocol and stream count come from the settings at enqueue time: enableHttp3 gives "H3/QUIC"
  // and downloadStreams 12 gives 12 active streams.
  EXPECT_EQ(t.protocol, "H3/QUIC");
  EXPECT_EQ(t.activeStreams, 12);
  // A fresh task has no chunk size and no segments yet, and equal creation and update times.
  EXPECT_EQ(t.chunkSizeBytes, 0u);
  EXPECT_EQ(t.createdAt, t.updatedAt);
  EXPECT_TRUE(t.segments.empty());

  const TransferTask& p = (*tasks)[1];
  // Each of '/', ':' and '?' becomes '_', so a Drive name cannot reach into a subfolder.
  EXPECT_EQ(p.fileName, "a_b_c_.txt");
  EXPECT_EQ(p.md5Checksum, "abc123");
  EXPECT_EQ(p.totalBytes, 42u);

  // Stored, in the map, announced once each.
  EXPECT_EQ(f.engine->list_transfers().size(), 2u);
  for (const auto& task : *tasks) EXPECT_EQ(f.sink->updates_for(task.id), 1u);
  // Reading the rows back from the database shows both tasks were persisted, not only held in the
  // engine's map.
  auto restored = restore_transfer_rows(f.drive.db);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->size(), 2u);
}

TEST_F(EnqueueDownloadsTest, EmptyListCreatesTheDownloadFolderAndAnswersAnEmptyArray) {
  settings.downloadDir = (f.downloads.path() / "default-dir").string();
  f.engine.reset();
  ASSERT_TRUE(make_engine());
  AppState state;
  state.engine = f.engine;
  // With no items and no target, the command still creates settings.downloadDir and answers an
  // empty list.
  auto answer = commands::enqueue_downloads(state, {}, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_TRUE(answer->empty());
  EXPECT_TRUE(fs::is_directory(f.downloads.path() / "default-dir"));
}

TEST_F(EnqueueDownloadsTest, FolderTreeIsMirroredAndNamesFromDriveStayInside) {
  const auto photos = add_folder("Photos-2024");
  add_file("a.jpg", photos);
  const auto sub = add_folder("../../escape", photos);
  add_file("a/b", sub);
  add_file("con.", sub);
  add_file("..", sub);
  add_file("b.jpg", photos);

  // With no target, the folder is mirrored under the downloads directory in a subfolder named
  // after it.
  auto tasks = enqueue_download_item(*f.engine, {folder_item(photos, "Photos-2024")}, std::nullopt);
  ASSERT_TRUE(tasks.has_value()) << tasks.error().message();
  // A subfolder's files appear at its place in the parent's listing, between a.jpg and b.jpg.
  // "con." loses its trailing dot and ".." becomes "_".
  EXPECT_THAT(file_names(*tasks), ElementsAre("a.jpg", "a_b", "con", "_", "b.jpg"));

  const fs::path root = f.downloads.path() / "Photos-2024";
  // The subfolder name keeps its dots but its slashes become '_', so it stays one level inside
  // root.
  const fs::path inner = root / ".._.._escape";
  EXPECT_TRUE(fs::is_directory(inner));
  EXPECT_EQ((*tasks)[0].localPath, (root / "a.jpg").string());
  EXPECT_EQ((*tasks)[1].localPath, (inner / "a_b").string());
  EXPECT_EQ((*tasks)[2].localPath, (inner / "con").string());
  EXPECT_EQ((*tasks)[3].localPath, (inner / "_").string());
  for (const auto& task : *tasks) {
    // Every target must lie below the downloads directory; a relative path starting with ".."
    // would mean it escaped.
    const auto rel = fs::path(task.localPath).lexically_relative(f.downloads.path());
    EXPECT_FALSE(rel.empty());
    EXPECT_NE(*rel.begin(), "..") << task.localPath;
  }
}

// The check of each download comes with it from the listing: Drive's
// SHA-256 where it gives one, kept beside the task's row.
TEST_F(EnqueueDownloadsTest, FilesOfAFolderKeepTheSha256DriveGaveForThem) {
  const auto folder = add_folder("Mixed");
  const auto with_sha = add_file("new.bin", folder, "new bytes");
  const auto old = add_file("old.bin", folder, "old bytes");
  // Marks old.bin so the listing gives no SHA-256 for it.
  f.drive.server.with_drive([&](DriveState& d) { d.find(old)->without_sha256 = true; });

  auto tasks = enqueue_download_item(*f.engine, {folder_item(folder, "Mixed")}, std::nullopt);
  ASSERT_TRUE(tasks.has_value()) << tasks.error().message();
  ASSERT_EQ(tasks->size(), 2u);
  for (const auto& task : *tasks) {
    SCOPED_TRACE(task.fileName);
    // The SHA-256 is kept in a side column of the task's row and is read back from the database.
    const auto stored = load_download_side_columns(f.drive.db, task.id).value().sha256;
    // The MD5 comes from the listing for both files, whether or not a SHA-256 was given.
    EXPECT_EQ(task.md5Checksum, md5_hex(task.fileName == "new.bin" ? "new bytes" : "old bytes"));
    if (task.driveFileId == with_sha)
      EXPECT_EQ(stored, sha256_hex("new bytes"));
    else
      EXPECT_EQ(stored, std::nullopt);
  }
}

TEST_F(EnqueueDownloadsTest, FolderGivenTwiceIsExpandedOnceAndDeepTreesStopAt64Levels) {
  const auto top = add_folder("Deep");
  std::string parent = top;
  // Builds a chain of 70 nested folders d1..d70 below Deep, each holding one file named fN.
  for (int depth = 1; depth <= 70; ++depth) {
    parent = add_folder("d" + std::to_string(depth), parent);
    add_file("f" + std::to_string(depth), parent);
  }
  add_file("top-file", top);

  f.drive.server.clear_requests();
  auto tasks = enqueue_download_item(
      *f.engine, {folder_item(top, "Deep"), folder_item(top, "Deep")}, std::nullopt);
  ASSERT_TRUE(tasks.has_value()) << tasks.error().message();
  // Files down to 64 levels below the selected folder; the folder at 65 is
  // created and stays empty.
  EXPECT_EQ(tasks->size(), 65u);
  // One listing is made for Deep and one for each of d1..d64. d65 is created but never listed, and
  // Deep is listed once though given twice.
  EXPECT_EQ(f.drive.server.requests_to("/drive/v3/files").size(), 65u);
  fs::path p = f.downloads.path() / "Deep";
  for (int depth = 1; depth <= 65; ++depth) p /= "d" + std::to_string(depth);
  EXPECT_TRUE(fs::is_directory(p));
  // Since d65 is never listed, neither its file f65 nor its child d66 appears.
  EXPECT_FALSE(fs::exists(p / "f65"));
  EXPECT_FALSE(fs::exists(p / "d66"));
}

TEST_F(EnqueueDownloadsTest, UnfinishedTasksNeverShareATarget) {
  const auto folder = add_folder("Same");
  add_file("report.pdf", folder);
  add_file("report.pdf", folder);
  add_file("report?.pdf", folder);  // cleaned to "report_.pdf"
  add_file("report_.pdf", folder);

  auto first = enqueue_download_item(*f.engine, {folder_item(folder, "Same")}, std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // A clash gets " (n)" before the extension, with n counting from 1 for each cleaned name. The
  // cleaned "report?.pdf" takes "report_.pdf", so the real "report_.pdf" after it gets "(1)".
  EXPECT_THAT(file_names(*first),
              ElementsAre("report.pdf", "report (1).pdf", "report_.pdf", "report_ (1).pdf"));

  // A later call sees the earlier, still queued tasks.
  auto again = enqueue_download_item(*f.engine, {file_item("1x", "report.pdf")},
                                     (f.downloads.path() / "Same").string());
  ASSERT_TRUE(again.has_value());
  // report.pdf and report (1).pdf are still queued, so the next free name is (2).
  EXPECT_EQ((*again)[0].fileName, "report (2).pdf");

  // A finished download no longer holds its target.
  auto live = f.engine->find_task((*first)[0].id);
  {
    // The task is shared with the engine, so its status is changed under the task's own mutex.
    std::lock_guard lock(live->mutex);
    live->task.status = TransferStatus::Completed;
  }
  auto third = enqueue_download_item(*f.engine, {file_item("1y", "report.pdf")},
                                     (f.downloads.path() / "Same").string());
  ASSERT_TRUE(third.has_value());
  // With the first task completed, the plain name is free again, although (1) and (2) are still
  // queued.
  EXPECT_EQ((*third)[0].fileName, "report.pdf");
}

TEST_F(EnqueueDownloadsTest, ConcurrentCallsNeverHandOutTheSameTarget) {
  constexpr int kPerThread = 25;
  auto enqueue_many = [&] {
    for (int i = 0; i < kPerThread; ++i)
      ASSERT_TRUE(enqueue_download_item(*f.engine, {file_item("1same", "same.bin")}, std::nullopt)
                      .has_value());
  };
  // Two threads each queue 25 copies of the same file at once. 50 distinct targets, running from
  // same.bin to same (49).bin, show that no two calls took one name.
  std::thread a(enqueue_many), b(enqueue_many);
  a.join();
  b.join();
  std::set<std::string> targets;
  for (const auto& t : f.engine->list_transfers()) targets.insert(t.localPath);
  EXPECT_EQ(targets.size(), 2u * kPerThread);
  EXPECT_TRUE(targets.contains((f.downloads.path() / "same.bin").string()));
  EXPECT_TRUE(targets.contains((f.downloads.path() / "same (49).bin").string()));
}

// Every folder is listed before anything is queued: the file given beside
// the folders and the folder listed fine are not queued either.
TEST_F(EnqueueDownloadsTest, AFolderThatCannotBeListedQueuesNothing) {
  const auto good = add_folder("Good");
  add_file("one", good);
  const auto bad = add_folder("Bad");
  // The first listing request answers after a delay and the second gets a 404, so one folder lists
  // and the other fails.
  f.drive.server.script("GET", "/drive/v3/files",
                        std::vector<Fault>{Fault::delayed({}), Fault::respond(404, "")});
  auto tasks = enqueue_download_item(
      *f.engine, {folder_item(good, "Good"), file_item("1z", "two"), folder_item(bad, "Bad")},
      std::nullopt);
  ASSERT_FALSE(tasks.has_value());
  EXPECT_TRUE(tasks.error().is(AppError::Kind::DriveApi));
  EXPECT_EQ(tasks.error().status(), 404);
  // The error text reports how many entries were listed before the failure: one, Good's file.
  EXPECT_THAT(tasks.error().text(), ::testing::HasSubstr("mới liệt kê được 1 mục"));
  EXPECT_TRUE(f.engine->list_transfers().empty());
  // No directory is made for Good either, since nothing is created until every listing has
  // succeeded.
  EXPECT_FALSE(fs::exists(f.downloads.path() / "Good"));
}

}  // namespace
}  // namespace tessavon
