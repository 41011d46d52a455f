// Downloads against a misbehaving server and hostile names: bodies cut off
// mid-way (any number of times), connections that stall, exports that never
// end or trickle in tiny pieces, absurd sizes, a target another download
// took while this one was cancelled, links and name clashes inside the
// target folder, and names too long for a partial file.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "engine/download/downloader.hpp"
#include "engine/download/drive_links.hpp"
#include "engine/download/enqueue_downloads.hpp"
#include "engine/file_names.hpp"
#include "store/transfer_rows.hpp"
#include "support/download_fixture.hpp"
#include "support/test_content.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace download_hardening_test {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::Fault;
using ::testing::HasSubstr;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * 1024;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string media_path(const std::string& id) {
  return "/drive/v3/files/" + id;
}

TransferTask enqueue(DownloadFixture& f, const std::string& id, const std::string& name,
                     std::uint64_t size, std::optional<std::string> md5,
                     const std::string& mime = "application/octet-stream") {
  auto tasks = enqueue_download_item(
      *f.engine, {DownloadItemInput{id, name, size, mime, false, md5}}, std::nullopt);
  EXPECT_TRUE(tasks.has_value()) << tasks.error().message();
  return tasks->at(0);
}

AppSettings with_streams(DownloadFixture& f, std::uint8_t streams) {
  AppSettings s = f.settings();
  s.downloadStreams = streams;
  return s;
}

void start(DownloadFixture& f, AppSettings settings, bool run_scheduler = true) {
  f.start_engine(std::move(settings), std::make_shared<DownloadWorker>(), run_scheduler);
}

// ---- Bodies that break off ----

TEST(DownloadHardeningTest, BodiesCutMidWayAnyNumberOfTimesStillArriveWhole) {
  DownloadFixture f;
  // Twelve MiB with four streams is fetched as several segments at once, so the cut-off must be
  // recovered within each segment independently.
  const std::uint64_t size = 12 * MiB;
  std::string content = testing::test_content(3, size);
  const std::string md5 = md5_hex(content);
  const std::string id = f.add_file("cut.bin", std::move(content));
  // Every answer, ranged or not, ends after 700 KiB with a dropped connection.
  f.media.cut_bodies(id, 700 * KiB);
  start(f, with_streams(f, 4));
  auto task = enqueue(f, id, "cut.bin", size, md5);
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(read_file(f.downloads.path() / "cut.bin"), testing::test_content(3, size));
  // Each cut body's bytes stayed: nothing was fetched twice.
  EXPECT_EQ(f.media.bytes_served(id), size);
  // Each answer brings at most 700 KiB, so 12 MiB needs at least 12,288 / 700 = 17 answers
  // (integer division); fewer would mean a body was not cut as scripted.
  EXPECT_GE(f.media.answers(id).size(), size / (700 * KiB));
}

TEST(DownloadHardeningTest, ThreeBrokenBodiesInARowWithoutDataFailTheTask) {
  DownloadFixture f;
  const std::string id = f.add_file("dry.bin", testing::test_content(0, 100 * KiB));
  // A cut at zero means every answer ends before its first body byte, so no request ever makes
  // progress.
  f.media.cut_bodies(id, 0);
  start(f, with_streams(f, 1));
  auto task = enqueue(f, id, "dry.bin", 100 * KiB, std::nullopt);
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, TransferStatus::Failed);
  // Each empty body counts towards kMaxEmptyBodies, and once the limit is reached no further
  // request is made, so the answer count equals the limit exactly.
  EXPECT_EQ(f.media.answers(id).size(), kMaxEmptyBodies);
  // A failed task leaves nothing at the final name.
  EXPECT_FALSE(fs::exists(f.downloads.path() / "dry.bin"));
}

// ---- Stalls ----

TEST(DownloadHardeningTest, AStalledMediaBodyTimesOutAndTheSegmentIsFetchedAgain) {
  DownloadFixture f;
  // A one-second stall window makes the stalled body time out well within the 30-second wait
  // below.
  f.client->transfer_stall_window = std::chrono::seconds(1);
  const std::uint64_t size = 3 * MiB;
  const std::string id = f.add_file("stall.bin", testing::test_content(5, size));
  // The first answer sends 200 KiB, then nothing, for as long as the server lives.
  f.drive.server.script("GET", media_path(id), Fault::stall_after(200 * KiB));
  start(f, with_streams(f, 1));
  auto task = enqueue(f, id, "stall.bin", size, std::nullopt);
  // The wait accepts either end state, so a failure is reported with its message instead of only
  // as a timeout; the 30-second bound catches a download that hangs on the stall.
  auto done = f.wait_for(
      task.id,
      [](TransferStatus s) {
        return s == TransferStatus::Completed || s == TransferStatus::Failed;
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(done) << "the stalled download never moved on; answers " << f.media.answers(id).size()
                    << " served " << f.media.bytes_served(id);
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(read_file(f.downloads.path() / "stall.bin"), testing::test_content(5, size));
  const auto answers = f.media.answers(id);
  // There must be at least two answers: the one that stalled and a retry.
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers[1].first, 200 * KiB);  // the rest only
}

// A server that answers every request with a few bytes and then stalls: each
// body ends by the stall limit, which counts as no progress whatever it
// brought, so the task fails after a bounded number of requests instead of
// running for days. What did arrive is on disk and shown as transferred.
TEST(DownloadHardeningTest, ADripThatStallsEveryBodyFailsAfterABoundedNumberOfRequests) {
  struct Case {
    const char* what;
    std::uint64_t bytes_per_answer;
  };
  // The cases are zero bytes, 1,000 bytes and 300 KiB per answer; each answer stalls after its
  // share, and the stall counts as an empty body whatever it brought.
  for (const Case& c :
       {Case{"nothing after the head", 0}, Case{"1,000 bytes", 1000}, Case{"300 KiB", 300 * KiB}}) {
    SCOPED_TRACE(c.what);
    DownloadFixture f;
    f.client->transfer_stall_window = std::chrono::seconds(1);
    const std::uint64_t size = 3 * MiB;
    const std::string id = f.add_file("drip.bin", testing::test_content(9, size));
    f.media.drip(id, c.bytes_per_answer);
    start(f, with_streams(f, 1));
    auto task = enqueue(f, id, "drip.bin", size, std::nullopt);
    auto done = f.wait_settled(task.id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, TransferStatus::Failed);
    const auto answers = f.media.answers(id);
    ASSERT_EQ(answers.size(), kMaxEmptyBodies);
    // Every one of the kMaxEmptyBodies answers delivered its full share before stalling, so the
    // total is their product; with 1,000 bytes per answer, the k-th answer brings bytes k*1,000 up
    // to (k+1)*1,000.
    const std::uint64_t arrived = kMaxEmptyBodies * c.bytes_per_answer;
    for (std::size_t i = 0; i < answers.size(); ++i)
      EXPECT_EQ(answers[i].first, i * c.bytes_per_answer);  // each asks only for the rest
    EXPECT_EQ(done->transferredBytes, arrived);
    // The last update before the failure already showed every byte written.
    std::uint64_t last_running = 0;
    // The scan keeps the last running figure for this task, which must already match the failed
    // task's transferred bytes.
    for (const auto& payload : f.sink->payloads("transfer:update")) {
      const auto j = nlohmann::json::parse(payload);
      if (j["id"] == task.id && j["status"] == "running")
        last_running = j["transferredBytes"].get<std::uint64_t>();
    }
    EXPECT_EQ(last_running, arrived);
    // Only the front of the partial file is compared, because the rest of its length may not have
    // been written.
    const auto part = read_file(partial_file_path((f.downloads.path() / "drip.bin").string()));
    EXPECT_EQ(part.substr(0, arrived), testing::test_content(9, size).substr(0, arrived));
  }
}

// A body that trickles in: its bytes are written and shown while it is still
// coming, not only once a whole write block has filled.
TEST(DownloadHardeningTest, ASlowBodyShowsItsBytesWhileItIsStillComing) {
  DownloadFixture f;
  const std::uint64_t size = 400 * KiB;
  const std::string id = f.add_file("slow.bin", testing::test_content(4, size));
  // Eight KiB every 20 ms spreads the 400 KiB body over 50 pieces, about one second.
  f.media.pace_media(id, 8 * KiB, std::chrono::milliseconds(20));
  start(f, with_streams(f, 1));
  auto task = enqueue(f, id, "slow.bin", size, std::nullopt);
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  std::vector<std::uint64_t> shown;
  for (const auto& payload : f.sink->payloads("transfer:update")) {
    const auto j = nlohmann::json::parse(payload);
    if (j["id"] == task.id && j["status"] == "running")
      shown.push_back(j["transferredBytes"].get<std::uint64_t>());
  }
  // About one second of body at one update per 180 ms at most.
  const auto midway = std::ranges::count_if(shown, [&](auto n) { return n > 0 && n < size; });
  EXPECT_GE(midway, 2) << "updates while the body came: " << shown.size();
  // The figures must be sorted, so shown progress never goes backwards.
  EXPECT_TRUE(std::ranges::is_sorted(shown));
}

// ---- Exports ----

TEST(DownloadHardeningTest, AnExportThatNeverEndsFailsAtItsCapAndLeavesNoPartialFile) {
  DownloadFixture f;
  // The content "x" is never served, because endless_export replaces the answer for this file.
  const std::string id = f.add_file("Endless", "x", "application/vnd.google-apps.document");
  f.media.endless_export(id);
  start(f, with_streams(f, 1));
  // An export is queued with size zero because its length is only known once it has arrived.
  auto task = enqueue(f, id, "Endless", 0, std::nullopt, "application/vnd.google-apps.document");
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, TransferStatus::Failed);
  EXPECT_THAT(done->errorMessage.value_or(""), HasSubstr("vượt quá giới hạn 64 MiB"));
  // The document mime type gives the target a .docx name; neither it nor its partial file may
  // survive the failure.
  const fs::path target = f.downloads.path() / "Endless.docx";
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(partial_file_path(target.string())));
  // The server may send past the cap while the client is still reading, so 16 MiB of slack is
  // allowed above kMaxExportBytes.
  EXPECT_LE(f.media.bytes_served(id), kMaxExportBytes + 16 * MiB);
}

TEST(DownloadHardeningTest, ExportProgressIsAnnouncedAtMostEvery180Milliseconds) {
  DownloadFixture f;
  const std::uint64_t size = 600 * KiB;
  const std::string id = f.add_file("Slow doc", testing::test_content(1, size),
                                    "application/vnd.google-apps.document");
  // 1 KiB pieces, 1 ms apart: 600 separate pieces over more than 0.6 s.
  f.media.pace_export(id, KiB, std::chrono::milliseconds(1));
  start(f, with_streams(f, 1));
  // The clock starts before enqueueing, so the elapsed time covers the whole export that the event
  // bound depends on.
  const auto started = std::chrono::steady_clock::now();
  auto task = enqueue(f, id, "Slow doc", 0, std::nullopt, "application/vnd.google-apps.document");
  auto done = f.wait_settled(task.id);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(done->transferredBytes, size);
  std::size_t running = 0;
  for (const auto& payload : f.sink->payloads(kTransferUpdateEvent)) {
    auto j = nlohmann::json::parse(payload);
    if (j["id"] == task.id && j["status"] == "running") ++running;
  }
  // The start, then one event per 180 ms at most.
  EXPECT_LE(running, static_cast<std::size_t>(elapsed.count() / 180 + 3))
      << "elapsed " << elapsed.count() << " ms";
}

// ---- Sizes ----

TEST(DownloadHardeningTest, AbsurdSizesAreRefusedAndPlansStayWithinTheSegmentCap) {
  const std::uint64_t absurd = 100'000'000'000'000ULL;  // 10^14 bytes
  // Doubled braces are fmt escapes for literal JSON braces, and only the size is substituted; the
  // parser refuses the item before any engine is involved.
  auto items = read_download_items(nlohmann::json::parse(fmt::format(
      R"([{{"fileId":"a","name":"a","size":{},"mimeType":"x","isFolder":false}}])", absurd)));
  ASSERT_FALSE(items);
  // The refusal names the 5 TiB limit.
  EXPECT_THAT(items.error(), HasSubstr("5 TiB"));

  // All three totals lie above 32 GiB, where segments must grow so their count stays within
  // kMaxSegments while still covering the whole file without gaps.
  for (std::uint64_t total :
       std::vector<std::uint64_t>{kMaxDriveFileBytes, 64 * 1024 * MiB, 33 * 1024 * MiB}) {
    const auto plan = plan_download_chunks(total, 16);
    EXPECT_LE(plan.size(), kMaxSegments) << total;
    EXPECT_TRUE(is_resumable_plan(plan, total)) << total;
  }
  // Below 32 GiB the usual lengths hold.
  EXPECT_EQ(plan_download_chunks(1024 * MiB, 8).front().end + 1, 32 * MiB);

  DownloadFixture f;
  // The scheduler stays off, because only the enqueue-time refusal and the stored-row start are
  // tested here.
  start(f, with_streams(f, 8), /*run_scheduler=*/false);
  // From a listing (or a lying lookup) the size reaches enqueueing directly.
  auto made =
      enqueue_download_item(*f.engine,
                            {DownloadItemInput{"abc123", "big.bin", absurd,
                                               "application/octet-stream", false, std::nullopt}},
                            std::nullopt);
  ASSERT_FALSE(made);
  // The refused item leaves no task behind.
  EXPECT_TRUE(f.engine->list_transfers().empty());

  // A stored row with such a size (an older database) fails at its start
  // without planning anything.
  TransferTask row;
  // The row is written to the store and handed to the engine directly, bypassing the size check in
  // enqueue_download_item.
  row.id = "00000000-0000-4000-8000-00000000abcd";
  row.direction = TransferDirection::Download;
  row.status = TransferStatus::Queued;
  row.fileName = "big.bin";
  row.localPath = (f.downloads.path() / "big.bin").string();
  row.driveFileId = "abc123";
  row.totalBytes = absurd;
  ASSERT_TRUE(upsert_transfer(f.drive.db, row));
  f.engine->add_task(row);
  // A single pass starts the row, and the size check at its start fails it.
  f.engine->scheduler_pass();
  auto done = f.wait_settled(row.id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, TransferStatus::Failed);
  EXPECT_THAT(done->errorMessage.value_or(""), HasSubstr("vượt quá giới hạn"));
  auto guard = lock_db(f.drive.db).value();
  // No chunk plan was stored for the failed row.
  EXPECT_TRUE(load_download_chunks(guard, row.id).value().empty());
}

// ---- Targets ----

TEST(DownloadHardeningTest, AResumedTaskWhoseTargetWasTakenMeanwhileMovesToAFreeName) {
  DownloadFixture f;
  const std::uint64_t size = 5 * MiB;
  const std::string a_id = f.add_file("report.bin", testing::test_content(11, size));
  const std::string b_id = f.add_file("report.bin", testing::test_content(22, size));
  AppSettings settings = with_streams(f, 4);
  settings.verifyDownloadMd5 = false;
  // With the scheduler off, A stays cancelled and B queued, so the renaming can be checked before
  // any byte moves.
  start(f, settings, /*run_scheduler=*/false);

  auto a = enqueue(f, a_id, "report.bin", size, std::nullopt);
  ASSERT_TRUE(f.engine->cancel_transfer(a.id));
  // A cancelled task holds no target: B takes the name.
  auto b = enqueue(f, b_id, "report.bin", size, std::nullopt);
  // A's cancel freed its target, so B gets the same path.
  EXPECT_EQ(b.localPath, a.localPath);
  // Resuming checks A's target again and finds it held by B, so A moves to the next free name,
  // "report (1).bin".
  ASSERT_TRUE(f.engine->resume_transfer(a.id));
  auto resumed = f.engine->find_task(a.id);
  std::string a_path;
  {
    // The task's fields are read under its own mutex because the engine may update them
    // concurrently.
    std::lock_guard lock(resumed->mutex);
    a_path = resumed->task.localPath;
    EXPECT_EQ(resumed->task.fileName, "report (1).bin");
  }
  EXPECT_EQ(a_path, (f.downloads.path() / "report (1).bin").string());

  // One pass starts both tasks, which then write to different files.
  f.engine->scheduler_pass();
  auto a_done = f.wait_settled(a.id);
  auto b_done = f.wait_settled(b.id);
  ASSERT_TRUE(a_done && b_done);
  ASSERT_EQ(a_done->status, TransferStatus::Completed) << a_done->errorMessage.value_or("");
  ASSERT_EQ(b_done->status, TransferStatus::Completed) << b_done->errorMessage.value_or("");
  EXPECT_EQ(read_file(a_path), testing::test_content(11, size));
  EXPECT_EQ(read_file(b.localPath), testing::test_content(22, size));
}

TEST(DownloadHardeningTest, ALinkPlantedInTheTargetFolderIsNotFollowed) {
  DownloadFixture f;
  testing::TempDir outside;
  // A directory symlink named Photos points outside the downloads folder, so a download that
  // followed it would write into `outside`.
  fs::create_directory_symlink(outside.path(), f.downloads.path() / "Photos");
  const std::string folder =
      f.drive.server.with_drive([](testing::DriveState& d) { return d.add_folder("Photos"); });
  f.drive.server.with_drive([&](testing::DriveState& d) {
    const std::string inner = d.add_folder("Inner", folder);
    d.add_file("a.jpg", folder, "aaa");
    d.add_file("b.jpg", inner, "bbb");
  });
  start(f, with_streams(f, 1));
  auto made = enqueue_download_item(
      *f.engine,
      {DownloadItemInput{folder, "Photos", 0, "application/vnd.google-apps.folder", true,
                         std::nullopt}},
      std::nullopt);
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_EQ(made->size(), 2u);
  for (const auto& task : *made) {
    // The folder lands in "Photos (1)" because the existing Photos entry is a link, which is not
    // followed.
    EXPECT_THAT(task.localPath, HasSubstr("/Photos (1)/")) << task.localPath;
    auto done = f.wait_settled(task.id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  }
  // Nothing was written through the link.
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(read_file(f.downloads.path() / "Photos (1)" / "Inner" / "b.jpg"), "bbb");
}

TEST(DownloadHardeningTest, AFileAndAFolderOfOneNameInADriveFolderBothArrive) {
  DownloadFixture f;
  const std::string box =
      f.drive.server.with_drive([](testing::DriveState& d) { return d.add_folder("Box"); });
  f.drive.server.with_drive([&](testing::DriveState& d) {
    // Box holds a file x and a folder x containing y, so the two names clash inside one local
    // folder.
    d.add_file("x", box, "file x");
    const std::string sub = d.add_folder("x", box);
    d.add_file("y", sub, "file y");
  });
  start(f, with_streams(f, 1));
  auto made = enqueue_download_item(
      *f.engine,
      {DownloadItemInput{box, "Box", 0, "application/vnd.google-apps.folder", true, std::nullopt}},
      std::nullopt);
  ASSERT_TRUE(made) << made.error().message();
  // There are two tasks, one for x and one for x/y; the folder itself is not a task.
  ASSERT_EQ(made->size(), 2u);
  std::vector<std::string> contents;
  for (const auto& task : *made) {
    auto done = f.wait_settled(task.id);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
    contents.push_back(read_file(task.localPath));
  }
  EXPECT_THAT(contents, ::testing::UnorderedElementsAre("file x", "file y"));
  // Whichever came second took " (1)".
  EXPECT_TRUE(fs::exists(f.downloads.path() / "Box" / "x (1)"));
}

TEST(DownloadHardeningTest, ANameTooLongForItsPartialFileIsShortened) {
  DownloadFixture f;
  std::string name;
  // The name is 100 × 3 = 300 bytes plus ".bin", 304 bytes in all, above 255 bytes even before the
  // partial suffix is added.
  for (int i = 0; i < 100; ++i) name += "\u1ec7";  // "ệ", 3 bytes
  name += ".bin";
  const std::string id = f.add_file(name, "long name");
  start(f, with_streams(f, 1));
  auto task = enqueue(f, id, name, 9, std::nullopt);
  // The shortened name must leave room for the partial suffix within 255 bytes and must keep its
  // ".bin" extension.
  EXPECT_LE(partial_file_name(task.fileName).size(), 255u);
  EXPECT_TRUE(task.fileName.ends_with(".bin"));
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(read_file(task.localPath), "long name");
}

// ---- Resource keys ----

TEST(DownloadHardeningTest, APastedLinksResourceKeyGoesWithEveryRequestForTheFile) {
  DownloadFixture f;
  const std::uint64_t size = 3 * MiB;
  const std::string media_id = f.add_file("shared.bin", testing::test_content(4, size));
  const std::string doc_id =
      f.add_file("Shared doc", "doc bytes", "application/vnd.google-apps.document");
  start(f, with_streams(f, 2));
  // Two links, each with its own resourcekey parameter, yield one media task and one export task.
  auto made = enqueue_download_from_links(
      *f.engine, *f.client,
      fmt::format("https://drive.google.com/file/d/{}/view?resourcekey=0-key_A "
                  "https://docs.google.com/document/d/{}/edit?resourcekey=0-key_B",
                  media_id, doc_id),
      std::nullopt);
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_EQ(made->size(), 2u);
  for (const auto& task : *made) {
    auto done = f.wait_settled(task.id);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  }
  // Kept with the task in its row, for a later run after a restart as well.
  EXPECT_EQ(load_download_side_columns(f.drive.db, made->at(0).id).value().resource_key, "0-key_A");
  std::size_t media = 0;
  std::size_t exports = 0;
  for (const auto& r : f.drive.server.requests()) {
    // Only alt=media requests are counted, so metadata lookups for the same path are ignored.
    if (r.path == media_path(media_id) && r.target.find("alt=media") != std::string::npos) {
      ++media;
      // The header pairs the file id with its own key, as "<id>/<key>".
      EXPECT_EQ(r.header("X-Goog-Drive-Resource-Keys"), media_id + "/0-key_A") << r.target;
    }
    if (r.path == media_path(doc_id) + "/export") {
      ++exports;
      EXPECT_EQ(r.header("X-Goog-Drive-Resource-Keys"), doc_id + "/0-key_B") << r.target;
    }
  }
  // With two streams the 3 MiB file is expected to be fetched in more than one request, and each
  // request must carry the key.
  EXPECT_GE(media, 2u);
  // The export is fetched in a single request.
  EXPECT_EQ(exports, 1u);
}

}  // namespace download_hardening_test
}  // namespace tessavon
