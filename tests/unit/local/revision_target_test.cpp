// A new revision lands only where it belongs, through the command table
// against the test server: a synced file moved out of the folder or trashed
// after the scan gets no bytes (a new file in the folder does, and the row
// says why), and a task whose create answer was lost sends the changed local
// bytes as a revision of its own file instead of failing for ever.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/transfer_rows.hpp"
#include "support/test_content.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
namespace revision_target_test {

namespace fs = std::filesystem;
using testing::DriveState;
using testing::Fault;
constexpr const char* kUploadPath = "/upload/drive/v3/files";

std::size_t requests_of(testing::LocalHarness& h, std::string_view method, std::string_view path) {
  std::size_t n = 0;
  for (const auto& r : h.fx.f.server.requests_to(path)) n += r.method == method;
  return n;
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What happens to the Drive file between the sync's scan and the task's run.
enum class Meanwhile { Nothing, MovedOut, Trashed };

struct TargetCase {
  const char* what;
  Meanwhile meanwhile;
  std::size_t size;  // 12 bytes go in one request, 6 MiB through a session
  const char* note;
};

TEST(RevisionTargetTest, ARevisionGoesOnlyIntoAFileStillInTheSyncedFolder) {
  constexpr std::size_t kSession = 6 * 1024 * 1024;
  const std::string moved_note =
      "Tệp trên Google Drive đã bị chuyển khỏi thư mục đồng bộ nên nội dung được tải lên thành "
      "tệp mới trong thư mục.";
  const std::string trashed_note =
      "Tệp trên Google Drive đã bị chuyển vào thùng rác nên nội dung được tải lên thành tệp mới "
      "trong thư mục.";
  const std::vector<TargetCase> cases = {
      {"still there", Meanwhile::Nothing, 12, nullptr},
      {"moved to another folder", Meanwhile::MovedOut, 12, moved_note.c_str()},
      {"trashed", Meanwhile::Trashed, 12, trashed_note.c_str()},
      {"moved, through a session", Meanwhile::MovedOut, kSession, moved_note.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LocalHarness h;
    const std::string local_bytes = testing::test_content(9, c.size);
    write(h.local("c.txt"), local_bytes);
    std::string synced, other, old_id;
    h.fx.f.server.with_drive([&](DriveState& d) {
      synced = d.add_folder("Synced", "root");
      other = d.add_folder("Elsewhere", "root");
      old_id = d.add_file("c.txt", synced, "older bytes");
    });

    auto scan = h.call("sync_local_folder_to_drive",
                       {{"localDir", h.local("").string()}, {"driveParentId", synced}});
    ASSERT_TRUE(scan.ok) << scan.value.dump();
    ASSERT_EQ(scan.value["queuedCount"], 1);
    // The task is held in the queue (no scheduler pass yet) while the file changes place.
    h.fx.f.server.with_drive([&](DriveState& d) {
      if (c.meanwhile == Meanwhile::MovedOut) d.find(old_id)->parents = {other};
      if (c.meanwhile == Meanwhile::Trashed) d.find(old_id)->trashed = true;
    });
    const std::string task_id = h.fx.engine->list_transfers().at(0).id;
    h.fx.engine->scheduler_pass();
    const TransferTask done = h.fx.wait_done(task_id);
    ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");

    const bool redirected = c.meanwhile != Meanwhile::Nothing;
    EXPECT_EQ(requests_of(h, "PATCH", std::string(kUploadPath) + "/" + old_id),
              redirected ? 0u : 1u);
    EXPECT_EQ(h.fx.drive_content(old_id), redirected ? "older bytes" : local_bytes);
    ASSERT_TRUE(done.driveFileId);
    EXPECT_EQ(*done.driveFileId == old_id, !redirected);
    EXPECT_EQ(h.fx.drive_content(*done.driveFileId), local_bytes);
    h.fx.f.server.with_drive([&](DriveState& d) {
      EXPECT_EQ(d.find(*done.driveFileId)->parents, std::vector<std::string>{synced});
      EXPECT_EQ(d.count_named(synced, "c.txt", false), 1u);
    });
    EXPECT_EQ(done.note, c.note ? std::optional<std::string>(c.note) : std::nullopt);

    // The row keeps the note and no longer names the old file; the new file
    // is the one made under the task's own generated id.
    auto rows = restore_transfer_rows(h.fx.f.db);
    ASSERT_TRUE(rows && rows->size() == 1u);
    EXPECT_EQ((*rows)[0].note, done.note);
    const auto ids = load_upload_ids(h.fx.f.db, task_id).value();
    if (redirected) {
      EXPECT_EQ(ids.update_file_id, std::nullopt);
      EXPECT_EQ(ids.generated_file_id, done.driveFileId);
    } else {
      EXPECT_EQ(ids.update_file_id, old_id);
    }
  }
}

// A sync decides on a plain file; by the time the task runs, a Google file
// or a shortcut stands under that id. Neither takes bytes.
TEST(RevisionTargetTest, AFileThatIsNoLongerPlainTakesNoRevision) {
  for (const char* mime :
       {"application/vnd.google-apps.document", "application/vnd.google-apps.shortcut"}) {
    SCOPED_TRACE(mime);
    testing::LocalHarness h;
    write(h.local("c.txt"), "new local bytes");
    std::string synced, old_id;
    h.fx.f.server.with_drive([&](DriveState& d) {
      synced = d.add_folder("Synced", "root");
      old_id = d.add_file("c.txt", synced, "older bytes");
    });
    auto scan = h.call("sync_local_folder_to_drive",
                       {{"localDir", h.local("").string()}, {"driveParentId", synced}});
    ASSERT_TRUE(scan.ok) << scan.value.dump();
    h.fx.f.server.with_drive([&](DriveState& d) {
      d.find(old_id)->mime_type = mime;
      d.find(old_id)->content.clear();
    });
    const std::string task_id = h.fx.engine->list_transfers().at(0).id;
    h.fx.engine->scheduler_pass();
    const TransferTask done = h.fx.wait_done(task_id);
    ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
    EXPECT_EQ(requests_of(h, "PATCH", std::string(kUploadPath) + "/" + old_id), 0u);
    ASSERT_TRUE(done.driveFileId);
    EXPECT_NE(*done.driveFileId, old_id);
    EXPECT_EQ(h.fx.drive_content(*done.driveFileId), "new local bytes");
    ASSERT_TRUE(done.note);
    EXPECT_TRUE(done.note->starts_with("Tệp trên Google Drive nay là")) << *done.note;
  }
}

// The create made the file and its answer was lost; the attempt after it
// failed, and the local file changed before the task was tried again. The
// file under the task's own id takes the new bytes as a revision.
TEST(RevisionTargetTest, AChangedFileAfterALostCreateAnswerBecomesARevisionOfTheTasksOwnFile) {
  testing::LocalHarness h;
  write(h.local("own.bin"), "first bytes");
  h.fx.f.server.script("POST", kUploadPath,
                       std::vector<Fault>{Fault::drop_answer(), Fault::respond(400, "")});
  auto queued = h.call("enqueue_uploads", {{"paths", {h.local("own.bin").string()}}});
  ASSERT_TRUE(queued.ok) << queued.value.dump();
  const std::string task_id = queued.value["tasks"][0]["id"].get<std::string>();
  h.fx.engine->scheduler_pass();
  ASSERT_EQ(h.fx.wait_done(task_id).status, TransferStatus::Failed);
  const auto own_id = load_upload_ids(h.fx.f.db, task_id).value().generated_file_id;
  ASSERT_TRUE(own_id);
  ASSERT_EQ(h.fx.drive_content(*own_id), "first bytes");

  write(h.local("own.bin"), "second, longer bytes");
  auto retried = h.call("retry_failed");
  ASSERT_TRUE(retried.ok) << retried.value.dump();
  h.fx.engine->scheduler_pass();
  const TransferTask done = h.fx.wait_done(task_id);
  ASSERT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
  EXPECT_EQ(done.driveFileId, own_id);
  EXPECT_EQ(h.fx.drive_content(*own_id), "second, longer bytes");
  h.fx.f.server.with_drive(
      [&](DriveState& d) { EXPECT_EQ(d.count_named("root", "own.bin", false), 1u); });
  EXPECT_EQ(requests_of(h, "PATCH", std::string(kUploadPath) + "/" + *own_id), 1u);
  // The same file again is a finished task; no note: nothing went elsewhere.
  EXPECT_EQ(done.note, std::nullopt);
}

}  // namespace revision_target_test
}  // namespace tessavon
