// Downloads through the engine against the in-memory Drive: byte-exact files
// over several streams and protocols, pause and restart with resumption, MD5
// checks, exports, the checks of range answers, and what a failure leaves
// on disk.
#include "engine/download/downloader.hpp"

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "engine/download/enqueue_downloads.hpp"
#include "engine/file_names.hpp"
#include "http_client/request.hpp"
#include "store/transfer_rows.hpp"
#include "support/download_fixture.hpp"
#include "support/test_content.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::Fault;
using ::testing::HasSubstr;
using testing::MediaAnswer;
using testing::MediaRoutes;

// Binary mebibyte. As an example, 9 * MiB + 7 below is 9 437 191 bytes, so that case ends in a
// short last segment rather than on a 2 MiB boundary.
constexpr std::uint64_t MiB = 1024 * 1024;

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string, so a
// missing target fails the comparison instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hashes in 1 MiB blocks, so the 257 MiB case is never read into memory whole. The loop also runs
// on a short final read, because gcount is still above zero; the next read returns nothing and
// ends it. A 2.5 MiB file is hashed as 1, 1 and 0.5 MiB.
std::string file_md5(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  Md5 md5;
  std::vector<char> block(1 << 20);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    md5.update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  return md5.finish_hex();
}

// Unlike the helper of the same name in the target tests, this one makes no parent folders.
// Callers write only into the download folder or the drive folder, which already exist.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The media route that faults are scripted against. Exports of Google-apps files use this path
// with "/export" added.
std::string media_path(const std::string& id) {
  return "/drive/v3/files/" + id;
}

// The segment rows saved for a task, read under the database lock. They are what a resumed run
// starts from, so tests snapshot them at a pause.
std::vector<TransferSegment> stored_segments(const Db& db, const std::string& task_id) {
  auto guard = lock_db(db).value();
  return load_download_chunks(guard, task_id).value();
}

// A download of one Drive file, queued into the download folder.
TransferTask enqueue(DownloadFixture& f, const std::string& id, const std::string& name,
                     std::uint64_t size, std::optional<std::string> md5,
                     const std::string& mime = "application/octet-stream") {
  // One non-folder item with an optional MD5. A single item yields a single task, which is why
  // only element 0 is returned.
  auto tasks = enqueue_download_item(
      *f.engine, {DownloadItemInput{id, name, size, mime, false, md5}}, std::nullopt);
  EXPECT_TRUE(tasks.has_value()) << tasks.error().message();
  return tasks->at(0);
}

// The engine with the real download worker.
void start(DownloadFixture& f, AppSettings settings, bool run_scheduler = true) {
  // With run_scheduler false, the test can tamper with rows, the disk or links before
  // start_scheduler runs anything.
  f.start_engine(std::move(settings), std::make_shared<DownloadWorker>(), run_scheduler);
}

// Copies the fixture's settings and overrides only the stream count and the HTTP/3 switch.
AppSettings with_streams(DownloadFixture& f, std::uint8_t streams, bool http3 = false) {
  AppSettings s = f.settings();
  s.downloadStreams = streams;
  s.enableHttp3 = http3;
  return s;
}

// ---- Byte-exact over plain HTTP/1.1 ----

struct SizeCase {
  std::uint64_t size;
  std::uint8_t streams;
};

// Each case is one size over one stream setting, against the plain HTTP/1.1 test server.
class PlainDownloadTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlainDownloadTest, ArrivesByteExact) {
  const auto [size, streams] = GetParam();
  DownloadFixture f;
  // Content seeded with 0, so a case's expected MD5 depends only on its size.
  std::string content = testing::test_content(0, size);
  const std::string expected = md5_hex(content);
  const std::string id = f.add_file("data.bin", std::move(content));
  start(f, with_streams(f, streams));
  // A size of 0 is looked up on Drive first, as for a file listed without one.
  auto task = enqueue(f, id, "data.bin", size, size ? std::optional(expected) : std::nullopt);
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(done->transferredBytes, size);
  EXPECT_EQ(done->protocol, size ? "H1.1" : "H2");
  const fs::path target = f.downloads.path() / "data.bin";
  EXPECT_EQ(fs::file_size(target), size);
  EXPECT_EQ(file_md5(target), expected);
  EXPECT_FALSE(fs::exists(partial_file_path(target.string())));
  // An exact match proves the segments neither overlapped nor fetched any byte twice.
  EXPECT_EQ(f.media.bytes_served(id), size);  // every byte fetched exactly once
  const auto segments = stored_segments(f.drive.db, task.id);
  // The stored rows follow the same plan the planner gives. For example, 9 MiB + 7 over 16 streams
  // is four 2 MiB segments and one of 1 MiB + 7.
  EXPECT_EQ(segments.size(), plan_download_chunks(size, streams).size());
  for (const auto& s : segments) EXPECT_TRUE(s.completed);
}

// Covers empty, one byte over one and many streams, a partial last segment, and a 257 MiB file.
INSTANTIATE_TEST_SUITE_P(Sizes, PlainDownloadTest,
                         ::testing::Values(SizeCase{0, 8}, SizeCase{1, 1}, SizeCase{1, 16},
                                           SizeCase{MiB, 8}, SizeCase{9 * MiB + 7, 1},
                                           SizeCase{9 * MiB + 7, 16}, SizeCase{257 * MiB, 8},
                                           SizeCase{257 * MiB, 16}),
                         [](const auto& case_info) {
                           // std::to_string promotes the uint8_t stream count to int, so names
                           // read "Streams16" rather than holding a raw character.
                           return "Bytes" + std::to_string(case_info.param.size) + "Streams" +
                                  std::to_string(case_info.param.streams);
                         });

// ---- Byte-exact through Caddy: HTTP/2 and HTTP/3 ----

struct ProtocolCase {
  bool http3;
  std::uint64_t size;
  std::uint8_t streams;
  // The protocol string the finished task is expected to report.
  const char* label;
};

class CaddyDownloadTest : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(CaddyDownloadTest, ArrivesByteExact) {
  // Skipped rather than failed, so the suite passes on machines without caddy.
  if (!testing::CaddyFront::available()) GTEST_SKIP() << "caddy is not installed";
  const auto c = GetParam();
  // Puts caddy in front of the test server, so the download goes over TLS with HTTP/2 or HTTP/3.
  DownloadFixture f(DownloadFixture::Front::Caddy);
  const std::string content = testing::test_content(0, c.size);
  const std::string id = f.add_file("over-tls.bin", content);
  start(f, with_streams(f, c.streams, c.http3));
  auto task = enqueue(f, id, "over-tls.bin", c.size, md5_hex(content));
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  // Checks the protocol actually used, not only the one the settings asked for.
  EXPECT_EQ(done->protocol, c.label);
  EXPECT_EQ(md5_hex(read_file(f.downloads.path() / "over-tls.bin")), md5_hex(content));
}

INSTANTIATE_TEST_SUITE_P(Protocols, CaddyDownloadTest,
                         ::testing::Values(ProtocolCase{false, 1, 1, "H2"},
                                           ProtocolCase{false, 9 * MiB + 3, 8, "H2"},
                                           ProtocolCase{true, MiB, 1, "H3/QUIC"},
                                           ProtocolCase{true, 9 * MiB + 3, 16, "H3/QUIC"}),
                         [](const auto& case_info) {
                           return std::string(case_info.param.http3 ? "Http3" : "Http2") + "Bytes" +
                                  std::to_string(case_info.param.size) + "Streams" +
                                  std::to_string(case_info.param.streams);
                         });

// ---- Pause, restart and resumption ----

// Each of the first `streams` requests sends 3 MiB of its 4 MiB segment and
// then stalls, so the download is caught mid-way in every stream, with whole
// write blocks of each already on disk.
void stall_first_requests(DownloadFixture& f, const std::string& id, int streams) {
  // One fault per request, in order, so only the first `streams` GETs stall. Any later request is
  // answered normally. In ResumeTest, 4 streams × 3 MiB is the 12 MiB the wait below looks for.
  f.drive.server.script("GET", media_path(id),
                        std::vector<Fault>(streams, Fault::stall_after(3 * MiB)));
}

// What the second run asked for: every range starts where the stored segment
// had got to, and nothing already on disk is asked for again.
void expect_resumed_from(DownloadFixture& f, const std::string& id,
                         const std::vector<TransferSegment>& at_pause, std::uint64_t total) {
  // Sums the length of every range asked for in the second run.
  std::uint64_t asked = 0;
  for (const MediaAnswer& a : f.media.answers(id)) {
    // Every request of a resumed run must be ranged; an open-ended or whole-file request fails
    // here.
    ASSERT_TRUE(a.first && a.last);
    asked += *a.last - *a.first + 1;
    bool matches = false;
    for (const auto& s : at_pause)
      matches |= !s.completed && *a.first == s.start + s.downloaded && *a.last == s.end;
    EXPECT_TRUE(matches) << "range " << *a.first << "-" << *a.last;
  }
  std::uint64_t on_disk = 0;
  for (const auto& s : at_pause) on_disk += s.downloaded;
  // With nothing on disk at the pause, the test would pass without proving any resumption.
  EXPECT_GT(on_disk, 0u);
  // Together with the range check, this means nothing stored was fetched again and nothing missing
  // was skipped.
  EXPECT_EQ(asked, total - on_disk);
  EXPECT_EQ(f.media.bytes_served(id), total - on_disk);
}

class ResumeTest : public ::testing::TestWithParam<bool> {};

// Run twice: once with a pause through the engine, once by dropping and rebuilding the engine on
// the same database.
TEST_P(ResumeTest, ContinuesFromTheStoredSegments) {
  const bool restart = GetParam();
  constexpr std::uint64_t kSize = 64 * MiB + 5;  // segments of 4 MiB
  DownloadFixture f;
  const std::string content = testing::test_content(7, kSize);
  const std::string id = f.add_file("big.bin", content);
  start(f, with_streams(f, 4));
  stall_first_requests(f, id, 4);
  auto task = enqueue(f, id, "big.bin", kSize, md5_hex(content));
  // The lock is needed because the worker updates the live task while the test reads it. The wait
  // also needs the engine to have counted some bytes, not only the server to have sent them.
  ASSERT_TRUE(testing::eventually([&] {
    auto live = f.engine->find_task(task.id);
    std::lock_guard lock(live->mutex);
    return f.media.bytes_served(id) == 12 * MiB && live->task.transferredBytes > 0;
  }));

  if (restart) {
    // A process that goes away: the engine is dropped and built again on the
    // same database; the task comes back paused.
    f.drop_engine();
    // Same settings, so the rebuilt engine's plan is compared against rows saved under the same
    // stream count.
    start(f, with_streams(f, 4));
    ASSERT_EQ(f.engine->find_task(task.id)->task.status, TransferStatus::Paused);
  } else {
    ASSERT_TRUE(f.engine->pause_transfer(task.id).has_value());
    auto paused = f.wait_settled(task.id);
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ(paused->status, TransferStatus::Paused);
  }
  // Snapshot taken before anything resumes; expect_resumed_from compares the second run's ranges
  // against it.
  const auto at_pause = stored_segments(f.drive.db, task.id);
  // A paused download lives only in its partial file; the final name exists only after the last
  // rename.
  EXPECT_TRUE(fs::exists(partial_file_path(task.localPath)));
  EXPECT_FALSE(fs::exists(task.localPath));

  // Faults are cleared so the resumed requests run to the end. Counters are reset so bytes_served
  // counts only the second run.
  f.drive.server.clear_faults();
  f.media.reset_counters();
  ASSERT_TRUE(f.engine->resume_transfer(task.id).has_value());
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(md5_hex(read_file(task.localPath)), md5_hex(content));
  expect_resumed_from(f, id, at_pause, kSize);
}

INSTANTIATE_TEST_SUITE_P(PauseOrRestart, ResumeTest, ::testing::Values(false, true),
                         [](const auto& case_info) {
                           return case_info.param ? "Restart" : "Pause";
                         });

TEST(DownloaderTest, UnsoundStoredPlanIsReplacedByANewOne) {
  DownloadFixture f;
  const std::string content = testing::test_content(0, 5 * MiB);
  const std::string id = f.add_file("p.bin", content);
  // Scheduler off, so the forged rows and partial file are in place before the first run reads
  // them.
  start(f, with_streams(f, 2), /*run_scheduler=*/false);
  auto task = enqueue(f, id, "p.bin", content.size(), md5_hex(content));
  // Rows that claim progress but leave a gap, beside a partial file.
  ASSERT_TRUE(save_download_chunks(f.drive.db, task.id,
                                   {TransferSegment{0, 0, MiB, MiB + 1, true},
                                    TransferSegment{1, 2 * MiB, 5 * MiB - 1, 0, false}})
                  .has_value());
  // If any of these bytes were kept, the MD5 below would differ.
  write_file(partial_file_path(task.localPath), "garbage");
  f.engine->start_scheduler();
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(md5_hex(read_file(task.localPath)), md5_hex(content));
  // The full size served means the gapped rows were dropped and every byte fetched anew.
  EXPECT_EQ(f.media.bytes_served(id), content.size());
}

// ---- Verification and what failures leave behind ----

TEST(DownloaderTest, CorruptBytesFailTheCheckAndKeepTheOldTarget) {
  DownloadFixture f;
  const std::string content = testing::test_content(3, 3 * MiB);
  const std::string id = f.add_file("report.bin", content);
  // Flips the byte at this offset in what the server sends. The expected message below builds the
  // same corruption by XOR with 0xFF.
  f.media.corrupt(id, 2 * MiB + 11);
  start(f, with_streams(f, 4));
  // Written before queueing, so the name is already taken when the task is made.
  write_file(f.downloads.path() / "report.bin", "the old report");
  // Drive's checksum as stored in upper case still compares equal.
  std::string expected = md5_hex(content);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto task = enqueue(f, id, "report.bin", content.size(), expected);
  // The name on disk is taken: the download goes beside it.
  EXPECT_EQ(task.fileName, "report (1).bin");
  auto failed = f.wait_settled(task.id);
  ASSERT_TRUE(failed.has_value());
  ASSERT_EQ(failed->status, TransferStatus::Failed);
  std::string corrupt = content;
  corrupt[2 * MiB + 11] ^= static_cast<char>(0xFF);
  // The expected digest appears in the message in the upper case Drive gave, next to the
  // lower-case digest of the corrupted bytes.
  EXPECT_EQ(failed->errorMessage,
            "Lỗi kiểm tra tệp: MD5 của tệp tải về không khớp với Google Drive (mong đợi " +
                expected + ", thực tế " + md5_hex(corrupt) + ").");
  EXPECT_EQ(read_file(f.downloads.path() / "report.bin"), "the old report");
  // A failed check leaves neither the new name nor its partial file on disk.
  EXPECT_FALSE(fs::exists(task.localPath));
  EXPECT_FALSE(fs::exists(partial_file_path(task.localPath)));

  // With good bytes a retry fetches the file again into its own name.
  f.media.heal(id);
  f.media.reset_counters();
  // Requeues every failed task; this fixture has only the one.
  ASSERT_TRUE(f.engine->requeue_tasks(TransferStatus::Failed).has_value());
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(md5_hex(read_file(task.localPath)), md5_hex(content));
  EXPECT_EQ(read_file(f.downloads.path() / "report.bin"), "the old report");
  // Served in full again: the failed run left nothing to resume from.
  EXPECT_EQ(f.media.bytes_served(id), content.size());
}

// Drive's SHA-256 is the check when it comes with the item (the same check at
// twice MD5's speed); the MD5 only when it does not. The failure names the
// digest that was compared.
TEST(DownloaderTest, TheSha256IsTheCheckWhenDriveGaveOne) {
  const std::string content = testing::test_content(8, 3 * MiB + 5);
  const std::string good_md5 = md5_hex(content);
  const std::string good_sha = sha256_hex(content);
  const std::string bad_md5(32, '0');
  const std::string bad_sha(64, '0');
  // md5 and sha256 are what Drive is said to hold; the last three fields make up the expected
  // error message.
  struct Case {
    const char* name;
    std::optional<std::string> md5, sha256;
    bool completes;
    std::string algorithm_in_error;
    std::string expected_in_error;
    std::string actual_in_error;
  };
  const Case cases[] = {
      {"both right", good_md5, good_sha, true, "", "", ""},
      {"a wrong MD5 is not looked at", bad_md5, good_sha, true, "", "", ""},
      {"a wrong SHA-256 fails", good_md5, bad_sha, false, "SHA-256", bad_sha, good_sha},
      {"no SHA-256: the MD5 decides", bad_md5, std::nullopt, false, "MD5", bad_md5, good_md5},
      {"an SHA-256 in upper case", std::nullopt, "UPPER", true, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case, so each downloads "s.bin" into an empty folder and keeps that
    // exact name.
    DownloadFixture f;
    const std::string id = f.add_file("s.bin", content);
    start(f, with_streams(f, 4));
    std::optional<std::string> sha = c.sha256;
    // The "UPPER" case becomes the correct SHA-256 in capitals, which must still compare equal.
    if (sha == "UPPER") {
      sha = good_sha;
      for (char& ch : *sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    // The SHA-256 is set after construction; the positional fields end at the MD5.
    DownloadItemInput item{id, "s.bin", content.size(), "application/octet-stream", false, c.md5};
    item.sha256Checksum = sha;
    auto tasks = enqueue_download_item(*f.engine, {item}, std::nullopt);
    ASSERT_TRUE(tasks.has_value());
    auto done = f.wait_settled(tasks->at(0).id);
    ASSERT_TRUE(done.has_value());
    if (c.completes) {
      EXPECT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
      EXPECT_EQ(read_file(tasks->at(0).localPath), content);
    } else {
      EXPECT_EQ(done->status, TransferStatus::Failed);
      EXPECT_EQ(done->errorMessage, "Lỗi kiểm tra tệp: " + c.algorithm_in_error +
                                        " của tệp tải về không khớp với Google Drive (mong đợi " +
                                        c.expected_in_error + ", thực tế " + c.actual_in_error +
                                        ").");
    }
  }
}

TEST(DownloaderTest, ABodyDroppedMidwayGoesOnFromWhereItBroke) {
  DownloadFixture f;
  const std::string content = testing::test_content(0, 6 * MiB);
  const std::string id = f.add_file("cut.bin", content);
  // One stream, so the whole 6 MiB is a single segment and a single body is cut.
  start(f, with_streams(f, 1));
  // The first answer's body is dropped after 4 MiB + 100 bytes; later requests are served in full.
  f.drive.server.script("GET", media_path(id), Fault::drop_after(4 * MiB + 100));
  auto task = enqueue(f, id, "cut.bin", content.size(), md5_hex(content));
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(md5_hex(read_file(task.localPath)), md5_hex(content));
  // The bytes of the broken answer stayed: the next request asked for the rest.
  const auto answers = f.media.answers(id);
  ASSERT_EQ(answers.size(), 2u);
  // The second request starts somewhere from 4 MiB up to where the body broke, not at byte 0.
  EXPECT_GE(answers.back().first.value_or(0), 4 * MiB);
}

TEST(DownloaderTest, RangeAnswersThatDoNotFitFailTheDownload) {
  struct Case {
    MediaRoutes::Mode mode;
    std::uint64_t size;
    std::uint8_t streams;
    bool completes;
    const char* error;
  };
  const Case cases[] = {
      {MediaRoutes::Mode::WrongStart, 5 * MiB, 2, false, "unusable range answer"},
      {MediaRoutes::Mode::WrongTotal, 5 * MiB, 2, false, "unusable range answer"},
      // The whole file for a range (HTTP allows it): one stream from byte 0.
      {MediaRoutes::Mode::IgnoreRange, 5 * MiB, 2, true, ""},
      {MediaRoutes::Mode::IgnoreRange, 40 * MiB + 3, 8, true, ""},
      {MediaRoutes::Mode::IgnoreRange, MiB, 1, true, ""},
      {MediaRoutes::Mode::EmptyBodies, MiB, 1, false, "bodies in a row without data"},
      // Short answers: the rest of each segment is asked for again.
      {MediaRoutes::Mode::ShortBodies, 5 * MiB, 2, true, ""},
  };
  for (const auto& c : cases) {
    // The mode is shown as an int, since the enum has no printer.
    SCOPED_TRACE(static_cast<int>(c.mode));
    DownloadFixture f;
    const std::string content = testing::test_content(1, c.size);
    const std::string id = f.add_file("r.bin", content);
    f.media.set_mode(id, c.mode, 700 * 1024);
    start(f, with_streams(f, c.streams));
    auto task = enqueue(f, id, "r.bin", c.size, md5_hex(content));
    auto done = f.wait_settled(task.id);
    ASSERT_TRUE(done.has_value());
    if (c.completes) {
      EXPECT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
      EXPECT_EQ(md5_hex(read_file(task.localPath)), md5_hex(content));
    } else {
      EXPECT_EQ(done->status, TransferStatus::Failed);
      EXPECT_THAT(done->errorMessage.value_or(""), HasSubstr(c.error));
      // Every failing mode must leave the final name absent.
      EXPECT_FALSE(fs::exists(task.localPath));
    }
  }
}

TEST(DownloaderTest, AServerThatSendsTheWholeFileGetsOneStreamKeepingTheCheck) {
  constexpr std::uint64_t kSize = 20 * MiB;
  DownloadFixture f;
  const std::string content = testing::test_content(4, kSize);
  const std::string id = f.add_file("whole.bin", content);
  f.media.set_mode(id, MediaRoutes::Mode::IgnoreRange);
  // Four streams are asked for; the whole-file answers must bring the download down to one.
  start(f, with_streams(f, 4));
  auto task = enqueue(f, id, "whole.bin", kSize, md5_hex(content));
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(read_file(task.localPath), content);
  EXPECT_EQ(done->activeStreams, 1);
  const auto segments = stored_segments(f.drive.db, task.id);
  ASSERT_EQ(segments.size(), 1u);
  // A single row covering the whole file, complete, in place of the multi-segment plan.
  EXPECT_EQ(segments[0], (TransferSegment{0, 0, kSize - 1, kSize, true}));
  // The whole-file answers to ranges past byte 0 were let go at their head;
  // the last request asked from byte 0 (or from where the disk stopped).
  const auto answers = f.media.answers(id);
  ASSERT_FALSE(answers.empty());
  // The request that succeeded ran to the last byte.
  EXPECT_EQ(answers.back().last, kSize - 1);

  // The check still holds: a flipped byte in the whole-file answer fails it.
  DownloadFixture g;
  const std::string bad_id = g.add_file("bad.bin", content);
  g.media.set_mode(bad_id, MediaRoutes::Mode::IgnoreRange);
  g.media.corrupt(bad_id, kSize / 2);
  start(g, with_streams(g, 4));
  auto bad = enqueue(g, bad_id, "bad.bin", kSize, md5_hex(content));
  auto failed = g.wait_settled(bad.id);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, TransferStatus::Failed);
  // The check compares the whole-file bytes against Drive's MD5 exactly as for ranged answers.
  EXPECT_THAT(failed->errorMessage.value_or(""), HasSubstr("không khớp"));
  EXPECT_FALSE(fs::exists(bad.localPath));
}

// A server that sends part of the body and then holds the connection: the
// task shows every byte received, not the first piece only, while it waits
// (a media stream also has them on disk and in its row).
struct HeldBodyCase {
  const char* name;
  const char* mime;
  const char* route_suffix;
};

class HeldBodyTest : public ::testing::TestWithParam<HeldBodyCase> {};

// With one stream the media case is a single segment, so one row holds all held-back progress.
TEST_P(HeldBodyTest, TheTaskShowsEveryByteReceivedWhileTheServerHoldsTheRest) {
  const HeldBodyCase c = GetParam();
  // The point where the server stops sending and holds the connection open.
  constexpr std::uint64_t kHeldAt = 400'000;
  DownloadFixture f;
  start(f, with_streams(f, 1));
  const std::string content = testing::test_content(3, 2 * MiB);
  const std::string id = f.add_file(c.name, content, c.mime);
  f.drive.server.script("GET", media_path(id) + c.route_suffix, Fault::stall_after(kHeldAt));
  // An empty suffix means the media route; otherwise the export route.
  const bool media = std::string_view(c.route_suffix).empty();
  // Exports are queued with size 0 and no checksum, as in the export tests below.
  auto task = enqueue(f, id, c.name, media ? content.size() : 0,
                      media ? std::optional(md5_hex(content)) : std::nullopt, c.mime);
  // First wait until the server has sent exactly kHeldAt; then require the task to show all of it.
  ASSERT_TRUE(testing::eventually([&] { return f.media.bytes_served(id) == kHeldAt; }));
  EXPECT_TRUE(testing::eventually([&] {
    auto live = f.engine->find_task(task.id);
    std::lock_guard lock(live->mutex);
    return live->task.transferredBytes == kHeldAt;
  }));
  if (media) {
    const auto rows = stored_segments(f.drive.db, task.id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].downloaded, kHeldAt);
  }
  // The pause ends the held job, so the fixture is not torn down under a stalled request.
  ASSERT_TRUE(f.engine->pause_transfer(task.id).has_value());
  EXPECT_EQ(f.wait_settled(task.id)->status, TransferStatus::Paused);
}

INSTANTIATE_TEST_SUITE_P(Bodies, HeldBodyTest,
                         ::testing::Values(HeldBodyCase{"held.bin", "application/octet-stream", ""},
                                           HeldBodyCase{"Held notes",
                                                        "application/vnd.google-apps.document",
                                                        "/export"}),
                         [](const auto& param_info) {
                           // The suffix alone tells the two cases apart.
                           return std::string(param_info.param.route_suffix).empty() ? "Media"
                                                                                     : "Export";
                         });

// A one-stream download resumed against a server that then sends the whole
// file: the bytes already on disk are passed over, not written again (the
// server flips a byte among them, and the file still checks out).
TEST(DownloaderTest, AWholeFileAnswerToAResumedStreamSkipsWhatIsOnDisk) {
  constexpr std::uint64_t kSize = 7 * MiB + 11;
  DownloadFixture f;
  const std::string content = testing::test_content(6, kSize);
  const std::string id = f.add_file("skip.bin", content);
  // One stream, so the stalled request is the only segment and the resume is one request.
  start(f, with_streams(f, 1));
  f.drive.server.script("GET", media_path(id), Fault::stall_after(3 * MiB + 100));
  auto task = enqueue(f, id, "skip.bin", kSize, md5_hex(content));
  // A stream keeps less than one block unwritten while its body is held.
  ASSERT_TRUE(testing::eventually([&] {
    const auto rows = stored_segments(f.drive.db, task.id);
    // The row must have recorded more than 2 MiB + 100 of the 3 MiB + 100 served before the pause.
    return !rows.empty() && rows[0].downloaded >= 2 * MiB + 101;
  }));
  ASSERT_TRUE(f.engine->pause_transfer(task.id).has_value());
  ASSERT_EQ(f.wait_settled(task.id)->status, TransferStatus::Paused);
  // Read after the pause, since pausing may store more than the wait above saw.
  const std::uint64_t on_disk = stored_segments(f.drive.db, task.id).at(0).downloaded;
  ASSERT_GT(on_disk, 0u);

  f.drive.server.clear_faults();
  f.media.reset_counters();
  // From now on the server ignores the range and answers 200 with the whole file.
  f.media.set_mode(id, MediaRoutes::Mode::IgnoreRange);
  // This byte lies inside what is already on disk. Had those bytes been written again, the file
  // would not match.
  f.media.corrupt(id, on_disk / 2);
  ASSERT_TRUE(f.engine->resume_transfer(task.id).has_value());
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(read_file(task.localPath), content);
  const auto answers = f.media.answers(id);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  // The one request still asked from where the disk stopped, though the answer began at byte 0.
  EXPECT_EQ(answers[0].first, on_disk);
}

TEST(DownloaderTest, SizeLookupDecidesTheEmptyFileAndAFailureTouchesNothing) {
  DownloadFixture f;
  start(f, f.settings());
  // Drive states 0 bytes: the target becomes an empty file.
  const std::string empty = f.add_file("empty.txt", "");
  // An existing file at the name makes the empty download land at "empty (1).txt".
  write_file(f.downloads.path() / "empty.txt", "old content");
  auto task = enqueue(f, empty, "empty.txt", 0, std::nullopt);
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->status, TransferStatus::Completed);
  EXPECT_EQ(fs::file_size(task.localPath), 0u);
  EXPECT_EQ(task.fileName, "empty (1).txt");
  EXPECT_EQ(read_file(f.downloads.path() / "empty.txt"), "old content");

  // The lookup fails: the task fails and the existing file stays as it was.
  write_file(f.downloads.path() / "gone.txt", "keep me");
  // An id Drive does not know, so the size lookup answers 404 before anything is written.
  auto lost = enqueue(f, "1NoSuchFile000000", "gone.txt", 0, std::nullopt);
  auto failed = f.wait_settled(lost.id);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, TransferStatus::Failed);
  EXPECT_THAT(failed->errorMessage.value_or(""), HasSubstr("(404)"));
  EXPECT_EQ(read_file(f.downloads.path() / "gone.txt"), "keep me");
  // The failed lookup created nothing at the task's path.
  EXPECT_FALSE(fs::exists(lost.localPath));

  // The size lookup gives the size (and the checksum for the next run).
  const std::string content = testing::test_content(0, 3 * MiB);
  const std::string unsized = f.add_file("unsized.bin", content);
  // Size 0 and no MD5, so both must come from the lookup.
  auto grown = enqueue(f, unsized, "unsized.bin", 0, std::nullopt);
  auto complete = f.wait_settled(grown.id);
  ASSERT_TRUE(complete.has_value());
  EXPECT_EQ(complete->status, TransferStatus::Completed) << complete->errorMessage.value_or("");
  EXPECT_EQ(complete->totalBytes, content.size());
  // The task row now holds the checksum the lookup returned.
  EXPECT_EQ(complete->md5Checksum, md5_hex(content));
  EXPECT_EQ(md5_hex(read_file(grown.localPath)), md5_hex(content));
}

TEST(DownloaderTest, BadIdsAreRefusedAndLinkedPartialFilesAreNeverWrittenThrough) {
  DownloadFixture f;
  start(f, f.settings());
  // An id containing path separators. It is refused before any request: the server log stays
  // empty.
  auto bad = enqueue(f, "../../about", "x.bin", 10, std::nullopt);
  auto failed = f.wait_settled(bad.id);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, TransferStatus::Failed);
  EXPECT_EQ(failed->errorMessage,
            "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: ../../about");
  EXPECT_TRUE(f.drive.server.requests().empty());

  // A link where the partial file would go makes the name taken; a link
  // planted there after queueing is not followed.
  const std::string id = f.add_file("l.bin", "0123456789");
  const fs::path victim = f.drive.dir.path() / "victim.txt";
  write_file(victim, "untouched");
  // A link sitting at the would-be partial path counts as a taken name when queueing.
  fs::create_symlink(victim, partial_file_path((f.downloads.path() / "l.bin").string()));
  auto beside = enqueue(f, id, "l.bin", 10, std::nullopt);
  EXPECT_EQ(beside.fileName, "l (1).bin");
  auto done = f.wait_settled(beside.id);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(read_file(beside.localPath), "0123456789");
  EXPECT_EQ(read_file(victim), "untouched");

  f.drop_engine();
  // Scheduler off, so a link can be planted at the queued task's partial path before its first
  // run.
  start(f, f.settings(), /*run_scheduler=*/false);
  auto linked = enqueue(f, id, "m.bin", 10, std::nullopt);
  fs::create_symlink(victim, partial_file_path(linked.localPath));
  f.engine->start_scheduler();
  auto refused = f.wait_settled(linked.id);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, TransferStatus::Failed);
  // Opening the partial file refuses the link, and the failure is reported as a file read/write
  // error.
  EXPECT_THAT(refused->errorMessage.value_or(""), HasSubstr("Lỗi đọc/ghi tệp"));
  EXPECT_EQ(read_file(victim), "untouched");
}

// ---- Google-apps exports ----

TEST(DownloaderTest, GoogleDocsAreExportedInTheirOfficeFormat) {
  DownloadFixture f;
  start(f, f.settings());
  struct Case {
    const char* mime;
    const char* name;
    const char* file;
    const char* export_mime;
  };
  const Case cases[] = {
      {"application/vnd.google-apps.document", "Plan", "Plan.docx",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"application/vnd.google-apps.spreadsheet", "Budget", "Budget.xlsx",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"application/vnd.google-apps.presentation", "Deck", "Deck.pptx",
       "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"application/vnd.google-apps.drawing", "Sketch", "Sketch.svg", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    const std::string content = std::string("exported ") + c.name;
    const std::string id = f.add_file(c.name, content, c.mime);
    write_file(f.downloads.path() / c.file, "previous export");
    // Size 0: an export's size is known only from its body.
    auto task = enqueue(f, id, c.name, 0, std::nullopt, c.mime);
    // The earlier export keeps its name; this one goes beside it.
    const auto [stem, ext] = split_extension(c.file);
    const std::string beside = std::string(stem) + " (1)" + std::string(ext);
    EXPECT_EQ(task.fileName, beside);
    auto done = f.wait_settled(task.id);
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
    EXPECT_EQ(done->totalBytes, content.size());
    EXPECT_EQ(md5_hex(read_file(f.downloads.path() / beside)), md5_hex(content));
    EXPECT_EQ(read_file(f.downloads.path() / c.file), "previous export");
    EXPECT_FALSE(fs::exists(partial_file_path(task.localPath)));
    auto requests = f.drive.server.requests_to(media_path(id) + "/export");
    // Exactly one export request, naming the office format in its urlencoded mimeType.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0].target, HasSubstr("mimeType=" + http::form_urlencode(c.export_mime)));
  }
}

TEST(DownloaderTest, PausedExportKeepsTheOldFileAndStartsAgainOnResume) {
  DownloadFixture f;
  start(f, f.settings());
  const std::string content = testing::test_content(0, MiB);
  const std::string id = f.add_file("Notes", content, "application/vnd.google-apps.document");
  // The export body stalls after 256 KiB.
  f.drive.server.script("GET", media_path(id) + "/export", Fault::stall_after(256 * 1024));
  write_file(f.downloads.path() / "Notes.docx", "last week's notes");
  auto task = enqueue(f, id, "Notes", 0, std::nullopt, "application/vnd.google-apps.document");
  // The answer was taken (its partial file is open) and the body is stalled.
  ASSERT_TRUE(testing::eventually([&] {
    // The partial file existing shows the answer was accepted, not only sent.
    return f.media.bytes_served(id) == 256 * 1024 && fs::exists(partial_file_path(task.localPath));
  }));
  ASSERT_TRUE(f.engine->pause_transfer(task.id).has_value());
  auto paused = f.wait_settled(task.id);
  ASSERT_TRUE(paused.has_value());
  EXPECT_EQ(paused->status, TransferStatus::Paused);
  EXPECT_EQ(task.fileName, "Notes (1).docx");
  EXPECT_EQ(read_file(f.downloads.path() / "Notes.docx"), "last week's notes");
  // The paused export's partial file is kept.
  EXPECT_TRUE(fs::exists(partial_file_path(task.localPath)));

  ASSERT_TRUE(f.engine->resume_transfer(task.id).has_value());
  auto done = f.wait_settled(task.id);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->status, TransferStatus::Completed) << done->errorMessage.value_or("");
  EXPECT_EQ(md5_hex(read_file(task.localPath)), md5_hex(content));
  EXPECT_EQ(read_file(f.downloads.path() / "Notes.docx"), "last week's notes");
  // Two export requests: the resume fetched the export again rather than continuing the held body.
  EXPECT_EQ(f.media.exports(id), 2u);
}

// Past the export limit the export link is the way; a file whose metadata
// names none fails saying so (the big exports through links are tested with
// the other Google kinds).
TEST(DownloaderTest, ExportTooLargeWithoutAnExportLinkFailsAndKeepsTheOldFile) {
  DownloadFixture f;
  start(f, f.settings());
  // One byte over the direct-export limit.
  const std::string id = f.add_file("Huge", std::string(testing::kExportSizeLimit + 1, 'x'),
                                    "application/vnd.google-apps.document");
  // Clearing the base leaves this file's metadata with no export link.
  f.drive.server.with_drive([](testing::DriveState& d) { d.export_link_base.clear(); });
  write_file(f.downloads.path() / "Huge.docx", "older copy");
  auto task = enqueue(f, id, "Huge", 0, std::nullopt, "application/vnd.google-apps.document");
  auto failed = f.wait_settled(task.id);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, TransferStatus::Failed);
  EXPECT_EQ(failed->errorMessage,
            "Lỗi Google Drive API (403): Tệp quá lớn để xuất trực tiếp và Google Drive không đưa "
            "liên kết xuất sang docx cho tệp này.");
  EXPECT_EQ(read_file(f.downloads.path() / "Huge.docx"), "older copy");
  EXPECT_FALSE(fs::exists(task.localPath));
  // Neither the new name nor its partial file was created.
  EXPECT_FALSE(fs::exists(partial_file_path(task.localPath)));
}

}  // namespace
}  // namespace tessavon
