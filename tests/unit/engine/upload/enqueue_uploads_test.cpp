// Upload enqueueing: the tasks made from files and folders, their initial
// fields, what is skipped, and the command's answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/upload_commands.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
namespace {

using testing::UploadFixture;

// Each test gets a fresh UploadFixture, which owns the temporary files folder, the engine, the
// injected clock, the event sink and the test Drive server the engine talks to.
class EnqueueUploadsTest : public ::testing::Test {
 protected:
  // Turns a name relative to the fixture's files folder into the absolute path string that the
  // engine is given and stores as localPath.
  std::string p(const std::string& relative) { return (fx.files.path() / relative).string(); }
  UploadFixture fx;
};

TEST_F(EnqueueUploadsTest, FileTaskStartsQueuedWithItsInitialFields) {
  AppSettings settings = default_settings();
  settings.enableHttp3 = true;
  settings.uploadChunkMb = 40;
  fx.make_engine(settings);
  fx.write_file("photo.JPG", 1234);
  // One existing file under the parent "folder-1" yields exactly one task, and tasks come back in
  // the order of the paths given.
  auto made = enqueue_upload_paths(*fx.engine, {p("photo.JPG")}, "folder-1");
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_EQ(made->size(), 1u);
  const TransferTask& t = (*made)[0];
  // Only the id's length is fixed, at 36 characters; its value is random.
  EXPECT_EQ(t.id.size(), 36u);
  EXPECT_EQ(t.direction, TransferDirection::Upload);
  EXPECT_EQ(t.status, TransferStatus::Queued);
  EXPECT_EQ(t.fileName, "photo.JPG");
  EXPECT_EQ(t.localPath, p("photo.JPG"));
  EXPECT_EQ(t.driveParentId, "folder-1");
  // The MIME type comes from the extension whatever its case, so ".JPG" gives image/jpeg.
  EXPECT_EQ(t.mimeType, "image/jpeg");
  EXPECT_EQ(t.totalBytes, 1234u);
  EXPECT_EQ(t.transferredBytes, 0u);
  // The enableHttp3 set above is what makes the protocol "H3/QUIC"; with the default settings it
  // is "H2", as the bounds test shows.
  EXPECT_EQ(t.protocol, "H3/QUIC");
  // uploadChunkMb counts MiB, so 40 × 1,048,576 = 41,943,040 bytes is the first chunk size.
  EXPECT_EQ(t.chunkSizeBytes, 40u * 1'048'576);
  // The injected clock never moves by itself, so the stamp equals its current time exactly.
  EXPECT_EQ(t.createdAt, fx.f.clock->unix_millis());
  EXPECT_EQ(t.updatedAt, t.createdAt);
  // Stored, in the map and announced.
  EXPECT_EQ(fx.task(t.id), t);
  // Queuing a task sends exactly one update event for it.
  EXPECT_EQ(fx.sink->updates_for(t.id), 1u);
}

TEST_F(EnqueueUploadsTest, FilesQueuedTogetherKeepTheirOrderWhileTheClockStandsStill) {
  fx.make_engine();
  const std::vector<std::string> names = {"c.bin", "a.bin", "d.bin", "b.bin", "e.bin"};
  std::vector<std::string> paths;
  for (const auto& name : names) {
    fx.write_file(name, 1);
    paths.push_back(p(name));
  }
  auto made = enqueue_upload_paths(*fx.engine, paths, "root");
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_EQ(made->size(), names.size());
  // The first is stamped with the clock's time; each later one after it.
  EXPECT_EQ((*made)[0].createdAt, fx.f.clock->unix_millis());
  // Stamps rise strictly although the clock stands still, so ordering by createdAt gives back the
  // order c, a, d, b, e.
  for (std::size_t i = 1; i < made->size(); ++i)
    EXPECT_GT((*made)[i].createdAt, (*made)[i - 1].createdAt) << names[i];
  // The list shows the newest first, and the scheduler takes the oldest first:
  // both follow the order given, not the random ids.
  std::vector<std::string> listed;
  for (const auto& t : fx.engine->list_transfers()) listed.push_back(t.fileName);
  // Newest first is the reverse of the paths given: e.bin was stamped last and c.bin first.
  EXPECT_EQ(listed, (std::vector<std::string>{"e.bin", "b.bin", "d.bin", "a.bin", "c.bin"}));
  // A second call, even for a path already queued, makes a new task stamped after the last task of
  // the first call.
  auto later = enqueue_upload_paths(*fx.engine, {p("a.bin")}, "root");
  ASSERT_TRUE(later);
  EXPECT_GT((*later)[0].createdAt, made->back().createdAt);
}

TEST_F(EnqueueUploadsTest, MimeTypesAndChunkBounds) {
  struct Case {
    std::string name;
    std::string mime;
  };
  // A name without an extension, one that only starts with a dot and one ending in a dot all fall
  // back to application/octet-stream.
  const std::vector<Case> cases = {{"README", "application/octet-stream"},
                                   {".profile", "application/octet-stream"},
                                   {"notes.", "application/octet-stream"},
                                   {"doc.PDF", "application/pdf"},
                                   {"a.md", "text/markdown"}};
  AppSettings settings = default_settings();
  settings.uploadChunkMb = 2;
  fx.make_engine(settings);
  for (const auto& c : cases) {
    fx.write_file(c.name, 1);
    auto made = enqueue_upload_paths(*fx.engine, {p(c.name)}, "root");
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)[0].mimeType, c.mime) << c.name;
    // The configured 2 MiB is raised to 4 MiB, the least first chunk size here.
    EXPECT_EQ((*made)[0].chunkSizeBytes, 4u * 1'048'576);
    EXPECT_EQ((*made)[0].protocol, "H2");
  }
}

TEST_F(EnqueueUploadsTest, MissingPathsAreSkippedAndRepeatsMakeNewTasks) {
  fx.make_engine();
  fx.write_file("a.bin", 1);
  // The missing path in the middle is skipped rather than failing the call, and the repeated path
  // yields a second task.
  auto made = enqueue_upload_paths(*fx.engine, {p("a.bin"), p("missing"), p("a.bin")}, "");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->size(), 2u);
  EXPECT_NE((*made)[0].id, (*made)[1].id);
  EXPECT_EQ((*made)[0].driveParentId, "");  // the empty text is used as it is
  // An empty list of paths succeeds with no tasks.
  auto none = enqueue_upload_paths(*fx.engine, {}, "root");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(EnqueueUploadsTest, LinksGivenAreFollowedLinksInsideAreNot) {
  fx.make_engine();
  const auto target = fx.write_file("target.txt", 77);
  // A link named directly in the list of paths.
  std::filesystem::create_symlink(target, fx.files.path() / "link.txt");
  const auto folder = fx.files.path() / "dir";
  fx.write_file("dir/real.txt", 5);
  // A link inside the folder; enqueueing does not follow it, so it makes no task.
  std::filesystem::create_symlink(target, folder / "inner-link.txt");
  std::filesystem::create_directories(folder / "empty");

  auto made = enqueue_upload_paths(*fx.engine, {p("link.txt"), folder.string()}, "root");
  ASSERT_TRUE(made) << made.error().message();
  // The two tasks are the followed link.txt and dir/real.txt; the empty folder makes no task, only
  // a Drive folder.
  ASSERT_EQ(made->size(), 2u);
  // The job reads the file the link names (it opens its source without
  // following links); Drive gets the name the user handed over.
  EXPECT_EQ((*made)[0].localPath, p("target.txt"));
  EXPECT_EQ((*made)[0].fileName, "link.txt");
  EXPECT_EQ((*made)[0].totalBytes, 77u);
  EXPECT_EQ((*made)[1].fileName, "real.txt");
  // with_drive runs these checks on the test server's Drive state: "dir" exists once under root,
  // and its empty subfolder exists under it.
  fx.f.server.with_drive([&](testing::DriveState& d) {
    EXPECT_EQ(d.count_named("root", "dir", true), 1u);
    std::string dir;
    for (const auto* item : d.children("root"))
      if (item->name == "dir") dir = item->id;
    EXPECT_EQ(d.count_named(dir, "empty", true), 1u);
    // A file found inside a folder is queued under the Drive folder made for that folder, not
    // under the parent given.
    EXPECT_EQ((*made)[1].driveParentId, dir);
  });
  // The same folder again reuses its Drive folders.
  auto again = enqueue_upload_paths(*fx.engine, {folder.string()}, "root");
  ASSERT_TRUE(again);
  fx.f.server.with_drive(
      [&](testing::DriveState& d) { EXPECT_EQ(d.count_named("root", "dir", true), 1u); });
}

TEST_F(EnqueueUploadsTest, ErrorOnALaterPathKeepsEarlierTasks) {
  fx.make_engine();
  fx.write_file("first.bin", 3);
  fx.write_file("folder/x.bin", 3);
  // A folder into an empty parent id fails the Drive id check.
  auto made = enqueue_upload_paths(*fx.engine, {p("first.bin"), p("folder")}, "");
  // The call fails as a whole, yet the task made for the file before the folder stays queued:
  // nothing is rolled back.
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind(), AppError::Kind::InvalidInput);
  auto listed = fx.engine->list_transfers();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].fileName, "first.bin");
  EXPECT_EQ(listed[0].status, TransferStatus::Queued);
}

TEST_F(EnqueueUploadsTest, CommandAnswersTheNewTasks) {
  fx.make_engine();
  fx.write_file("c.bin", 9);
  // With no parent given, the command uses "root", as the answer's driveParentId shows.
  auto answer = commands::enqueue_uploads(*fx.engine, {p("c.bin")}, std::nullopt);
  ASSERT_TRUE(answer);
  const std::string text = queued_uploads_json(*answer);
  auto j = nlohmann::json::parse(text);
  ASSERT_TRUE(j["tasks"].is_array());
  ASSERT_EQ(j["tasks"].size(), 1u);
  EXPECT_EQ(j["tasks"][0]["driveParentId"], "root");
  EXPECT_EQ(j["tasks"][0]["status"], "queued");
  // The answer is the task list's JSON exactly as transfer_tasks_json writes it, then an empty
  // invalidNames array; it matches the whole list because this is the only task.
  EXPECT_EQ(text, R"({"tasks":)" + transfer_tasks_json(fx.engine->list_transfers()) +
                      R"(,"invalidNames":[]})");
  // "x" is a well-formed id, and with no paths the answer holds two empty arrays.
  EXPECT_EQ(queued_uploads_json(*commands::enqueue_uploads(*fx.engine, {}, std::string("x"))),
            R"({"tasks":[],"invalidNames":[]})");
}

// The command checks the target folder's id before anything is queued: a
// malformed one would otherwise make tasks that Drive refuses one by one,
// long after the drop, and a place id other than My Drive names no folder.
TEST_F(EnqueueUploadsTest, CommandRefusesABadParentIdBeforeQueuingAnything) {
  fx.make_engine();
  fx.write_file("c.bin", 9);
  fx.write_file("folder/x.bin", 3);
  struct Case {
    std::string parent;
    std::optional<std::string> stored;  // nullopt: refused
  };
  // Ids made of letters, digits, '_' and '-' pass up to 128 characters after surrounding
  // whitespace is trimmed; 129 characters, inner spaces, '/', "..", an empty or blank text and
  // place ids other than "root" are refused.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"bad id", std::nullopt},
      {"a/b", std::nullopt},
      {"../x", std::nullopt},
      {"trash", std::nullopt},
      {"shared-with-me", std::nullopt},
      {"shared-drives", std::nullopt},
      {std::string(129, 'a'), std::nullopt},
      {"root", "root"},
      {" root\n", "root"},
      {"1AbC_d-9", "1AbC_d-9"},
      {"\t1AbC ", "1AbC"},
      {std::string(128, 'a'), std::string(128, 'a')},
  };
  // The folders the accepted ids name.
  fx.f.server.with_drive([&](testing::DriveState& d) {
    for (const auto& c : cases) {
      // Refused cases and "root" need no folder, and an id already in the Drive state is not added
      // twice.
      if (!c.stored || *c.stored == "root" || d.find(*c.stored)) continue;
      testing::DriveItem folder;
      folder.id = *c.stored;
      folder.name = "target";
      folder.mime_type = std::string(testing::kDriveFolderMime);
      folder.parents = {"root"};
      d.add(std::move(folder));
    }
  });
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.parent + "'");
    const auto before = fx.engine->list_transfers().size();
    // Clearing the recorded requests lets a refused case show that it sent nothing to the server.
    fx.f.server.clear_requests();
    auto answer = commands::enqueue_uploads(*fx.engine, {p("c.bin"), p("folder")}, c.parent);
    if (!c.stored) {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(answer.error().is(AppError::Kind::InvalidInput));
      // A refused id adds no task at all, not even for c.bin, which comes before the folder.
      EXPECT_EQ(fx.engine->list_transfers().size(), before);
      EXPECT_TRUE(fx.f.server.requests().empty());
      continue;
    }
    ASSERT_TRUE(answer) << answer.error().message();
    ASSERT_EQ(answer->tasks.size(), 2u);
    // The stored parent is the trimmed id, so " root\n" becomes "root".
    EXPECT_EQ(answer->tasks[0].driveParentId, c.stored);
  }
}

}  // namespace
}  // namespace tessavon
