// An upload never leaves a second file on Drive: a new file's id is
// generated beforehand and sent with the create, so a create sent again
// after its answer was lost is refused (409) and settled by reading that
// file back; the duplicate check asks Drive for the exact name, and a file
// just uploaded is known with its digest.
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "drive_api/drive_time.hpp"
#include "store/statement.hpp"
#include "store/transfer_rows.hpp"
#include "support/drive_routes.hpp"
#include "support/eventually.hpp"
#include "support/test_content.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace upload_no_copies_test {

using testing::DriveState;
using testing::Fault;
using testing::UploadFixture;
constexpr std::uint64_t MiB = 1'048'576;
constexpr const char* kUploadPath = "/upload/drive/v3/files";

AppSettings four_mib_chunks() {
  AppSettings s = default_settings();
  s.uploadChunkMb = 4;
  return s;
}

std::size_t requests_of(const UploadFixture& fx, std::string_view method, std::string_view path) {
  std::size_t n = 0;
  for (const auto& r : fx.f.server.requests_to(path)) n += r.method == method;
  return n;
}

std::string local_modified_time(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return drive_time_text(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                         st.st_mtim.tv_nsec / 1'000'000);
}

TEST(UploadNoCopiesTest, LostMultipartAnswerLeavesOneFile) {
  UploadFixture fx;
  fx.make_engine();
  // Drive creates the file, then the connection goes before any answer.
  fx.f.server.script("POST", kUploadPath, Fault::drop_answer());
  const auto path = fx.write_file("once.bin", 1000, 7);
  auto made = fx.upload({path.string()});
  TransferTask done = fx.wait_done(made[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.f.server.with_drive(
                [](DriveState& d) { return d.count_named("root", "once.bin", false); }),
            1u);
  ASSERT_TRUE(done.driveFileId);
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(1000, 7));
  // Both creates named the same generated id; the second was refused and
  // the file it named was read back.
  auto posts = fx.f.server.requests_to(kUploadPath);
  ASSERT_EQ(posts.size(), 2u);
  const std::string id_field = fmt::format(R"({{"id":"{}",)", *done.driveFileId);
  for (const auto& post : posts) EXPECT_NE(post.body.find(id_field), std::string::npos);
  EXPECT_EQ(requests_of(fx, "GET", "/drive/v3/files/" + *done.driveFileId), 1u);
  EXPECT_EQ(requests_of(fx, "GET", "/drive/v3/files/generateIds"), 1u);
  // The id stays with the task.
  EXPECT_EQ(load_upload_ids(fx.f.db, done.id)->generated_file_id, done.driveFileId);
}

// Drive carried out the create, its answer never came, and the process was
// killed before the task heard of it: the row still says running. After the
// restart the duplicate check meets that file under the task's own
// generated id. It is this upload, done, not a twin someone left there: the
// task completes with it instead of ending skipped and pointing at itself.
TEST(UploadNoCopiesTest, ACreateThatLandedBeforeAKillCompletesTheTaskAfterTheRestart) {
  UploadFixture fx;
  fx.make_engine();
  // The create sent again after the lost answer is held at the server
  // until the engine goes, as a kill would leave it.
  fx.f.server.script("POST", kUploadPath,
                     std::vector<Fault>{Fault::drop_answer(), Fault::stall_before_head()});
  const auto path = fx.write_file("landed.bin", 1000, 8);
  auto made = fx.upload({path.string()});
  const std::string id = made[0].id;
  ASSERT_TRUE(testing::eventually([&] { return requests_of(fx, "POST", kUploadPath) == 2; }));
  fx.reset_engine();
  {
    auto guard = lock_db(fx.f.db).value();
    ASSERT_TRUE(guard.exec("UPDATE transfers SET status = 'running', transferred_bytes = 0"));
  }
  // A new process knows no folder answers: the check asks Drive again.
  clear_folder_cache(fx.drive);
  const auto generated = load_upload_ids(fx.f.db, id)->generated_file_id;
  ASSERT_TRUE(generated);
  ASSERT_EQ(fx.f.server.with_drive([&](DriveState& d) { return d.find(*generated) != nullptr; }),
            true);

  fx.make_engine();
  EXPECT_EQ(fx.task(id).status, TransferStatus::Paused);
  ASSERT_TRUE(fx.engine->resume_transfer(id));
  fx.engine->scheduler_pass();
  TransferTask done = fx.wait_done(id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.driveFileId, generated);
  EXPECT_EQ(done.transferredBytes, 1000u);
  EXPECT_EQ(fx.f.server.with_drive(
                [](DriveState& d) { return d.count_named("root", "landed.bin", false); }),
            1u);
  EXPECT_EQ(fx.drive_md5(*generated), UploadFixture::expected_md5(1000, 8));
  // Nothing was sent again after the restart.
  EXPECT_EQ(requests_of(fx, "POST", kUploadPath), 2u);
}

TEST(UploadNoCopiesTest, LostAnswerOfTheLastChunkLeavesOneFileAcrossARestart) {
  UploadFixture fx;
  fx.make_engine(four_mib_chunks());
  const std::uint64_t size = 6 * MiB;
  // The last chunk completes the file, the session then forgets itself, and
  // the answer never arrives: the chunk sent again finds no session.
  fx.f.server.script("PUT", kUploadPath, std::vector<Fault>{Fault{}, Fault::drop_answer()});
  fx.uploads.on_chunk([&](const testing::ChunkSeen& chunk) {
    if (chunk.start > 0) fx.uploads.expire_sessions(404);
  });
  const auto path = fx.write_file("movie.bin", size, 5);
  auto made = fx.upload({path.string()});
  const std::string id = made[0].id;
  TransferTask first = fx.wait_done(id);
  EXPECT_EQ(first.status, TransferStatus::Failed);
  EXPECT_EQ(fx.f.server.with_drive(
                [](DriveState& d) { return d.count_named("root", "movie.bin", false); }),
            1u);

  // A restart, then the task again: a new session with the same id, which
  // Drive refuses, and the file of the first session completes the task.
  fx.uploads.on_chunk(nullptr);
  fx.reset_engine();
  fx.make_engine(four_mib_chunks());
  ASSERT_TRUE(fx.engine->resume_transfer(id));
  fx.engine->scheduler_pass();
  TransferTask done = fx.wait_done(id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(fx.f.server.with_drive(
                [](DriveState& d) { return d.count_named("root", "movie.bin", false); }),
            1u);
  auto sessions = fx.uploads.sessions();
  ASSERT_EQ(sessions.size(), 1u);  // the second start was refused before a session opened
  ASSERT_TRUE(sessions[0].requested_id);
  EXPECT_EQ(done.driveFileId, sessions[0].requested_id);
  EXPECT_EQ(fx.drive_md5(*done.driveFileId), UploadFixture::expected_md5(size, 5));
  EXPECT_EQ(requests_of(fx, "POST", kUploadPath), 2u);
  auto starts = fx.f.server.requests_to(kUploadPath);
  const std::string id_field = fmt::format(R"({{"id":"{}",)", *done.driveFileId);
  for (const auto& r : starts) {
    if (r.method == "POST") {
      EXPECT_NE(r.body.find(id_field), std::string::npos);
    }
  }
}

// What the file under the generated id holds against the local file.
enum class OwnFile { SameBytes, OtherBytes, OtherBytesTrashed };

struct UsedIdCase {
  const char* what;
  std::uint64_t size;
  OwnFile own;
};

// The file under the task's own id is its own: the same bytes complete the
// task, other bytes (the local file changed since) become a new revision of
// it. Only a file that can take no revision (trashed) fails the task, and
// even then no second file is made.
TEST(UploadNoCopiesTest, AnIdInUseIsSettledByTheBytesOfThatFile) {
  for (const UsedIdCase& c :
       {UsedIdCase{"multipart, same bytes", 1000, OwnFile::SameBytes},
        UsedIdCase{"multipart, other bytes", 1000, OwnFile::OtherBytes},
        UsedIdCase{"multipart, other bytes, trashed", 1000, OwnFile::OtherBytesTrashed},
        UsedIdCase{"resumable, same bytes", 6 * MiB, OwnFile::SameBytes},
        UsedIdCase{"resumable, other bytes", 6 * MiB, OwnFile::OtherBytes}}) {
    SCOPED_TRACE(c.what);
    UploadFixture fx;
    // Drive's next generated id already names a file, as after a create
    // whose answer was lost.
    fx.f.server.route("GET", "/drive/v3/files/generateIds",
                      [](testing::Call&, httplib::Response& res) {
                        res.status = 200;
                        res.set_content(R"({"kind":"drive#generatedIds","space":"drive",)"
                                        R"("ids":["takenId1"]})",
                                        "application/json");
                      });
    fx.f.server.with_drive([&](DriveState& d) {
      testing::DriveItem item;
      item.id = "takenId1";
      item.name = "f.bin";
      item.parents = {"root"};
      item.content = testing::test_content(c.own == OwnFile::SameBytes ? 3 : 4, c.size);
      item.trashed = c.own == OwnFile::OtherBytesTrashed;
      d.add(std::move(item));
    });
    AppSettings settings = four_mib_chunks();
    settings.skipDuplicatesMd5 = false;  // the create itself must meet the id
    fx.make_engine(settings);
    const auto path = fx.write_file("f.bin", c.size, 3);
    auto made = fx.upload({path.string()});
    TransferTask done = fx.wait_done(made[0].id);
    EXPECT_EQ(
        fx.f.server.with_drive([](DriveState& d) { return d.count_named("root", "f.bin", false); }),
        c.own == OwnFile::OtherBytesTrashed ? 0u : 1u);
    EXPECT_EQ(requests_of(fx, "POST", kUploadPath), 1u);
    const bool revised = c.own == OwnFile::OtherBytes;
    EXPECT_EQ(fx.uploads.session_count(), revised && c.size > 5 * MiB ? 1u : 0u);
    EXPECT_EQ(requests_of(fx, "PATCH", std::string(kUploadPath) + "/takenId1") > 0, revised);
    if (c.own != OwnFile::OtherBytesTrashed) {
      ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
      EXPECT_EQ(done.driveFileId, "takenId1");
      EXPECT_EQ(done.transferredBytes, c.size);
      EXPECT_EQ(fx.drive_md5("takenId1"), UploadFixture::expected_md5(c.size, 3));
    } else {
      EXPECT_EQ(done.status, TransferStatus::Failed);
      EXPECT_EQ(done.errorMessage,
                fmt::format("Lỗi Google Drive API (409): Google Drive đã có tệp takenId1 do lần "
                            "tải lên trước tạo ra, nhưng nội dung khác tệp cục bộ ({} bytes, MD5 "
                            "{}); không tạo thêm bản sao.",
                            c.size, UploadFixture::expected_md5(c.size, 3)));
    }
  }
}

TEST(UploadNoCopiesTest, CreatesCarryTheLocalModificationTime) {
  UploadFixture fx;
  fx.make_engine(four_mib_chunks());
  const auto small = fx.write_file("s.bin", 10);
  const auto large = fx.write_file("l.bin", 6 * MiB);
  auto made = fx.upload({small.string(), large.string()});
  for (std::size_t i = 0; i < made.size(); ++i) {
    TransferTask done = fx.wait_done(made[i].id);
    ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
    const std::string expected = local_modified_time(i == 0 ? small : large);
    fx.f.server.with_drive(
        [&](DriveState& d) { EXPECT_EQ(d.find(*done.driveFileId)->modified_time, expected); });
  }
}

TEST(UploadNoCopiesTest, TheSameFileQueuedAgainSoonIsASkippedDuplicate) {
  UploadFixture fx;
  fx.make_engine();
  const auto a = fx.write_file("a.bin", 100, 1);
  auto made = fx.upload({a.string()});
  ASSERT_EQ(fx.wait_done(made[0].id).status, TransferStatus::Completed);
  const std::size_t queries = requests_of(fx, "GET", "/drive/v3/files");
  EXPECT_EQ(queries, 1u);
  // Within the entry's 90 s: the cached answer now holds the uploaded file
  // with Drive's digest, so the same bytes are hashed and skipped.
  fx.f.clock->advance(std::chrono::seconds(60));
  auto again = fx.upload({a.string()});
  TransferTask second = fx.wait_done(again[0].id);
  EXPECT_EQ(second.status, TransferStatus::Skipped);
  EXPECT_EQ(second.driveFileId, fx.wait_done(made[0].id).driveFileId);
  EXPECT_EQ(requests_of(fx, "GET", "/drive/v3/files"), queries);
  EXPECT_EQ(fx.uploads.multipart_count(), 1u);
  EXPECT_EQ(
      fx.f.server.with_drive([](DriveState& d) { return d.count_named("root", "a.bin", false); }),
      1u);
}

TEST(UploadNoCopiesTest, TheDuplicateCheckFindsATwinBeyondTenThousandItems) {
  UploadFixture fx;
  fx.make_engine();
  std::string folder;
  fx.f.server.with_drive([&](DriveState& d) {
    folder = d.add_folder("Big");
    for (int i = 0; i < 10'050; ++i) d.add_file(fmt::format("f{:05}.txt", i), folder, "x");
    d.add_file("twin.bin", folder, testing::test_content(2, 500));  // listed last
  });
  const auto path = fx.write_file("twin.bin", 500, 2);
  auto made = fx.upload({path.string()}, folder);
  TransferTask done = fx.wait_done(made[0].id);
  EXPECT_EQ(done.status, TransferStatus::Skipped);
  EXPECT_EQ(fx.uploads.multipart_count(), 0u);
  // Asked by name: one query, not a listing of the folder.
  auto queries = fx.f.server.requests_to("/drive/v3/files");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_NE(queries[0].target.find("twin.bin"), std::string::npos);
}

}  // namespace upload_no_copies_test
}  // namespace tessavon
