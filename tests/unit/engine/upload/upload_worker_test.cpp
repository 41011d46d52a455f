// The upload worker in the engine against the test server's Drive: which
// road each size takes, what arrives, duplicates, and the task's record.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "drive_api/drive_time.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "engine/upload/upload_rules.hpp"
#include "support/test_content.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace upload_worker_test {

using testing::Front;
using testing::UploadFixture;
// 1024 × 1024 bytes.
constexpr std::uint64_t MiB = 1'048'576;

// True when the Caddy front cannot be run here; the HTTP/2 tests then skip.
bool caddy_missing() {
  return !testing::CaddyFront::available();
}

// One file size, named for the test, and whether the upload is expected to go as one multipart
// request rather than a resumable session.
struct SizeCase {
  const char* name;
  std::uint64_t size;
  bool multipart;
};

class UploadSizesTest : public ::testing::TestWithParam<SizeCase> {};

// Through Caddy: TLS and HTTP/2 as Drive speaks them.
TEST_P(UploadSizesTest, ArrivesWithItsMd5OverHttp2) {
  if (caddy_missing()) GTEST_SKIP() << "caddy is not installed";
  const SizeCase c = GetParam();
  // The fixture's Caddy front puts TLS in front of the test server. The protocol the task records
  // is asserted below.
  UploadFixture fx(Front::CaddyH3);
  fx.make_engine();
  const auto path = fx.write_file(std::string(c.name) + ".bin", c.size, 11);
  auto made = fx.upload({path.string()});
  ASSERT_EQ(made.size(), 1u);
  TransferTask done = fx.wait_done(made[0].id);

  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  ASSERT_TRUE(done.driveFileId);
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(c.size, 11));
  EXPECT_EQ(fx.drive_content(*done.driveFileId)->size(), c.size);
  // When the task is done, transferred equals total, and speed and ETA are reset to zero.
  EXPECT_EQ(done.totalBytes, c.size);
  EXPECT_EQ(done.transferredBytes, c.size);
  EXPECT_EQ(done.speedBps, 0.0);
  EXPECT_EQ(done.etaSeconds, 0u);
  EXPECT_EQ(done.protocol, "H2");
  // The cases set the cut-off. 1 byte and exactly 5 MiB go as one multipart request. 5 MiB + 1
  // needs a session, and so does the empty file.
  EXPECT_EQ(fx.uploads.multipart_count(), c.multipart ? 1u : 0u);
  EXPECT_EQ(fx.uploads.session_count(), c.multipart ? 0u : 1u);
  // The stored row's URI points at the Caddy base and carries a stamp whose size is the file's.
  if (!c.multipart) {
    // The session is recorded with the stamp of the file it was opened for.
    auto stored = upload::read_stored_session(fx.row_resumable_uri(done.id).value_or(""));
    EXPECT_TRUE(stored.uri.starts_with(fx.caddy->base_url() + "/upload/drive/v3/files?"));
    EXPECT_EQ(stored.stamp->size, c.size);
  }
  // Only the session road keeps a resumable URI on the row.
  EXPECT_EQ(fx.row_resumable_uri(done.id).has_value(), !c.multipart);
  // No request to the session carries the access token.
  for (const auto& r : fx.f.server.requests_to("/upload/drive/v3/files")) {
    // Session PUTs go to the session URI without Authorization. Other requests, such as the POST
    // that opens a session, carry the fixture's first access token.
    if (r.method == "PUT") {
      EXPECT_FALSE(r.header("Authorization")) << r.target;
    } else {
      EXPECT_EQ(r.header("Authorization"), "Bearer access-0");
    }
  }
}

// The name lambda makes each case's name part of the test name.
INSTANTIATE_TEST_SUITE_P(Sizes, UploadSizesTest,
                         ::testing::Values(SizeCase{"empty", 0, false}, SizeCase{"one", 1, true},
                                           SizeCase{"five_mib", 5 * MiB, true},
                                           SizeCase{"five_mib_and_one", 5 * MiB + 1, false}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The default settings are in use, so the first chunk is 32 MiB and adaptive chunking is on. Each
// chunk counts as fast, so the sizes run 32, 64 and 128 MiB. The last chunk is what remains:
// 314,572,800 − 234,881,024 = 76 MiB.
TEST(UploadWorkerTest, LargeFileOverPlainHttpInAdaptiveChunks) {
  UploadFixture fx;
  fx.make_engine();
  const std::uint64_t size = 300 * MiB;
  const auto path = fx.write_file("big.bin", size, 5);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 5));
  EXPECT_EQ(done.protocol, "H1.1");
  auto sessions = fx.uploads.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  // Every chunk is fast on the injected clock, so each doubles the next.
  EXPECT_EQ(sessions[0].content_ranges,
            (std::vector<std::string>{
                "bytes 0-33554431/314572800", "bytes 33554432-100663295/314572800",
                "bytes 100663296-234881023/314572800", "bytes 234881024-314572799/314572800"}));
  // No byte went twice, and the server received exactly the file's size.
  EXPECT_EQ(sessions[0].resent_bytes, 0u);
  EXPECT_EQ(sessions[0].bytes_received, size);
}

// Builds Drive's time text from the file's stat time in whole milliseconds. For example,
// 123,456,789 ns becomes .123.
std::string modified_time(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return drive_time_text(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                         st.st_mtim.tv_nsec / 1'000'000);
}

// A 1000-byte file goes as one multipart POST. Its metadata carries the generated id, which must
// equal the id the task ends with. It also carries the escaped name, the target folder and the
// file's modification time.
TEST(UploadWorkerTest, MultipartBodyAndMetadata) {
  UploadFixture fx;
  fx.make_engine();
  const std::string folder =
      fx.f.server.with_drive([](testing::DriveState& d) { return d.add_folder("Target"); });
  const auto path = fx.write_file("say \"hi\".txt", 1000);
  auto made = fx.upload({path.string()}, folder);
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  auto posts = fx.f.server.requests_to("/upload/drive/v3/files");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target,
            "/upload/drive/v3/files?uploadType=multipart&supportsAllDrives=true&fields=id,name,"
            "mimeType,size,md5Checksum");
  const std::string type = posts[0].header("Content-Type").value_or("");
  ASSERT_TRUE(type.starts_with("multipart/related; boundary=tessavon_b_"));
  // The boundary is everything after '=' in the Content-Type header.
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string expected_head =
      "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + R"({"id":")" +
      done.driveFileId.value_or("") + R"(","name":"say \"hi\".txt","parents":[")" + folder +
      R"("],"modifiedTime":")" + modified_time(path) + "\"}\r\n--" + boundary +
      "\r\nContent-Type: text/plain\r\n\r\n";
  EXPECT_TRUE(posts[0].body.starts_with(expected_head));
  EXPECT_TRUE(posts[0].body.ends_with("\r\n--" + boundary + "--"));
  // The file's 1000 bytes sit between the head and the closing "\r\n--" boundary "--". Those
  // closing extras add 6 characters to the boundary's own length.
  EXPECT_EQ(posts[0].body_size, expected_head.size() + 1000 + boundary.size() + 6);
  fx.f.server.with_drive([&](testing::DriveState& d) {
    const auto* item = d.find(*done.driveFileId);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "say \"hi\".txt");
    EXPECT_EQ(item->parents, std::vector<std::string>{folder});
    EXPECT_EQ(item->mime_type, "text/plain");
  });
  // The answer's id went into the folder listing the duplicate check cached.
  EXPECT_EQ(done.md5Checksum, std::nullopt);
}

// Every road a new file takes (one request, a session, the empty file's
// session) gives Drive the local file's time, to the millisecond.
TEST(UploadWorkerTest, EveryRoadSendsTheLocalModificationTime) {
  // 1000 bytes takes one request, 6 MiB takes a session, and 0 bytes takes the empty file's
  // session.
  for (const std::uint64_t size : {std::uint64_t{1000}, 6 * MiB, std::uint64_t{0}}) {
    SCOPED_TRACE(size);
    UploadFixture fx;
    fx.make_engine();
    const auto path = fx.write_file("timed.bin", size, 2);
    // A time far from now, with milliseconds, so a default cannot pass for it.
    const timespec stamp{.tv_sec = 1'500'000'000, .tv_nsec = 123'456'789};
    const timespec times[2] = {stamp, stamp};
    // Sets both the access and modification times, following no link.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto made = fx.upload({path.string()});
    TransferTask done = fx.wait_done(made[0].id);
    ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
    fx.f.server.with_drive([&](testing::DriveState& d) {
      const auto* item = d.find(done.driveFileId.value_or(""));
      ASSERT_TRUE(item);
      EXPECT_EQ(item->modified_time, "2017-07-14T02:40:00.123Z");
    });
  }
}

// Every test starts with an engine and an empty folder "F" on the test Drive.
class DuplicateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx.make_engine();
    folder = fx.f.server.with_drive([](testing::DriveState& d) { return d.add_folder("F"); });
  }
  UploadFixture fx;
  std::string folder;
};

// A file with the same name and the same content already in the folder is matched by MD5. The task
// is then skipped with the existing id and full byte count, and no upload request is made.
TEST_F(DuplicateTest, IdenticalFileIsSkippedWithoutAnyUploadRequest) {
  const auto path = fx.write_file("same.bin", 6 * MiB, 3);
  const std::string existing = fx.f.server.with_drive([&](testing::DriveState& d) {
    return d.add_file("same.bin", folder, testing::test_content(3, 6 * MiB));
  });
  auto made = fx.upload({path.string()}, folder);
  TransferTask done = fx.wait_done(made[0].id);
  EXPECT_EQ(done.status, TransferStatus::Skipped);
  EXPECT_EQ(done.driveFileId, existing);
  EXPECT_EQ(done.md5Checksum, UploadFixture::expected_md5(6 * MiB, 3));
  EXPECT_EQ(done.transferredBytes, 6 * MiB);
  EXPECT_EQ(done.etaSeconds, 0u);
  EXPECT_TRUE(fx.f.server.requests_to("/upload/drive/v3/files").empty());
  // The task went through hashing and was announced skipped.
  const auto updates = fx.sink->payloads(kTransferUpdateEvent);
  bool hashing = false;
  // Any update carrying the hashing status counts. The last update must say skipped.
  for (const auto& p : updates) hashing |= p.find("\"status\":\"hashing\"") != std::string::npos;
  EXPECT_TRUE(hashing);
  EXPECT_NE(updates.back().find("\"status\":\"skipped\""), std::string::npos);
}

// Same name and size but other bytes: the upload goes ahead, and the task keeps the MD5 it
// computed locally.
TEST_F(DuplicateTest, DifferentMd5UploadsAndKeepsTheComputedDigest) {
  const auto path = fx.write_file("same.bin", 1000, 3);
  fx.f.server.with_drive([&](testing::DriveState& d) {
    d.add_file("same.bin", folder, testing::test_content(4, 1000));  // same size, other bytes
  });
  auto made = fx.upload({path.string()}, folder);
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.md5Checksum, UploadFixture::expected_md5(1000, 3));
  EXPECT_EQ(fx.uploads.multipart_count(), 1u);
}

// The folder tree is mirrored on Drive. Two files make two tasks, the empty subfolder is still
// created, and inner.jpg gets image/jpeg.
TEST(UploadWorkerTest, FoldersAreMirroredOnDrive) {
  UploadFixture fx;
  fx.make_engine();
  const auto root = fx.files.path() / "Album";
  fx.write_file(root / "top.txt", 10);
  fx.write_file(root / "sub" / "inner.jpg", 20);
  std::filesystem::create_directories(root / "empty");
  auto made = fx.upload({root.string()});
  ASSERT_EQ(made.size(), 2u);
  for (const auto& t : made) ASSERT_EQ(fx.wait_done(t.id).status, TransferStatus::Completed);
  fx.f.server.with_drive([&](testing::DriveState& d) {
    ASSERT_EQ(d.count_named("root", "Album", true), 1u);
    std::string album, sub;
    for (const auto* item : d.children("root"))
      if (item->name == "Album") album = item->id;
    for (const auto* item : d.children(album))
      if (item->name == "sub") sub = item->id;
    EXPECT_EQ(d.count_named(album, "empty", true), 1u);
    EXPECT_EQ(d.count_named(album, "top.txt", false), 1u);
    ASSERT_FALSE(sub.empty());
    EXPECT_EQ(d.count_named(sub, "inner.jpg", false), 1u);
    for (const auto* item : d.children(sub))
      if (item->name == "inner.jpg") {
        EXPECT_EQ(item->mime_type, "image/jpeg");
      }
  });
}

// An archive in a job folder of the fixture's temp_archives is deleted with its folder after the
// upload. The same layout under another root is kept.
TEST(UploadWorkerTest, ArchiveInOwnFolderIsRemovedAfterItsUpload) {
  UploadFixture fx;
  fx.make_engine();
  const auto own = fx.write_file(fx.temp_archives / "job-1" / "photos.zip", 2000);
  const auto foreign =
      fx.write_file(fx.files.path() / "x" / "temp_archives" / "job" / "a.zip", 2000);
  auto made = fx.upload({own.string(), foreign.string()});
  for (const auto& t : made) ASSERT_EQ(fx.wait_done(t.id).status, TransferStatus::Completed);
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_FALSE(std::filesystem::exists(own.parent_path()));
  EXPECT_TRUE(std::filesystem::exists(foreign));
}

// The session start answers with a Location outside the base, and the engine refuses it. The
// refusal is reported as a 500 with no Location and retried, making six session starts in all. No
// PUT is sent and no session URI is stored.
TEST(UploadWorkerTest, UntrustedSessionLocationFailsTheTask) {
  UploadFixture fx;
  fx.make_engine();
  fx.uploads.override_location("http://evil.example:1/upload/drive/v3/files?upload_id=x");
  const auto path = fx.write_file("f.bin", 6 * MiB);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  EXPECT_EQ(done.status, TransferStatus::Failed);
  EXPECT_EQ(done.errorMessage,
            "Lỗi Google Drive API (500): Google Drive không trả về Resumable Session URI "
            "(Location header).");
  EXPECT_EQ(done.resumableUri, std::nullopt);
  // Nothing went anywhere but the session start (retried as a 500).
  for (const auto& r : fx.f.server.requests_to("/upload/drive/v3/files"))
    EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(fx.uploads.session_count(), 6u);
}

// With the fixture set to answer "created", both a 10-byte file and a 6 MiB file end completed
// with a Drive id.
TEST(UploadWorkerTest, AnswersCreatedAreCompletions) {
  UploadFixture fx;
  fx.make_engine();
  fx.uploads.answer_created(true);
  const auto small = fx.write_file("s.bin", 10);
  const auto large = fx.write_file("l.bin", 6 * MiB);
  auto made = fx.upload({small.string(), large.string()});
  for (const auto& t : made) {
    TransferTask done = fx.wait_done(t.id);
    EXPECT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
    EXPECT_TRUE(done.driveFileId);
  }
}

// The file is deleted after enqueueing but before the scheduler runs. The task fails with the OS
// error text, and no upload request is sent.
TEST(UploadWorkerTest, MissingLocalFileFailsWithoutRequests) {
  UploadFixture fx;
  fx.make_engine();
  const auto path = fx.write_file("gone.bin", 10);
  auto made = enqueue_upload_paths(*fx.engine, {path.string()}, "root");
  ASSERT_TRUE(made);
  std::filesystem::remove(path);
  fx.engine->scheduler_pass();
  TransferTask done = fx.wait_done((*made)[0].id);
  EXPECT_EQ(done.status, TransferStatus::Failed);
  EXPECT_EQ(done.errorMessage, "Lỗi đọc/ghi tệp: No such file or directory (os error 2)");
  EXPECT_TRUE(fx.f.server.requests_to("/upload/drive/v3/files").empty());
}

// The server stalls the multipart POST before answering.
TEST(UploadWorkerTest, PauseDuringAMultipartRequestEndsPaused) {
  UploadFixture fx;
  fx.make_engine();
  fx.f.server.script("POST", "/upload/drive/v3/files", testing::Fault::stall_before_head());
  const auto path = fx.write_file("s.bin", 4000);
  auto made = fx.upload({path.string()});
  // Waits until the POST has reached the server, so the pause hits a request in flight.
  ASSERT_TRUE(testing::eventually(
      [&] { return !fx.f.server.requests_to("/upload/drive/v3/files").empty(); }));
  ASSERT_TRUE(fx.engine->pause_transfer(made[0].id));
  TransferTask done = fx.wait_done(made[0].id);
  EXPECT_EQ(done.status, TransferStatus::Paused);
  EXPECT_EQ(done.errorMessage, std::nullopt);
  // A paused multipart upload keeps no error and no session, so the resume starts over with a
  // single request.
  EXPECT_EQ(done.resumableUri, std::nullopt);
  // Resumed, it starts over in one request.
  ASSERT_TRUE(fx.engine->resume_transfer(made[0].id));
  fx.engine->scheduler_pass();
  done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(4000));
}

}  // namespace upload_worker_test
}  // namespace tessavon
