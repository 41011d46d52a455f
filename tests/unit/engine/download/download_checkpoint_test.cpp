// Checkpoints of a download: rows that follow the bytes while a body is still
// arriving (what a killed process leaves), a sync to disk once a second
// whose coverage is recorded, and a restart after a power cut that believes
// a row only up to what reached the disk.
#include "engine/download/download_checkpoint.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/boot_id.hpp"
#include "base/digest.hpp"
#include "engine/download/downloader.hpp"
#include "engine/download/enqueue_downloads.hpp"
#include "store/statement.hpp"
#include "store/transfer_rows.hpp"
#include "support/download_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_content.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::Fault;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// How many bytes from the start of `part` are those of `content`: the part
// file holds zeros past what was written.
std::uint64_t matching_prefix(const std::string& part, const std::string& content) {
  const auto [at, _] = std::mismatch(part.begin(), part.end(), content.begin(), content.end());
  return static_cast<std::uint64_t>(at - part.begin());
}

std::vector<std::int64_t> synced_bytes(const Db& db, const std::string& task_id) {
  auto guard = lock_db(db).value();
  auto stmt = Statement::prepare(guard.handle(),
                                 "SELECT synced_bytes FROM download_chunks WHERE task_id = ?1 "
                                 "ORDER BY chunk_index")
                  .value();
  EXPECT_TRUE(stmt.bind_all(task_id));
  std::vector<std::int64_t> out;
  while (stmt.step().value()) out.push_back(stmt.column_int64(0).value());
  return out;
}

std::vector<TransferSegment> stored_segments(const Db& db, const std::string& task_id) {
  auto guard = lock_db(db).value();
  return load_download_chunks(guard, task_id).value();
}

TransferTask download_row(const std::string& id) {
  TransferTask t;
  t.id = id;
  t.direction = TransferDirection::Download;
  t.status = TransferStatus::Running;
  t.fileName = "f.bin";
  t.localPath = "/nowhere/f.bin";
  t.totalBytes = 30;
  t.protocol = "H2";
  t.chunkSizeBytes = 16777216;
  return t;
}

// Enqueues `content` (Drive file `file_id`) as one download whose body the
// server holds after `held_at` bytes.
TransferTask enqueue_held_download(DownloadFixture& f, const std::string& file_id,
                                   const std::string& name, const std::string& content,
                                   std::uint64_t held_at) {
  f.drive.server.script("GET", "/drive/v3/files/" + file_id, Fault::stall_after(held_at));
  return enqueue_download_item(
             *f.engine,
             {DownloadItemInput{file_id, name, content.size(), "application/octet-stream", false,
                                md5_hex(content)}},
             std::nullopt)
      .value()
      .at(0);
}

// Starts the engine again with the server no longer holding the body,
// resumes the task, and expects it complete and byte-exact after one request
// from `first_asked` to the end.
void resume_and_expect_one_request_from(DownloadFixture& f, const AppSettings& settings,
                                        const TransferTask& task, const std::string& file_id,
                                        const std::string& content, std::uint64_t first_asked) {
  f.drive.server.clear_faults();
  f.media.reset_counters();
  f.start_engine(settings, std::make_shared<DownloadWorker>());
  ASSERT_TRUE(f.engine->resume_transfer(task.id).has_value());
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(read_file(task.localPath), content);
  const auto answers = f.media.answers(file_id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, first_asked);
  EXPECT_EQ(f.media.bytes_served(file_id), content.size() - first_asked);
}

TEST(DownloadCheckpointerTest, SyncsOnceASecondAndRecordsWhatTheSyncCovered) {
  testing::TempDir dir;
  Db db = open_db(dir.path()).value();
  ASSERT_TRUE(upsert_transfer(db, download_row("t")));
  const std::vector<TransferSegment> plan = {
      {0, 0, 9, 0, false}, {1, 10, 19, 0, false}, {2, 20, 29, 0, false}};
  ASSERT_TRUE(save_download_chunks(db, "t", plan));
  auto file = PartialFile::open(dir.path() / "f.bin.tessavon.part", false).value();
  ASSERT_TRUE(file->set_length(30));
  auto clock = std::make_shared<testing::FakeClock>();
  std::stop_source stop;
  DownloadShared shared(plan, file, stop.get_token(), clock->now(), false);
  {
    std::lock_guard lock(shared.segments_mutex);
    shared.segments[0].downloaded = 10;
    shared.segments[2].downloaded = 4;
  }

  DownloadCheckpointer checkpointer(shared, db, "t", clock);
  ASSERT_TRUE(clock->wait_for_blocked(1));
  EXPECT_EQ(synced_bytes(db, "t"), (std::vector<std::int64_t>{0, 0, 0}));
  clock->advance(kDiskSyncInterval);
  EXPECT_TRUE(testing::eventually([&] {
    return synced_bytes(db, "t") == std::vector<std::int64_t>{10, 0, 4};
  }));

  // The next second records what the streams wrote since.
  ASSERT_TRUE(clock->wait_for_blocked(1));
  {
    std::lock_guard lock(shared.segments_mutex);
    shared.segments[1].downloaded = 7;
  }
  clock->advance(kDiskSyncInterval);
  EXPECT_TRUE(testing::eventually([&] {
    return synced_bytes(db, "t") == std::vector<std::int64_t>{10, 7, 4};
  }));
}

// A stream saves its row after every block, while its body still arrives:
// a process killed now resumes from here, not from the segment's start.
TEST(DownloadCheckpointTest, RowsFollowTheBytesWhileABodyIsStillArriving) {
  constexpr std::uint64_t kSize = 12 * MiB;
  DownloadFixture f;
  const std::string content = testing::test_content(3, kSize);
  const std::string id = f.add_file("held.bin", content);
  AppSettings settings = f.settings();
  settings.downloadStreams = 1;
  f.start_engine(settings, std::make_shared<DownloadWorker>());
  const TransferTask held = enqueue_held_download(f, id, "held.bin", content, 5 * MiB + 300 * KiB);

  // The body is held after 5 MiB + 300 KiB. The stream writes a block when
  // it is full or when a slow body has waited, so less than one block is
  // still unwritten, and the row claims the rest although the body has not
  // ended.
  ASSERT_TRUE(testing::eventually([&] {
    const auto rows = stored_segments(f.drive.db, held.id);
    return rows.size() == 1 && rows[0].downloaded > 4 * MiB + 300 * KiB;
  }));
  const auto row = stored_segments(f.drive.db, held.id).at(0);
  EXPECT_LE(row.downloaded, 5 * MiB + 300 * KiB);
  EXPECT_FALSE(row.completed);
  const std::string part = read_file(partial_file_path(held.localPath));
  EXPECT_EQ(part.substr(0, row.downloaded), content.substr(0, row.downloaded));
}

// Without its checkpoints (the benchmark's comparison) a stream saves its
// row only when a body ends: here a pause ends it.
TEST(DownloadCheckpointTest, WithoutCheckpointsARowWaitsForItsBodyToEnd) {
  constexpr std::uint64_t kSize = 12 * MiB;
  constexpr std::uint64_t kHeldAt = 5 * MiB + 300 * KiB;
  DownloadFixture f;
  const std::string content = testing::test_content(4, kSize);
  const std::string id = f.add_file("plain.bin", content);
  AppSettings settings = f.settings();
  settings.downloadStreams = 1;
  f.start_engine(settings, std::make_shared<DownloadWorker>(DownloadOptions{false}));
  const TransferTask task = enqueue_held_download(f, id, "plain.bin", content, kHeldAt);

  // Less than one block of the held body is still unwritten (a slow body is
  // written before its block fills, so the blocks need not start at MiB
  // marks): with checkpoints the row would claim the bytes before it by now.
  std::uint64_t on_disk = 0;
  ASSERT_TRUE(testing::eventually([&] {
    on_disk = matching_prefix(read_file(partial_file_path(task.localPath)), content);
    return on_disk > kHeldAt - kWriteBlockBytes;
  }));
  EXPECT_EQ(stored_segments(f.drive.db, task.id).at(0).downloaded, 0u);

  // The pause ends the body: what it had brought is written and its row saved.
  ASSERT_TRUE(f.engine->pause_transfer(task.id).has_value());
  ASSERT_TRUE(testing::eventually(
      [&] { return stored_segments(f.drive.db, task.id).at(0).downloaded >= on_disk; }));
  const auto row = stored_segments(f.drive.db, task.id).at(0);
  EXPECT_LE(row.downloaded, kHeldAt);
  const std::string part = read_file(partial_file_path(task.localPath));
  EXPECT_EQ(part.substr(0, row.downloaded), content.substr(0, row.downloaded));
}

// After a power cut the page cache is gone: what the rows claimed past the
// last sync may be zeros on disk. A row from an earlier boot is believed
// only up to its synced bytes, and the rest is fetched again.
TEST(DownloadCheckpointTest, AfterARebootOnlyTheSyncedBytesAreBelieved) {
  constexpr std::uint64_t kSize = 9 * MiB;
  constexpr std::uint64_t kSynced = 2 * MiB + 17;
  DownloadFixture f;
  const std::string content = testing::test_content(5, kSize);
  const std::string id = f.add_file("cut.bin", content);
  AppSettings settings = f.settings();
  settings.downloadStreams = 1;
  f.start_engine(settings, std::make_shared<DownloadWorker>());
  const TransferTask task = enqueue_held_download(f, id, "cut.bin", content, 6 * MiB);
  ASSERT_TRUE(testing::eventually([&] {
    const auto rows = stored_segments(f.drive.db, task.id);
    return !rows.empty() && rows[0].downloaded > 5 * MiB;
  }));
  f.drop_engine();
  const std::uint64_t claimed = stored_segments(f.drive.db, task.id).at(0).downloaded;

  // The machine went down: the row claims more than 5 MiB from the old boot,
  // only kSynced reached the disk, and the file holds zeros after it.
  {
    auto guard = lock_db(f.drive.db).value();
    ASSERT_TRUE(execute_sql(guard.handle(),
                            "UPDATE download_chunks SET boot_id = 'an earlier boot', "
                            "synced_bytes = ?1 WHERE task_id = ?2",
                            static_cast<std::int64_t>(kSynced), task.id));
  }
  ASSERT_NE(current_boot_id(), std::optional<std::string>("an earlier boot"));
  {
    std::fstream part(partial_file_path(task.localPath),
                      std::ios::in | std::ios::out | std::ios::binary);
    part.seekp(static_cast<std::streamoff>(kSynced));
    const std::string zeros(claimed - kSynced, '\0');
    part.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }

  resume_and_expect_one_request_from(f, settings, task, id, content, kSynced);
}

// A file of one segment has no sync of its own before the end: a killed
// process resumes it from its row, and after a reboot, with nothing synced,
// it is fetched again from its first byte.
TEST(DownloadCheckpointTest, AOneSegmentFileResumesFromItsRowOnlyInTheSameBoot) {
  constexpr std::uint64_t kSize = kMinSegmentBytes - 5;
  constexpr std::uint64_t kHeldAt = MiB + 300 * KiB;
  for (const bool rebooted : {false, true}) {
    SCOPED_TRACE(rebooted ? "after a reboot" : "after a kill");
    DownloadFixture f;
    const std::string content = testing::test_content(6, kSize);
    const std::string id = f.add_file("small.bin", content);
    AppSettings settings = f.settings();
    f.start_engine(settings, std::make_shared<DownloadWorker>());
    const TransferTask task = enqueue_held_download(f, id, "small.bin", content, kHeldAt);
    // Less than one block of the held body is still unwritten.
    ASSERT_TRUE(testing::eventually([&] {
      const auto rows = stored_segments(f.drive.db, task.id);
      return rows.size() == 1 && rows[0].downloaded > kHeldAt - kWriteBlockBytes;
    }));
    f.drop_engine();
    const auto row = stored_segments(f.drive.db, task.id).at(0);
    ASSERT_GT(row.downloaded, kHeldAt - kWriteBlockBytes);
    ASSERT_LE(row.downloaded, kHeldAt);
    EXPECT_EQ(synced_bytes(f.drive.db, task.id), (std::vector<std::int64_t>{0}));
    const std::uint64_t first_asked = rebooted ? 0 : row.downloaded;
    if (rebooted) {
      auto guard = lock_db(f.drive.db).value();
      ASSERT_TRUE(execute_sql(guard.handle(),
                              "UPDATE download_chunks SET boot_id = 'an earlier boot' "
                              "WHERE task_id = ?1",
                              task.id));
    }

    resume_and_expect_one_request_from(f, settings, task, id, content, first_asked);
  }
}

// The partial file is hidden beside its target. One left under the visible
// name by an earlier version of the program is taken over, not fetched again.
TEST(DownloadCheckpointTest, APartialFileUnderItsOldVisibleNameIsResumedAndHidden) {
  constexpr std::uint64_t kSize = 3 * MiB;
  constexpr std::uint64_t kHeldAt = 2 * MiB;
  DownloadFixture f;
  const std::string content = testing::test_content(8, kSize);
  const std::string id = f.add_file("báo cáo 2.pdf", content);
  AppSettings settings = f.settings();
  settings.downloadStreams = 1;
  f.start_engine(settings, std::make_shared<DownloadWorker>());
  const TransferTask task = enqueue_held_download(f, id, "báo cáo 2.pdf", content, kHeldAt);
  const fs::path hidden = fs::path(task.localPath).parent_path() / ".báo cáo 2.pdf.tessavon.part";
  ASSERT_EQ(partial_file_path(task.localPath), hidden.string());
  ASSERT_TRUE(testing::eventually([&] {
    const auto rows = stored_segments(f.drive.db, task.id);
    return rows.size() == 1 && rows[0].downloaded > kHeldAt - kWriteBlockBytes;
  }));
  f.drop_engine();
  const std::uint64_t kept = stored_segments(f.drive.db, task.id).at(0).downloaded;
  ASSERT_TRUE(fs::exists(hidden));
  const fs::path visible = fs::path(task.localPath).parent_path() / "báo cáo 2.pdf.tessavon.part";
  fs::rename(hidden, visible);

  resume_and_expect_one_request_from(f, settings, task, id, content, kept);
  EXPECT_FALSE(fs::exists(visible));
  EXPECT_FALSE(fs::exists(hidden));
}

// The names in the download folder, partial files included.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Flips one byte of `path` in place.
void flip_byte(const fs::path& path, std::uint64_t offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  file.get(c);
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(static_cast<char>(~c));
}

// A download whose job ends at `moment` as a crash there would end it: the
// task has failed, every segment is on disk and in its row.
struct EndedDownload {
  TransferTask task;
  std::string file_id;
  std::string content;
};

EndedDownload download_ended_at(DownloadFixture& f, DownloadOptions::Moment moment,
                                const std::string& name, std::uint64_t seed) {
  constexpr std::uint64_t kSize = 6 * MiB + 123;
  EndedDownload d;
  d.content = testing::test_content(seed, kSize);
  d.file_id = f.add_file(name, d.content);
  DownloadOptions options;
  options.at_moment = [moment](DownloadOptions::Moment seen) { return seen != moment; };
  f.start_engine(f.settings(), std::make_shared<DownloadWorker>(std::move(options)));
  d.task =
      enqueue_download_item(*f.engine,
                            {DownloadItemInput{d.file_id, name, kSize, "application/octet-stream",
                                               false, md5_hex(d.content)}},
                            std::nullopt)
          .value()
          .at(0);
  const auto ended = f.wait_settled(d.task.id);
  EXPECT_EQ(ended ? std::optional(ended->status) : std::nullopt,
            std::optional(TransferStatus::Failed));
  const auto rows = stored_segments(f.drive.db, d.task.id);
  EXPECT_GT(rows.size(), 1u);
  for (const auto& row : rows) EXPECT_TRUE(row.completed) << "segment " << row.index;
  f.drop_engine();
  return d;
}

// Starts a plain engine again on the same database and resumes the task;
// the task once it settled.
std::optional<TransferTask> resume_after_restart(DownloadFixture& f, const std::string& task_id) {
  f.media.reset_counters();
  f.start_engine(f.settings(), std::make_shared<DownloadWorker>());
  if (!f.engine->resume_transfer(task_id).has_value()) return std::nullopt;
  return f.wait_settled(task_id);
}

// A crash after the last segment's row and before the download's end, on
// either side of the final rename, costs the next run no byte: it checks the
// file and completes it under its own name, with no copy beside it.
TEST(DownloadCheckpointTest, ACrashAtTheEndFetchesNothingAgain) {
  using Moment = DownloadOptions::Moment;
  for (const auto& [moment, label] : {std::pair{Moment::Streamed, "before the check"},
                                      std::pair{Moment::Placed, "after the rename"}}) {
    SCOPED_TRACE(label);
    DownloadFixture f;
    const EndedDownload d = download_ended_at(f, moment, "cuối.bin", 11);
    const fs::path target = d.task.localPath;
    const fs::path part = partial_file_path(d.task.localPath);
    EXPECT_EQ(fs::exists(part), moment == Moment::Streamed);
    EXPECT_EQ(fs::exists(target), moment == Moment::Placed);

    const auto done = resume_after_restart(f, d.task.id);
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
    EXPECT_EQ(done->localPath, d.task.localPath);
    EXPECT_EQ(done->transferredBytes, d.content.size());
    EXPECT_EQ(f.media.bytes_served(d.file_id), 0u);
    EXPECT_TRUE(f.media.answers(d.file_id).empty());
    EXPECT_EQ(read_file(target), d.content);
    EXPECT_EQ(folder_names(target.parent_path()),
              std::vector<std::string>{target.filename().string()});
  }
}

// Bytes that went bad on disk before the check are still caught by it: the
// file never takes its name, and the next try fetches it again whole.
TEST(DownloadCheckpointTest, ACorruptPartialFileAtTheEndIsFetchedAgainNotPlaced) {
  DownloadFixture f;
  const EndedDownload d = download_ended_at(f, DownloadOptions::Moment::Streamed, "hỏng.bin", 12);
  const fs::path target = d.task.localPath;
  flip_byte(partial_file_path(d.task.localPath), 4 * MiB + 7);

  const auto failed = resume_after_restart(f, d.task.id);
  ASSERT_TRUE(failed.has_value());
  ASSERT_EQ(failed->status, TransferStatus::Failed);
  EXPECT_NE(failed->errorMessage.value_or("").find("Lỗi kiểm tra tệp: "), std::string::npos)
      << failed->errorMessage.value_or("");
  EXPECT_EQ(f.media.bytes_served(d.file_id), 0u);
  EXPECT_TRUE(folder_names(target.parent_path()).empty());

  const auto done = resume_after_restart(f, d.task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(f.media.bytes_served(d.file_id), d.content.size());
  EXPECT_EQ(read_file(target), d.content);
}

// A file at the target's name after such a crash is taken only when it is
// Drive's content: one changed meanwhile stays as it is, and the download
// is fetched again and placed beside it.
TEST(DownloadCheckpointTest, AFileChangedAtTheNameAfterTheRenameIsNotTaken) {
  DownloadFixture f;
  const EndedDownload d = download_ended_at(f, DownloadOptions::Moment::Placed, "đổi.bin", 13);
  const fs::path target = d.task.localPath;
  flip_byte(target, 17);
  const std::string changed = read_file(target);

  const auto done = resume_after_restart(f, d.task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_NE(done->localPath, d.task.localPath);
  EXPECT_EQ(read_file(done->localPath), d.content);
  EXPECT_EQ(read_file(target), changed);
  EXPECT_EQ(f.media.bytes_served(d.file_id), d.content.size());
}

}  // namespace
}  // namespace tessavon
