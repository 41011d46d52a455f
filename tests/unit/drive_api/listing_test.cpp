/*
 * Tests list_drive_items and list_whole_folder against the fake Drive server that DriveFixture
 * provides. Each test either seeds a DriveState through with_drive or scripts raw answers with
 * Fault. It then calls the listing and checks the returned DriveFile records and the requests the
 * server recorded. Expected targets are built here with form_query, apart from the client's own
 * encoder, and compared after upper_escapes, so the case of the hex digits cannot cause a
 * mismatch. The cases cover how the folder id and search text choose the query, page tokens, page
 * caps and their warnings, repeated tokens, and errors partway through a listing.
 */
#include "drive_api/listing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "drive_api/drive_log.hpp"
#include "ops_test_util.hpp"
#include "support/drive_fixture.hpp"
#include "support/drive_routes.hpp"
#include "support/log_capture.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace listing_test {

using testing::DriveFixture;
using testing::DriveItem;
using testing::DriveState;
using testing::Fault;
using testing::form_query;
using testing::upper_escapes;

// requests_to filters the recorded requests by this path, so file-listing calls are counted apart
// from calls to /drive/v3/drives.
constexpr const char* kFilesPath = "/drive/v3/files";
// The client must send exactly this field list, in this order, because it is part of the expected
// target string.
const std::string kFields =
    "nextPageToken,files(id,name,mimeType,size,modifiedTime,md5Checksum,sha256Checksum,"
    "thumbnailLink,parents)";

// The result is the path, then "?", then five form-encoded pairs in the order the client must send
// them. The branch table shows the page size is "500" for a folder and "200" for a search, the
// trash or shared-with-me.
std::string files_target(const std::string& q, const std::string& page_size) {
  return std::string(kFilesPath) + "?" +
         form_query({{"q", q},
                     {"fields", kFields},
                     {"pageSize", page_size},
                     {"supportsAllDrives", "true"},
                     {"includeItemsFromAllDrives", "true"}});
}

std::vector<std::string> names(const std::vector<DriveFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

// One row of the branch table holds the folder id and optional search text that go in, and the one
// target that must come out.
struct BranchCase {
  std::string folder_id;
  std::optional<std::string> search;
  std::string target;  // the one request expected
};

// A non-blank search, once trimmed, takes precedence over any folder id, even an invalid, empty or
// special one. A search of blanks only counts as no search. The special ids are matched by case,
// so "Shared-Drives" is listed as an ordinary folder id. Every row must cause exactly one request.
TEST(ListDriveItemsTest, BranchTableAndPrecedenceOfSearch) {
  const std::string search_q = "trashed = false and name contains 'report'";
  const std::vector<BranchCase> cases = {
      {"root", "  report \t", files_target(search_q, "200")},
      {"not a valid id!", "report", files_target(search_q, "200")},
      {"", "report", files_target(search_q, "200")},
      {"shared-drives", "report", files_target(search_q, "200")},
      {"root", "   ", files_target("'root' in parents and trashed = false", "500")},
      {"root", std::nullopt, files_target("'root' in parents and trashed = false", "500")},
      {"trash", std::nullopt, files_target("trashed = true", "200")},
      {"shared-with-me", std::nullopt,
       files_target("sharedWithMe = true and trashed = false", "200")},
      {"Shared-Drives", std::nullopt,
       files_target("'Shared-Drives' in parents and trashed = false", "500")},
      {"shared-drives", std::nullopt,
       "/drive/v3/drives?fields=nextPageToken%2Cdrives%28id%2Cname%2CcreatedTime%29&pageSize=100"},
  };
  DriveFixture f;
  f.server.with_drive([](DriveState& d) { d.add_folder("Shared-Drives"); });
  for (const auto& c : cases) {
    // Clearing the log before each case means requests() holds only this call, so the count of 1
    // checks that this branch does not paginate.
    f.server.clear_requests();
    // The view refers to c.search, and c.search outlives the call.
    std::optional<std::string_view> search;
    if (c.search) search = *c.search;
    auto items = list_drive_items(f.drive, c.folder_id, search);
    ASSERT_TRUE(items) << c.folder_id << ": " << items.error().debug_string();
    auto requests = f.server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.folder_id;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(upper_escapes(requests[0].target), c.target) << c.folder_id;
  }
}

// A trailing blank, a slash, an empty id and a 129-character id are all refused with InvalidInput
// before anything is sent. The message ends with the id exactly as given. The empty id fails here
// but passes in the branch table, because there the search text takes precedence before the id is
// checked.
TEST(ListDriveItemsTest, InvalidFolderIdSendsNothing) {
  DriveFixture f;
  for (std::string id :
       std::vector<std::string>{"shared-drives ", "a/b", "", std::string(129, 'a')}) {
    auto items = list_drive_items(f.drive, id, std::nullopt);
    ASSERT_FALSE(items) << id;
    EXPECT_EQ(items.error().kind(), AppError::Kind::InvalidInput);
    EXPECT_EQ(items.error().text(), "ID Google Drive không hợp lệ: " + id);
  }
  EXPECT_TRUE(f.server.requests().empty());
}

// The folder holds a file, a subfolder, a trashed file and an empty file. The shared item is added
// with no parent. The folder listing must exclude the trashed file and the shared item, and must
// keep the order in which the items were added.
TEST(ListDriveItemsTest, FolderTrashAndSharedWithMe) {
  DriveFixture f;
  std::string folder;
  f.server.with_drive([&](DriveState& d) {
    folder = d.add_folder("Photos");
    d.add_file("a.txt", folder, "hello");
    d.add_folder("Sub", folder);
    // Once trashed, this file must show up only in the "trash" listing.
    d.find(d.add_file("gone.txt", folder, "x"))->trashed = true;
    d.add_file("a2.txt", folder, "");
    DriveItem shared;
    shared.name = "from a friend.pdf";
    shared.shared_with_me = true;
    shared.content = "pdf";
    d.add(shared);
  });

  auto items = list_drive_items(f.drive, folder, std::nullopt);
  ASSERT_TRUE(items) << items.error().debug_string();
  EXPECT_EQ(names(*items), (std::vector<std::string>{"a.txt", "Sub", "a2.txt"}));
  const DriveFile& a = (*items)[0];
  // 5 is the byte length of "hello".
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.md5Checksum, "5d41402abc4b2a76b9719d911017c592");  // MD5 of "hello"
  EXPECT_EQ(a.parents, std::vector<std::string>{folder});
  EXPECT_FALSE(a.isFolder);
  EXPECT_TRUE((*items)[1].isFolder);
  EXPECT_EQ((*items)[1].mimeType, "application/vnd.google-apps.folder");
  // Folders report size 0.
  EXPECT_EQ((*items)[1].size, 0u);

  auto trash = list_drive_items(f.drive, "trash", std::nullopt);
  ASSERT_TRUE(trash);
  EXPECT_EQ(names(*trash), std::vector<std::string>{"gone.txt"});

  auto shared = list_drive_items(f.drive, "shared-with-me", std::nullopt);
  ASSERT_TRUE(shared);
  EXPECT_EQ(names(*shared), std::vector<std::string>{"from a friend.pdf"});

  // The subfolder has no children, so the listing is a successful empty vector, not an error.
  auto empty = list_drive_items(f.drive, (*items)[1].id, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Five files at two per page come back as pages of 2, 2 and 1, which makes three requests. Only
// the first request carries no pageToken.
TEST(ListDriveItemsTest, PagesCarryThePreviousToken) {
  DriveFixture f;
  std::string folder;
  f.server.with_drive([&](DriveState& d) {
    folder = d.add_folder("Many");
    for (int i = 0; i < 5; ++i) d.add_file("f" + std::to_string(i), folder, "x");
    d.max_page_items = 2;
  });
  auto items = list_drive_items(f.drive, folder, std::nullopt);
  ASSERT_TRUE(items) << items.error().debug_string();
  EXPECT_EQ(names(*items), (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4"}));
  auto requests = f.server.requests_to(kFilesPath);
  ASSERT_EQ(requests.size(), 3u);
  const std::string first = files_target("'" + folder + "' in parents and trashed = false", "500");
  EXPECT_EQ(upper_escapes(requests[0].target), first);
  // Each later page repeats the query and adds the token of the page before.
  EXPECT_THAT(upper_escapes(requests[1].target), ::testing::StartsWith(first + "&pageToken="));
  EXPECT_THAT(upper_escapes(requests[2].target), ::testing::StartsWith(first + "&pageToken="));
  // The two later targets differ, so each page must send the token of the page before it rather
  // than reusing one token.
  EXPECT_NE(requests[1].target, requests[2].target);
}

// Folder listings stop after 20 pages and searches after 3, with two items per page. 45 items
// would need 23 pages, so the listing is cut at 20 pages, 40 items and one warning. 40 items fill
// exactly 20 pages and the last page has no next token, so no warning is logged. 7 items searched
// would need 4 pages, so the search is cut at 3 pages and 6 items.
TEST(ListDriveItemsTest, PageCapsStopTheListingAndWarn) {
  struct CapCase {
    std::string name;
    int items;
    bool search;
    std::size_t requests;
    std::size_t listed;
    bool warned;
  };
  const std::vector<CapCase> cases = {
      {"folder cut at 20 pages", 45, false, 20, 40, true},
      {"folder that fits 20 pages", 40, false, 20, 40, false},
      {"search cut at 3 pages", 7, true, 3, 6, true},
  };
  for (const auto& c : cases) {
    DriveFixture f;
    // All levels of the drive_api logger are captured, so any extra log line at all would break
    // the one-line check.
    testing::LogCapture log("tessavon_lib::drive_api=trace");
    std::string folder;
    f.server.with_drive([&](DriveState& d) {
      folder = d.add_folder("Big");
      // Every name starts with "match", so a search for "match" finds all the items.
      for (int i = 0; i < c.items; ++i) d.add_file("match " + std::to_string(i), folder, "");
      d.max_page_items = 2;
    });
    std::optional<std::string_view> search;
    if (c.search) search = "match";
    auto items = list_drive_items(f.drive, folder, search);
    ASSERT_TRUE(items) << c.name << ": " << items.error().debug_string();
    EXPECT_EQ(items->size(), c.listed) << c.name;
    EXPECT_EQ(f.server.requests_to(kFilesPath).size(), c.requests) << c.name;
    auto lines = log.lines();
    if (c.warned) {
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_THAT(lines[0], ::testing::HasSubstr("[warning] tessavon_lib::drive_api: listing"));
      EXPECT_THAT(lines[0], ::testing::HasSubstr(fmt::format("{} items", c.listed)));
      EXPECT_THAT(lines[0], ::testing::Not(::testing::HasSubstr("match")));  // no search text
    } else {
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
}

// An empty nextPageToken ends the listing just as a missing one would. A file with no mimeType
// takes application/octet-stream.
TEST(ListDriveItemsTest, EmptyNextPageTokenEndsTheListing) {
  DriveFixture f;
  f.server.script("GET", kFilesPath,
                  Fault::respond(200, R"({"files":[{"id":"a","name":"A"}],"nextPageToken":""})"));
  auto items = list_drive_items(f.drive, "root", std::nullopt);
  ASSERT_TRUE(items) << items.error().debug_string();
  EXPECT_EQ(names(*items), std::vector<std::string>{"A"});
  EXPECT_EQ((*items)[0].mimeType, "application/octet-stream");
  EXPECT_EQ(f.server.requests_to(kFilesPath).size(), 1u);
}

// The first scripted entry is a default Fault and the second answers 404. The listing must return
// the Drive error's status and message, and must not return the items of the first page.
TEST(ListDriveItemsTest, ErrorOnSecondPageDiscardsEverything) {
  DriveFixture f;
  std::string folder;
  f.server.with_drive([&](DriveState& d) {
    folder = d.add_folder("Two pages");
    for (int i = 0; i < 3; ++i) d.add_file("f" + std::to_string(i), folder, "");
    d.max_page_items = 2;
  });
  f.server.script("GET", kFilesPath,
                  {Fault{}, Fault::respond(404, testing::drive_error_body(404, "File not found: x.",
                                                                          "notFound"))});
  auto items = list_drive_items(f.drive, folder, std::nullopt);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().kind(), AppError::Kind::DriveApi);
  EXPECT_EQ(items.error().status(), 404);
  EXPECT_EQ(items.error().text(), "File not found: x.");
  EXPECT_EQ(f.server.requests_to(kFilesPath).size(), 2u);
}

// 122 shared drives at a page size of 100 take two requests. Each drive becomes a folder record:
// folder mime type, size 0, its createdTime as modifiedTime, no checksums or thumbnail, isFolder
// set and no parents.
TEST(ListDriveItemsTest, SharedDrivesAreFolderRecordsOverAllPages) {
  DriveFixture f;
  f.server.with_drive([](DriveState& d) {
    d.add_shared_drive("Team", "2023-05-01T10:00:00.000Z");
    d.add_shared_drive("No date", std::nullopt);
    for (int i = 0; i < 120; ++i) d.add_shared_drive("D" + std::to_string(i), std::nullopt);
  });
  auto items = list_drive_items(f.drive, "shared-drives", std::nullopt);
  ASSERT_TRUE(items) << items.error().debug_string();
  ASSERT_EQ(items->size(), 122u);
  auto requests = f.server.requests_to("/drive/v3/drives");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(upper_escapes(requests[1].target), ::testing::HasSubstr("&pageSize=100&pageToken="));

  const DriveFile& team = (*items)[0];
  // with_drive returns what the lambda returns, here the id the fake assigned to the first drive.
  const std::string team_id =
      f.server.with_drive([](DriveState& d) { return d.shared_drives()[0].id; });
  EXPECT_EQ(team, (DriveFile{team_id,
                             "Team",
                             "application/vnd.google-apps.folder",
                             0,
                             "2023-05-01T10:00:00.000Z",
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             true,
                             {}}));
  EXPECT_EQ((*items)[1].modifiedTime, std::nullopt);
  // A missing date is written to JSON as null rather than being left out.
  EXPECT_THAT(drive_file_json((*items)[1]), ::testing::HasSubstr("\"modifiedTime\":null"));

  // The items of a shared drive are listed through its id like a folder's.
  f.server.with_drive([&](DriveState& d) { d.add_file("plan.txt", team_id, "p"); });
  auto inside = list_drive_items(f.drive, team_id, std::nullopt);
  ASSERT_TRUE(inside);
  EXPECT_EQ(names(*inside), std::vector<std::string>{"plan.txt"});
}

// Each scripted page carries one drive and a next token, so only the cap can end the listing.
// Items and requests must both equal kSharedDrivePageCap.
TEST(ListDriveItemsTest, SharedDrivesStopAtTheirPageCap) {
  DriveFixture f;
  testing::LogCapture log("tessavon_lib::drive_api=warn");
  // A server that always has another page.
  std::vector<Fault> pages;
  for (int i = 0; i < 30; ++i)
    pages.push_back(Fault::respond(
        200,
        fmt::format(R"({{"drives":[{{"id":"d{0}","name":"D{0}"}}],"nextPageToken":"t{0}"}})", i)));
  f.server.script("GET", "/drive/v3/drives", pages);
  auto items = list_drive_items(f.drive, "shared-drives", std::nullopt);
  ASSERT_TRUE(items) << items.error().debug_string();
  EXPECT_EQ(items->size(), kSharedDrivePageCap);
  EXPECT_EQ(f.server.requests_to("/drive/v3/drives").size(), kSharedDrivePageCap);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("cap of 20 pages"));
}

TEST(ListDriveItemsTest, APageTokenGivenTwiceEndsTheListing) {
  struct TokenCase {
    std::string folder;
    std::string path;
    std::string page;  // a page that names the token "again"
  };
  const std::vector<TokenCase> cases = {
      {"shared-drives", "/drive/v3/drives",
       R"({"drives":[{"id":"d1","name":"D"}],"nextPageToken":"again"})"},
      {"root", kFilesPath, R"({"files":[{"id":"f1","name":"F"}],"nextPageToken":"again"})"},
  };
  for (const auto& c : cases) {
    DriveFixture f;
    testing::LogCapture log("tessavon_lib::drive_api=warn");
    // Ten identical answers are scripted so the server cannot run out, although only two are used.
    f.server.script("GET", c.path, std::vector<Fault>(10, Fault::respond(200, c.page)));
    auto items = list_drive_items(f.drive, c.folder, std::nullopt);
    ASSERT_TRUE(items) << c.folder << ": " << items.error().debug_string();
    // The first page, then the page its token led to; that page's token was
    // seen before, so the listing ends there.
    EXPECT_EQ(items->size(), 2u) << c.folder;
    EXPECT_EQ(f.server.requests_to(c.path).size(), 2u) << c.folder;
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.folder;
    EXPECT_THAT(lines[0], ::testing::HasSubstr("given twice"));
  }
}

// A listing that must be whole cannot end at a repeated token: the rest of
// the folder would be missing without a word.
TEST(ListDriveItemsTest, AWholeListingFailsAtAPageTokenGivenTwice) {
  DriveFixture f;
  f.server.script(
      "GET", kFilesPath,
      std::vector<Fault>(
          10,
          Fault::respond(200, R"({"files":[{"id":"f1","name":"F"}],"nextPageToken":"again"})")));
  // The callback runs after each page with the running count of items. told therefore records 1
  // and then 2 before the repeated token makes list_whole_folder fail with a message that carries
  // the count 2.
  std::vector<std::size_t> told;
  auto whole = list_whole_folder(f.drive, "root", {},
                                 [&](unsigned, std::size_t items) { told.push_back(items); });
  ASSERT_FALSE(whole);
  EXPECT_THAT(whole.error().message(), ::testing::HasSubstr("danh sách dừng ở 2 mục"));
  EXPECT_EQ(told, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(f.server.requests_to(kFilesPath).size(), 2u);
}

// The search text is trimmed to "'s a\", and both the quote and the backslash are escaped with a
// backslash in the query. Only the first file contains that text: the third file lacks the
// backslash, and the trashed copy is excluded by "trashed = false". The folder id "ignored" is
// never used because the search takes precedence.
TEST(ListDriveItemsTest, SearchTextWithQuoteAndBackslashFindsItsFile) {
  DriveFixture f;
  f.server.with_drive([](DriveState& d) {
    d.add_file(R"(it's a\b.txt)", "root", "1");
    d.add_file("its ab.txt", "root", "2");
    d.add_file(R"(it's a b.txt)", "root", "3");
    d.add_file(R"(old 's a\ copy)", "root", "4");
    d.find(d.items().back()->id)->trashed = true;
  });
  auto items = list_drive_items(f.drive, "ignored", std::string_view(R"( 's a\ )"));
  ASSERT_TRUE(items) << items.error().debug_string();
  EXPECT_EQ(names(*items), std::vector<std::string>{R"(it's a\b.txt)"});
  auto requests = f.server.requests_to(kFilesPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(upper_escapes(requests[0].target),
            files_target(R"(trashed = false and name contains '\'s a\\')", "200"));
}

}  // namespace listing_test
}  // namespace tessavon
