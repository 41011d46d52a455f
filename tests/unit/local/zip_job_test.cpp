// ZIP jobs from the command to the queued upload: the checks of the
// request, where the archive goes and under which name, the "zip:progress"
// events, cancellation, and what each failure leaves behind.
#include "local/zip_job.hpp"

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "local/zip_progress.hpp"
#include "store/db.hpp"
#include "support/zip_reader.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eventually;
using testing::read_zip;
using testing::zip_names;

// Tests drive ZIP jobs two ways: through the command table with `start`, whose events land in the
// engine's sink and are read back by `events_of`, or by calling `compress_and_enqueue_upload`
// directly with `services()`, whose events go to the fixture's `GateSink`. A `GateSink` can stop
// the job's thread at a chosen event, so a test can cancel the job or change files at a known
// point and then release it with `open`. Tests that run several direct jobs wait for the final
// event, then `wait_idle`, then swap in a fresh gate, so each job's events stay apart.
constexpr const char* kNameMessage =
    "Dữ liệu đầu vào không hợp lệ: Tên file nén .zip không hợp lệ (không được chứa ký tự đặc biệt "
    "như / \\ : * ? \" < > | hoặc kết thúc bằng dấu chấm).";

// A job's last event is any one whose status is not "compressing", which covers completed, failed
// and cancelled alike.
bool is_final(const json& e) {
  return e["status"] != "compressing";
}

// Records "zip:progress" events and, when asked, holds the emitting thread at
// the n-th one until the test lets it go.
class GateSink final : public EventSink {
 public:
  // `hold_at` counts events from 1, because `emit` compares it after the push. The default 0
  // therefore never matches and the sink never holds.
  explicit GateSink(std::size_t hold_at = 0) : hold_at_(hold_at) {}
  // Runs on the job's thread. The lock is released while waiting, so `wait_held`, `open` and
  // `events` can run from the test thread while the emitter is held.
  void emit(std::string_view event, std::string payload) override {
    if (event != kZipProgressEvent) return;
    std::unique_lock lock(mutex_);
    events_.push_back(json::parse(payload));
    // Holds exactly once, at the `hold_at`-th event. With 2, the first event passes and the second
    // blocks until `open` sets `open_`.
    if (events_.size() == hold_at_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    }
    // Wakes `wait_final` after every event, held or not, so the test sees a final status as soon
    // as it arrives.
    changed_.notify_all();
  }
  // Returns false if no hold happens within 20 seconds, for example when the job emits fewer
  // events than `hold_at`.
  bool wait_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // After 60 seconds this returns whatever came last, even a "compressing" event, or a null json
  // if nothing came. Callers then see the failure in their status checks.
  json wait_final() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60),
                      [&] { return !events_.empty() && is_final(events_.back()); });
    return events_.empty() ? json() : events_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> events_;
  std::size_t hold_at_;
  // Set by the emitter when it starts holding; `open_` is set by the test to release it. Neither
  // is ever reset.
  bool held_ = false;
  bool open_ = false;
};

// `downloads` is initialised from `h`, so `h` must stay declared above it. The constructor body
// then creates both folders before any test runs.
struct ZipJobTest : ::testing::Test {
  ZipJobTest() {
    fs::create_directories(h.local(""));
    fs::create_directories(downloads);
  }
  // Releases a held emitter even when a test ends early. Otherwise the job's thread would stay
  // blocked in `emit`.
  ~ZipJobTest() override { gate->open(); }

  void write(const std::string& relative, const std::string& bytes) {
    fs::create_directories(h.local(relative).parent_path());
    std::ofstream(h.local(relative), std::ios::binary) << bytes;
  }
  // The job's events from the engine's sink, once the last one is in.
  std::vector<json> events_of(const std::string& job) {
    // Each poll rebuilds the list from every payload the sink has, keeping only this job's events,
    // until the newest one is final.
    std::vector<json> out;
    EXPECT_TRUE(eventually([&] {
      out.clear();
      for (const auto& p : h.fx.sink->payloads(kZipProgressEvent)) {
        auto e = json::parse(p);
        if (e["jobId"] == job) out.push_back(e);
      }
      return !out.empty() && is_final(out.back());
    }));
    return out;
  }
  std::string start(json args) {
    auto r = h.call("compress_and_enqueue_upload", std::move(args));
    EXPECT_TRUE(r.ok) << r.value.dump();
    // Returns an empty id on failure, so later lookups by id find nothing rather than crashing.
    return r.ok ? r.value.get<std::string>() : std::string();
  }
  ZipJobServices services() {
    // Captures the current `gate`, so a test must assign its own gate before calling this for its
    // job's events to reach it.
    return {h.fx.engine, h.state->zip_jobs.get(), gate, h.fx.f.clock, h.state->data_dir, downloads};
  }
  // Temporary archives go under `temp_archives/<jobId>/<name>`; the tests check that this per-job
  // folder is removed while `temp_archives` itself stays.
  fs::path temp_archives() const { return h.state->data_dir / "temp_archives"; }

  testing::LocalHarness h;
  fs::path downloads = h.fx.files.path() / "Downloads";
  std::shared_ptr<GateSink> gate = std::make_shared<GateSink>();
};

TEST_F(ZipJobTest, AKeptArchiveIsWrittenReadableAndQueued) {
  write("F/x.txt", "0123456789");
  fs::create_directories(h.local("F/sub"));
  // Both the name and `localDir` carry surrounding spaces, which are trimmed. " photos " becomes
  // "photos.zip" in the given folder.
  const std::string id = start({{"paths", {h.local("F").string()}},
                                {"archiveName", " photos "},
                                {"compressionLevel", "max"},
                                {"keepLocalCopy", true},
                                {"localDir", " " + h.local("").string() + " "}});
  // The returned job id is a 36-character string.
  ASSERT_EQ(id.size(), 36u);
  const auto events = events_of(id);
  // The raw payloads are compared as strings, so these pieces fix the key order as well as the
  // values.
  const std::string head = R"({"jobId":")" + id + R"(","archiveName":"photos.zip","status":)";
  const std::string tail =
      R"(,"keepLocalCopy":true,"localDir":")" + h.local("").string() + R"(","skippedFiles":[]})";
  ASSERT_GE(events.size(), 3u);
  // The payloads as sent: keys in the record's order.
  std::vector<std::string> sent;
  // Reads the unparsed payloads a second time, matching on the id anywhere in the text, to compare
  // exact strings.
  for (const auto& p : h.fx.sink->payloads(kZipProgressEvent))
    if (p.find(id) != std::string::npos) sent.push_back(p);
  ASSERT_EQ(sent.size(), events.size());
  // The first event is sent before scanning, with every counter at zero and no current file.
  EXPECT_EQ(sent.front(),
            head +
                R"("compressing","processedBytes":0,"totalBytes":0,"currentFile":null,)"
                R"("filesDone":0,"totalFiles":0,"error":null)" +
                tail);
  // The second event already carries the totals from the scan: one file of 10 bytes.
  EXPECT_EQ(events[1]["totalBytes"], 10);
  EXPECT_EQ(events[1]["totalFiles"], 1);
  EXPECT_EQ(events[events.size() - 2]["currentFile"], "F/x.txt");
  EXPECT_EQ(sent.back(),
            head +
                R"("completed","processedBytes":10,"totalBytes":10,"currentFile":null,)"
                R"("filesDone":1,"totalFiles":1,"error":null)" +
                tail);

  const fs::path archive = h.local("photos.zip");
  auto entries = read_zip(archive);
  ASSERT_TRUE(entries);
  // Folders get entries with a trailing slash, including the empty `F/sub`. Entry paths start from
  // the selected folder's name.
  EXPECT_EQ(zip_names(*entries), (std::vector<std::string>{"F/", "F/sub/", "F/x.txt"}));
  EXPECT_EQ((*entries)[2].content, "0123456789");
  // These general-purpose flag bits give the deflate option chosen by "max".
  EXPECT_EQ((*entries)[2].flag & 0x6, 2u);  // level 9

  auto tasks = h.fx.engine->list_transfers();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].localPath, archive.string());
  EXPECT_EQ(tasks[0].fileName, "photos.zip");
  // No `driveParentId` was given, so the upload goes to "root".
  EXPECT_EQ(tasks[0].driveParentId, "root");
  EXPECT_EQ(tasks[0].mimeType, "application/zip");
  // The job leaves the registry once its upload is queued.
  EXPECT_FALSE(h.state->zip_jobs->contains(id));

  h.fx.engine->scheduler_pass();
  EXPECT_EQ(h.fx.wait_done(tasks[0].id).status, TransferStatus::Completed);
  EXPECT_TRUE(fs::exists(archive));  // the user's copy stays
}

TEST_F(ZipJobTest, ATemporaryArchiveGoesOnceItsUploadIsDone) {
  write("a.txt", "aaa");
  const std::string target =
      h.fx.f.server.with_drive([](testing::DriveState& d) { return d.add_folder("Up"); });
  const std::string id = start({{"paths", {h.local("a.txt").string()}},
                                {"archiveName", "x.Zip"},
                                {"compressionLevel", "store"},
                                {"keepLocalCopy", false},
                                {"localDir", nullptr},
                                {"driveParentId", target}});
  const auto last = events_of(id).back();
  EXPECT_EQ(last["status"], "completed");
  EXPECT_EQ(last["archiveName"], "x.Zip");
  EXPECT_EQ(last["localDir"], nullptr);
  // With `keepLocalCopy` false, the archive is built in the job's own temporary folder. "x.Zip"
  // keeps its suffix whatever its case.
  const fs::path archive = temp_archives() / id / "x.Zip";
  auto tasks = h.fx.engine->list_transfers();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].localPath, archive.string());
  EXPECT_EQ(tasks[0].driveParentId, target);
  // Method 0 means the entry was stored uncompressed, as "store" asks.
  EXPECT_EQ((*read_zip(archive))[0].method, 0);

  h.fx.engine->scheduler_pass();
  EXPECT_EQ(h.fx.wait_done(tasks[0].id).status, TransferStatus::Completed);
  EXPECT_FALSE(fs::exists(archive));
  // After the upload completes, both the temporary archive and its job folder are gone.
  EXPECT_FALSE(fs::exists(archive.parent_path()));
  EXPECT_TRUE(fs::is_directory(temp_archives()));
}

TEST_F(ZipJobTest, RequestsAreCheckedBeforeAnythingStarts) {
  const std::string p = h.local("a").string();
  struct Case {
    json args;
    std::string error;
  };
  const json base = {{"paths", {p}},
                     {"archiveName", "a"},
                     {"compressionLevel", "store"},
                     {"keepLocalCopy", false}};
  // Each case starts from a valid request and changes only the given keys.
  auto with = [&](json changes) {
    json a = base;
    a.update(changes);
    return a;
  };
  const std::vector<Case> cases = {
      {with({{"paths", json::array()}, {"archiveName", "bad/"}}),
       "Dữ liệu đầu vào không hợp lệ: Vui lòng chọn ít nhất 1 tệp hoặc thư mục để nén."},
      {with({{"archiveName", ""}}), kNameMessage},
      {with({{"archiveName", "   "}}), kNameMessage},
      {with({{"archiveName", "report."}}), kNameMessage},
      {with({{"archiveName", "a:b"}}), kNameMessage},
      {with({{"driveParentId", "trash"}}),
       "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: trash"},
      {with({{"driveParentId", "shared-with-me"}}),
       "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: shared-with-me"},
      {with({{"driveParentId", "shared-drives"}}),
       "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: shared-drives"},
      {with({{"driveParentId", ""}}),
       "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: "},
      {with({{"keepLocalCopy", "yes"}}),
       "invalid args `keepLocalCopy` for command `compress_and_enqueue_upload`: invalid type: "
       "string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = h.call("compress_and_enqueue_upload", c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.value, c.error) << c.args.dump();
  }
  // Refused requests emit no events and never create the temporary folder.
  EXPECT_EQ(h.fx.sink->count(kZipProgressEvent), 0u);
  EXPECT_FALSE(fs::exists(temp_archives()));
}

TEST_F(ZipJobTest, ArchiveNamesGetTheirSuffixOnce) {
  write("a", "a");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  x  ", "x.zip"}, {"x.Zip", "x.Zip"}, {"a.zip.bak", "a.zip.bak.zip"}, {"CON", "CON.zip"}};
  for (const auto& [typed, expected] : cases) {
    const std::string id = start({{"paths", {h.local("a").string()}},
                                  {"archiveName", typed},
                                  {"compressionLevel", "balanced"},
                                  {"keepLocalCopy", false}});
    const auto last = events_of(id).back();
    EXPECT_EQ(last["archiveName"], expected) << typed;
    EXPECT_TRUE(fs::exists(temp_archives() / id / expected)) << typed;
  }
}

TEST_F(ZipJobTest, KeptArchivesTakeTheNextFreeName) {
  write("a", "a");
  // These taken names force numbering, and the bare ".zip" tests a name that is only a suffix.
  for (const char* taken : {"a.zip", "a (1).zip", "a (2).zip", ".zip"})
    std::ofstream(downloads / taken) << "taken";
  // A dangling symlink still counts as taken, and it is never followed to create its target.
  fs::create_symlink(downloads / "nowhere", downloads / "b.zip");
  struct Case {
    std::string typed;
    std::optional<std::string> local_dir;
    std::string expected;
  };
  // Runs in order, so each case sees the archives made before it. "a" gets (3) after a, (1) and
  // (2); "a.zip" then gets (4). The blank localDir counts as none, so the archive goes to
  // downloads. ".zip" is taken, and the counter goes after the whole name, giving ".zip (1).zip".
  const std::vector<Case> cases = {{"a", std::nullopt, "a (3).zip"},
                                   {"a.zip", "   ", "a (4).zip"},
                                   {".zip", std::nullopt, ".zip (1).zip"},
                                   {"b", std::nullopt, "b (1).zip"}};
  for (const auto& c : cases) {
    auto id = compress_and_enqueue_upload(
        services(), {{h.local("a").string()}, c.typed, "store", true, c.local_dir, std::nullopt});
    ASSERT_TRUE(id) << id.error().message();
    const json last = gate->wait_final();
    EXPECT_EQ(last["status"], "completed") << c.typed;
    EXPECT_EQ(last["archiveName"], c.expected) << c.typed;
    // A kept archive with no or a blank `localDir` reports null here, even though it was written
    // to downloads.
    EXPECT_EQ(last["localDir"], nullptr) << c.typed;
    EXPECT_TRUE(read_zip(downloads / c.expected)) << c.typed;
    // Every event, including the first, already carries the final numbered name.
    for (const auto& e : gate->events()) EXPECT_EQ(e["archiveName"], c.expected);
    // Waits for the job to finish before replacing the gate, so the next job's events go to a
    // fresh sink.
    h.state->zip_jobs->wait_idle();
    gate = std::make_shared<GateSink>();
  }
  std::ifstream kept(downloads / "a.zip");
  // The numbered names leave the file that already held "a.zip" untouched.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "taken");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(downloads / "b.zip")));
  EXPECT_FALSE(fs::exists(downloads / "nowhere"));

  auto no_downloads = services();
  // A kept archive with neither `localDir` nor a downloads folder has nowhere to go and is
  // refused.
  no_downloads.downloads_dir.reset();
  auto refused = compress_and_enqueue_upload(
      no_downloads, {{h.local("a").string()}, "c", "store", true, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Dữ liệu đầu vào không hợp lệ: Không xác định được thư mục lưu file nén.");
  auto no_data = services();
  // A temporary archive needs the data folder. The message starts with this text and then adds
  // more.
  no_data.data_dir.clear();
  auto refused_temp = compress_and_enqueue_upload(
      no_data, {{h.local("a").string()}, "c", "store", false, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused_temp);
  EXPECT_TRUE(refused_temp.error().message().starts_with(
      "Dữ liệu đầu vào không hợp lệ: Không xác định được thư mục dữ liệu app: "));
}

TEST_F(ZipJobTest, CancelledWhileScanningLeavesNothing) {
  write("a", "a");
  // Holds at the first event, which is sent before anything is scanned.
  gate = std::make_shared<GateSink>(/*hold_at=*/1);  // the job's first event
  auto id = compress_and_enqueue_upload(
      services(), {{h.local("a").string()}, "c", "store", false, std::nullopt, std::nullopt});
  ASSERT_TRUE(id);
  ASSERT_TRUE(gate->wait_held());
  EXPECT_TRUE(h.state->zip_jobs->contains(*id));
  // The id is given with surrounding whitespace, which is trimmed before the lookup.
  cancel_zip_job(*h.state->zip_jobs, "  " + *id + "\t");
  gate->open();
  const json last = gate->wait_final();
  EXPECT_EQ(last["status"], "cancelled");
  for (const char* key : {"processedBytes", "totalBytes", "filesDone", "totalFiles"})
    EXPECT_EQ(last[key], 0) << key;
  EXPECT_EQ(last["error"], nullptr);
  // Only the held first event and the cancelled one are sent, so no scan report ever went out.
  EXPECT_EQ(gate->events().size(), 2u);
  h.state->zip_jobs->wait_idle();
  EXPECT_FALSE(fs::exists(temp_archives() / *id));
  EXPECT_TRUE(h.fx.engine->list_transfers().empty());
}

TEST_F(ZipJobTest, CancelledAfterTheFirstReportKeepsItsTotalsAndNoArchive) {
  write("F/a", "aaaa");
  write("F/b", "bb");
  // Holds at the second event, the first one sent after the scan has counted the files.
  gate = std::make_shared<GateSink>(/*hold_at=*/2);  // the builder's first report
  auto id = compress_and_enqueue_upload(
      services(), {{h.local("F").string()}, "c", "balanced", false, std::nullopt, std::nullopt});
  ASSERT_TRUE(id);
  ASSERT_TRUE(gate->wait_held());
  // Through the command table, as the interface cancels.
  auto r = h.call("cancel_zip_job", {{"jobId", *id}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  gate->open();
  const json last = gate->wait_final();
  EXPECT_EQ(last["status"], "cancelled");
  EXPECT_EQ(last["processedBytes"], 0);
  // The totals from the scan survive cancellation: 4 + 2 = 6 bytes over 2 files, with nothing
  // processed.
  EXPECT_EQ(last["totalBytes"], 6);
  EXPECT_EQ(last["filesDone"], 0);
  EXPECT_EQ(last["totalFiles"], 2);
  h.state->zip_jobs->wait_idle();
  EXPECT_FALSE(fs::exists(temp_archives() / *id));
  EXPECT_TRUE(fs::is_directory(temp_archives()));
  EXPECT_TRUE(h.fx.engine->list_transfers().empty());

  // Unknown and ended jobs: nothing happens.
  for (const std::string& other : {std::string("never-issued"), *id}) {
    auto again = h.call("cancel_zip_job", {{"jobId", other}});
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.value, nullptr);
  }
}

TEST_F(ZipJobTest, ABuildThatFindsNothingFailsAndRemovesItsJobFolder) {
  // The only path does not exist, so the build has nothing to archive.
  const std::string id = start({{"paths", {h.local("missing").string()}},
                                {"archiveName", "n"},
                                {"compressionLevel", "store"},
                                {"keepLocalCopy", false}});
  const auto last = events_of(id).back();
  EXPECT_EQ(last["status"], "failed");
  EXPECT_EQ(last["error"],
            "Dữ liệu đầu vào không hợp lệ: Không tìm thấy tệp hoặc thư mục hợp lệ để nén.");
  EXPECT_EQ(last["processedBytes"], 0);
  h.state->zip_jobs->wait_idle();
  EXPECT_FALSE(fs::exists(temp_archives() / id));
  // A failed build removes its own job folder but leaves the shared temporary folder.
  EXPECT_TRUE(fs::is_directory(temp_archives()));

  // A kept archive's taken name is given back.
  auto kept = compress_and_enqueue_upload(
      services(), {{h.local("missing").string()}, "k", "store", true, std::nullopt, std::nullopt});
  ASSERT_TRUE(kept);
  EXPECT_EQ(gate->wait_final()["status"], "failed");
  h.state->zip_jobs->wait_idle();
  EXPECT_FALSE(fs::exists(downloads / "k.zip"));
}

TEST_F(ZipJobTest, AnUploadThatCannotBeQueuedLeavesTheArchive) {
  write("a", "abc");
  {
    // The guard's scope ends at the closing brace, so the database is unlocked again before the
    // job starts.
    auto guard = lock_db(h.fx.f.db).value();
    ASSERT_TRUE(
        guard.exec("CREATE TRIGGER full BEFORE INSERT ON transfers BEGIN "
                   "SELECT RAISE(ABORT, 'disk is full'); END"));
  }
  const std::string id = start({{"paths", {h.local("a").string()}},
                                {"archiveName", "q"},
                                {"compressionLevel", "store"},
                                {"keepLocalCopy", false}});
  const auto last = events_of(id).back();
  EXPECT_EQ(last["status"], "failed");
  EXPECT_NE(last["error"].get<std::string>().find("disk is full"), std::string::npos);
  // The counters show a finished build: 3 of 3 bytes and 1 of 1 file. Only the enqueue step
  // failed.
  EXPECT_EQ(last["processedBytes"], 3);
  EXPECT_EQ(last["totalBytes"], 3);
  EXPECT_EQ(last["filesDone"], 1);
  EXPECT_EQ(last["totalFiles"], 1);
  // On this failure the temporary archive stays where it was built.
  EXPECT_TRUE(read_zip(temp_archives() / id / "q.zip"));
}

TEST_F(ZipJobTest, AKeptArchiveInsideTheZippedFolderIsNotReadIntoItself) {
  write("F/x.txt", "0123456789");
  const std::string id = start({{"paths", {h.local("F").string()}},
                                {"archiveName", "self"},
                                {"compressionLevel", "store"},
                                {"keepLocalCopy", true},
                                {"localDir", h.local("F").string()}});
  const auto last = events_of(id).back();
  ASSERT_EQ(last["status"], "completed") << last.dump();
  // The totals count only x.txt and its 10 bytes, so the growing self.zip is left out of both the
  // scan and the archive.
  EXPECT_EQ(last["totalFiles"], 1);
  EXPECT_EQ(last["totalBytes"], 10);
  auto entries = read_zip(h.local("F/self.zip"));
  ASSERT_TRUE(entries);
  EXPECT_EQ(zip_names(*entries), (std::vector<std::string>{"F/", "F/x.txt"}));
}

TEST_F(ZipJobTest, AFileRemovedMidJobIsSkippedAndNamedAndTheJobCompletes) {
  write("F/a", "aaaa");
  write("F/b", "bb");
  gate = std::make_shared<GateSink>(/*hold_at=*/2);  // the builder's first report
  auto id = compress_and_enqueue_upload(
      services(), {{h.local("F").string()}, "c", "store", false, std::nullopt, std::nullopt});
  ASSERT_TRUE(id);
  ASSERT_TRUE(gate->wait_held());
  // The file is deleted after the scan has counted it but before it is read.
  fs::remove(h.local("F/b"));
  gate->open();
  const json last = gate->wait_final();
  ASSERT_EQ(last["status"], "completed") << last.dump();
  EXPECT_EQ(last["error"], nullptr);
  EXPECT_EQ(last["skippedFiles"], json::array({"F/b"}));
  // The skipped file still counts toward `filesDone`, so both counters reach 2. Its path is listed
  // relative, as "F/b".
  EXPECT_EQ(last["filesDone"], 2);
  EXPECT_EQ(last["totalFiles"], 2);
  h.state->zip_jobs->wait_idle();
  auto entries = read_zip(temp_archives() / *id / "c.zip");
  ASSERT_TRUE(entries);
  EXPECT_EQ(zip_names(*entries), (std::vector<std::string>{"F/", "F/a"}));
  // A job with skipped files still queues its upload.
  EXPECT_EQ(h.fx.engine->list_transfers().size(), 1u);
}

// A temporary archive lives only as long as its upload may still run.
TEST_F(ZipJobTest, ATemporaryArchiveGoesWhenItsUploadIsCancelledRemovedOrFails) {
  enum class End { Cancel, Remove, Fail, CancelAll };
  for (End end : {End::Cancel, End::Remove, End::Fail, End::CancelAll}) {
    // The trace number tells which ending failed: 0 Cancel, 1 Remove, 2 Fail, 3 CancelAll.
    SCOPED_TRACE(static_cast<int>(end));
    write("a", "abc");
    const std::string id = start({{"paths", {h.local("a").string()}},
                                  {"archiveName", "t"},
                                  {"compressionLevel", "store"},
                                  {"keepLocalCopy", false}});
    ASSERT_EQ(events_of(id).back()["status"], "completed");
    const fs::path archive = temp_archives() / id / "t.zip";
    ASSERT_TRUE(fs::exists(archive));
    std::string task_id;
    // Finds the upload by its archive path, since the job id is not the transfer id.
    for (const auto& t : h.fx.engine->list_transfers())
      if (t.localPath == archive.string()) task_id = t.id;
    ASSERT_FALSE(task_id.empty());
    switch (end) {
      case End::Cancel:
        ASSERT_TRUE(h.call("cancel_transfer", {{"taskId", task_id}}).ok);
        break;
      case End::Remove:
        ASSERT_TRUE(h.call("remove_transfer", {{"taskId", task_id}}).ok);
        break;
      case End::CancelAll:
        ASSERT_TRUE(h.call("cancel_all").ok);
        break;
      case End::Fail: {
        // Drive refuses the upload for good.
        h.fx.f.server.script(
            "POST", "/upload/drive/v3/files",
            testing::Fault::respond(400, R"({"error":{"code":400,"message":"no"}})"));
        h.fx.engine->scheduler_pass();
        EXPECT_EQ(h.fx.wait_done(task_id).status, TransferStatus::Failed);
        // Clears the scripted fault so it cannot affect later uploads.
        h.fx.f.server.clear_faults();
        break;
      }
    }
    // Removal may happen after the command returns, so this polls. It expects only the job's
    // folder to go, not the shared one.
    EXPECT_TRUE(eventually([&] { return !fs::exists(temp_archives() / id); }));
    EXPECT_TRUE(fs::is_directory(temp_archives()));
  }
}

}  // namespace
}  // namespace tessavon
