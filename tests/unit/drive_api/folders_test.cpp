/*
 * Tests ensure_drive_folder against the fake Drive server. It trims the name and validates the
 * name and parent before sending anything. It then queries one non-trashed folder of that name
 * under the parent and creates one by POST if none is found. When a create fails with a retryable
 * error, it queries again before posting, so a create whose answer was lost is not repeated.
 * Concurrent calls for one missing folder end with a single folder.
 */
#include "drive_api/folders.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ops_test_util.hpp"
#include "support/drive_fixture.hpp"
#include "support/drive_routes.hpp"

namespace tessavon {
namespace {

using testing::DriveFixture;
using testing::DriveState;
using testing::Fault;
using testing::form_query;
using testing::upper_escapes;

constexpr const char* kFilesPath = "/drive/v3/files";
// The create request asks for every DriveFile field and supports shared drives.
const std::string kCreateTarget =
    "/drive/v3/"
    "files?fields=id,name,mimeType,size,modifiedTime,md5Checksum,sha256Checksum,thumbnailLink,"
    "parents"
    "&supportsAllDrives=true";

// Builds the expected look-up target with the same form encoding as the client, asking for at most
// one result.
std::string look_up_target(const std::string& q) {
  return std::string(kFilesPath) + "?" +
         form_query({{"q", q},
                     {"fields",
                      "files(id,name,mimeType,size,modifiedTime,md5Checksum,sha256Checksum,"
                      "thumbnailLink,parents)"},
                     {"pageSize", "1"},
                     {"supportsAllDrives", "true"},
                     {"includeItemsFromAllDrives", "true"}});
}

// Returns the methods of all requests on the files path, in the order they arrived.
std::vector<std::string> methods(const DriveFixture& f) {
  std::vector<std::string> out;
  for (const auto& r : f.server.requests_to(kFilesPath)) out.push_back(r.method);
  return out;
}

// The query pins the name, the parent, the folder mime type and trashed = false. upper_escapes
// makes the comparison independent of percent-escape case.
TEST(EnsureDriveFolderTest, ReturnsTheExistingFolder) {
  DriveFixture f;
  std::string id = f.server.with_drive([](DriveState& d) { return d.add_folder("Photos"); });
  auto folder = ensure_drive_folder(f.drive, "Photos", "root");
  ASSERT_TRUE(folder) << folder.error().debug_string();
  EXPECT_EQ(folder->id, id);
  EXPECT_TRUE(folder->isFolder);
  auto requests = f.server.requests_to(kFilesPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(upper_escapes(requests[0].target),
            "/drive/v3/files?q=name+%3D+%27Photos%27+and+%27root%27+in+parents+and+mimeType+%3D+"
            "%27application%2Fvnd.google-apps.folder%27+and+trashed+%3D+false&fields=files%28id%"
            "2Cname%2CmimeType%2Csize%2CmodifiedTime%2Cmd5Checksum%2C"
            "sha256Checksum%2CthumbnailLink%2Cparents%29&pageSize=1&supportsAllDrives=true&"
            "includeItemsFromAllDrives=true");
}

TEST(EnsureDriveFolderTest, CreatesAMissingFolderWithTheTrimmedName) {
  DriveFixture f;
  // The trim removes the tab and the ideographic space as well. In the query, the quote and the
  // backslash are each escaped with a backslash, while the JSON body carries the name as it is.
  auto folder = ensure_drive_folder(f.drive, " \tIt's a\\b \u3000", "root");
  ASSERT_TRUE(folder) << folder.error().debug_string();
  EXPECT_EQ(folder->name, "It's a\\b");
  EXPECT_TRUE(folder->isFolder);
  auto requests = f.server.requests_to(kFilesPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(
      upper_escapes(requests[0].target),
      look_up_target(R"(name = 'It\'s a\\b' and 'root' in parents and )"
                     R"(mimeType = 'application/vnd.google-apps.folder' and trashed = false)"));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(upper_escapes(requests[1].target), kCreateTarget);
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(
      requests[1].body,
      R"({"mimeType":"application/vnd.google-apps.folder","name":"It's a\\b","parents":["root"]})");
  // The fake server stores the real root id as the parent, not the "root" alias that was sent.
  f.server.with_drive([&](DriveState& d) {
    EXPECT_EQ(d.count_named("root", "It's a\\b", true), 1u);
    EXPECT_EQ(d.find(folder->id)->parents, std::vector<std::string>{d.root_id()});
  });
  EXPECT_EQ(folder->parents, f.server.with_drive([](DriveState& d) {
    return std::vector<std::string>{d.root_id()};
  }));

  // Asked again, the folder made by the first call is found.
  auto again = ensure_drive_folder(f.drive, "It's a\\b", "root");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, folder->id);
}

// What the parent holds under the name, in Drive's listing order.
enum class Held { File, Folder, TrashedFolder };

// One case of what the parent holds under the name, with the folder expected back and the number
// of creates.
struct FolderCase {
  const char* what;
  std::vector<Held> held;
  std::size_t returned;  // index into `held` of the folder returned; npos: a new one
  std::size_t created;   // POSTs sent
};

// Because the query asks only for live folders, a file listed first is passed over and a trashed
// folder is ignored. With two folders the first one is returned and none is created.
TEST(EnsureDriveFolderTest, OnlyAFolderOfThatNameCounts) {
  constexpr std::size_t kNew = std::string::npos;
  const std::vector<FolderCase> cases = {
      {"a file listed first, a folder after it", {Held::File, Held::Folder}, 1, 0},
      {"a file only", {Held::File}, kNew, 1},
      {"a trashed folder only", {Held::TrashedFolder}, kNew, 1},
      {"two folders", {Held::Folder, Held::Folder}, 0, 0},
      {"nothing", {}, kNew, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriveFixture f;
    std::string parent;
    std::vector<std::string> ids;
    f.server.with_drive([&](DriveState& d) {
      parent = d.add_folder("Parent");
      for (Held h : c.held) {
        if (h == Held::File) ids.push_back(d.add_file("Docs", parent, "not a folder"));
        if (h != Held::File) ids.push_back(d.add_folder("Docs", parent));
        if (h == Held::TrashedFolder) d.find(ids.back())->trashed = true;
      }
    });
    // Asked three times, as the issue's report did: never more than one new folder.
    std::set<std::string> answered;
    // Repeated calls must all return the same folder and create at most one.
    for (int i = 0; i < 3; ++i) {
      auto folder = ensure_drive_folder(f.drive, "Docs", parent);
      ASSERT_TRUE(folder) << folder.error().debug_string();
      EXPECT_TRUE(folder->isFolder);
      answered.insert(folder->id);
    }
    ASSERT_EQ(answered.size(), 1u);
    if (c.returned != kNew) {
      EXPECT_EQ(*answered.begin(), ids[c.returned]);
    } else {
      // When a new folder is expected, the returned id must be none of the ids set up beforehand.
      EXPECT_EQ(std::ranges::count(ids, *answered.begin()), 0);
    }
    std::size_t posts = 0;
    for (const auto& m : methods(f)) posts += m == "POST";
    EXPECT_EQ(posts, c.created);
    // The live folders are those set up plus the one created, if any; a trashed folder counts for
    // neither.
    const std::size_t live_folders =
        std::ranges::count(c.held, Held::Folder) + (c.returned == kNew ? 1 : 0);
    EXPECT_EQ(
        f.server.with_drive([&](DriveState& d) { return d.count_named(parent, "Docs", true); }),
        live_folders);
  }
}

// Both checks fail before any request. The parent is not trimmed, so its error quotes " root" with
// its leading space.
TEST(EnsureDriveFolderTest, RejectsBlankNamesAndBadParents) {
  DriveFixture f;
  auto blank = ensure_drive_folder(f.drive, " \t ", "root");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind(), AppError::Kind::InvalidInput);
  EXPECT_EQ(blank.error().text(), "Tên thư mục không được để trống.");
  auto parent = ensure_drive_folder(f.drive, "A", " root");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().text(), "ID Google Drive không hợp lệ:  root");
  EXPECT_TRUE(f.server.requests().empty());
}

TEST(EnsureDriveFolderTest, ConcurrentCallsForOneMissingFolderLeaveOne) {
  DriveFixture f;
  constexpr int kCalls = 20;
  // Each slot starts as a cancelled failure, so a thread that never wrote its result fails the
  // check.
  std::vector<Result<DriveFile>> results(kCalls, Result<DriveFile>(fail(AppError::cancelled())));
  {
    // The jthreads join at the end of this block, before the results are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kCalls; ++i)
      threads.emplace_back([&, i] { results[i] = ensure_drive_folder(f.drive, "Upload", "root"); });
  }
  std::set<std::string> ids;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().debug_string();
    ids.insert(r->id);
  }
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(
      f.server.with_drive([](DriveState& d) { return d.count_named("root", "Upload", true); }), 1u);
  std::size_t posts = 0;
  for (const auto& m : methods(f)) posts += m == "POST";
  EXPECT_EQ(posts, 1u);
}

// Fault::drop_after lets the server apply the create but cuts the answer. The client waits once,
// looks up again and finds the folder, so there is no second POST.
TEST(EnsureDriveFolderTest, LooksUpAgainBeforeResendingACreateThatMayHaveArrived) {
  // The creation is carried out but its answer is cut off: the retry finds
  // the folder instead of making a second one.
  DriveFixture f;
  f.server.script("POST", kFilesPath, Fault::drop_after(3));
  auto folder = ensure_drive_folder(f.drive, "Once", "root");
  ASSERT_TRUE(folder) << folder.error().debug_string();
  EXPECT_EQ(methods(f), (std::vector<std::string>{"GET", "POST", "GET"}));
  EXPECT_EQ(f.server.with_drive([](DriveState& d) { return d.count_named("root", "Once", true); }),
            1u);
  EXPECT_EQ(f.clock->sleeps().size(), 1u);
}

// A 503 on the create means the folder was not made. The second look-up finds nothing, so the
// create is sent again.
TEST(EnsureDriveFolderTest, CreatesAgainWhenTheLookUpFindsNothing) {
  DriveFixture f;
  f.server.script(
      "POST", kFilesPath,
      Fault::respond(503, testing::drive_error_body(503, "Backend Error", "backendError")));
  auto folder = ensure_drive_folder(f.drive, "Twice", "root");
  ASSERT_TRUE(folder) << folder.error().debug_string();
  EXPECT_EQ(methods(f), (std::vector<std::string>{"GET", "POST", "GET", "POST"}));
  EXPECT_EQ(f.server.with_drive([](DriveState& d) { return d.count_named("root", "Twice", true); }),
            1u);
}

// The fake server answers 400 when the parent is a file. A 400 is not retryable, so no second
// look-up or create follows.
TEST(EnsureDriveFolderTest, RefusedCreationIsNotLookedUpAgain) {
  DriveFixture f;
  std::string file = f.server.with_drive([](DriveState& d) { return d.add_file("f", "root", ""); });
  auto folder = ensure_drive_folder(f.drive, "Inside", file);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), AppError::Kind::DriveApi);
  EXPECT_EQ(folder.error().status(), 400);
  EXPECT_EQ(methods(f), (std::vector<std::string>{"GET", "POST"}));
}

}  // namespace
}  // namespace tessavon
