// The test Drive's change feed: start tokens, pages, removed and trashed
// items, shared drives and expired tokens, as the sync pairs rely on them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/test_server.hpp"

namespace tessavon::testing {
namespace {

// Runs each test against a fresh TestServer and reads the change feed over plain HTTP.
class ChangesFeedTest : public ::testing::Test {
 protected:
  TestServer server;
  // The client is declared after server, so the server already exists and its port can be read
  // when the client is built.
  httplib::Client client{"127.0.0.1", server.port()};

  // Every answer is parsed as JSON whatever its status, so error bodies can be inspected too. If
  // no response arrives, an empty JSON value is returned so the test can go on and report later
  // failures.
  nlohmann::json get(const std::string& target, int expected_status = 200) {
    auto res = client.Get(target);
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, expected_status) << target << ": " << res->body;
    return nlohmann::json::parse(res->body);
  }
  // The query lets callers ask for a start token with shared-drive parameters.
  std::string start_token(const std::string& query = {}) {
    return get("/drive/v3/changes/startPageToken" + query)["startPageToken"];
  }
  // Every change from `token`, page by page; answers the file ids (with
  // "-" before removed ones) and the token for next time.
  std::pair<std::vector<std::string>, std::string> all_changes(std::string token,
                                                               const std::string& extra = {}) {
    std::vector<std::string> ids;
    // pageSize=2 forces several pages, and the 100-page cap turns a feed that never ends into a
    // test failure instead of an endless loop.
    for (int pages = 0; pages < 100; ++pages) {
      auto page = get("/drive/v3/changes?pageSize=2&pageToken=" + token + extra);
      for (const auto& c : page["changes"])
        ids.push_back((c["removed"].get<bool>() ? "-" : "") + c["fileId"].get<std::string>());
      // Only the last page carries newStartPageToken. Every earlier page must be full, with
      // exactly two changes, and passes nextPageToken on.
      if (page.contains("newStartPageToken")) return {ids, page["newStartPageToken"]};
      EXPECT_EQ(page["changes"].size(), 2u);
      token = page["nextPageToken"];
    }
    ADD_FAILURE() << "the feed never ended";
    return {};
  }
};

// Each item appears once, at the place of its latest change. a is added before b and c but renamed
// after them, so the order is b, c, a.
TEST_F(ChangesFeedTest, ListsEachChangedItemOnceInPagesFromTheToken) {
  const std::string before = server.with_drive([](DriveState& d) { return d.add_folder("Old"); });
  const std::string token = start_token();
  auto [a, b, c] = server.with_drive([](DriveState& d) {
    std::string first = d.add_file("a.txt", "root", "1");
    std::string second = d.add_file("b.txt", "root", "2");
    std::string third = d.add_file("c.txt", "root", "3");
    d.change_item(first)->name = "a2.txt";  // a's later change moves it behind c
    return std::tuple{first, second, third};
  });
  auto [ids, next] = all_changes(token);
  EXPECT_EQ(ids, (std::vector<std::string>{b, c, a}));
  // Reading again from the returned token gives nothing, because nothing has changed since.
  EXPECT_EQ(all_changes(next).first, std::vector<std::string>{});
  // The hand-written token "1-1" reaches back past the moment `token` was taken, so the folder
  // added earlier is listed.
  const auto from_start = all_changes("1-1").first;
  EXPECT_NE(std::ranges::find(from_start, before), from_start.end());

  // Without pageSize the whole feed fits on one page. The fields mask keeps only the named parts,
  // and the rename raised a's version to "2".
  auto page = get("/drive/v3/changes?pageToken=" + token +
                  "&fields=newStartPageToken,changes(fileId,file(name,version))");
  EXPECT_EQ(page["changes"].back()["file"]["name"], "a2.txt");
  EXPECT_EQ(page["changes"].back()["file"]["version"], "2");
  EXPECT_EQ(page["newStartPageToken"], next);
}

// A move through addParents/removeParents, a PATCH that trashes and a DELETE each record one
// change, in that order.
TEST_F(ChangesFeedTest, RoutesOfTheServerNoteTheirChanges) {
  auto [folder, moved, trashed, gone] = server.with_drive([](DriveState& d) {
    std::string f = d.add_folder("F");
    return std::tuple{f, d.add_file("m.txt", f, "m"), d.add_file("t.txt", f, "t"),
                      d.add_file("g.txt", f, "g")};
  });
  const std::string token = start_token();
  const std::string root = server.with_drive([](DriveState& d) { return d.root_id(); });
  ASSERT_EQ(
      client
          .Patch("/drive/v3/files/" + moved + "?addParents=" + root + "&removeParents=" + folder,
                 "{}", "application/json")
          ->status,
      200);
  ASSERT_EQ(
      client.Patch("/drive/v3/files/" + trashed, R"({"trashed":true})", "application/json")->status,
      200);
  ASSERT_EQ(client.Delete("/drive/v3/files/" + gone)->status, 204);

  auto page = get("/drive/v3/changes?pageToken=" + token +
                  "&fields=changes(fileId,removed,file(parents,trashed))");
  // A trashed file is still a normal change that carries its file. A deleted one is marked removed
  // and has no file.
  ASSERT_EQ(page["changes"].size(), 3u);
  EXPECT_EQ(page["changes"][0]["file"]["parents"][0], root);
  EXPECT_EQ(page["changes"][1]["file"]["trashed"], true);
  EXPECT_EQ(page["changes"][2]["removed"], true);
  EXPECT_FALSE(page["changes"][2].contains("file"));
  // With includeRemoved=false the deleted file drops out, while the moved and trashed files stay.
  EXPECT_EQ(all_changes(token, "&includeRemoved=false").first,
            (std::vector<std::string>{moved, trashed}));
}

// Items in a shared drive appear only when the caller sends both supportsAllDrives and
// includeItemsFromAllDrives. driveId narrows the feed to that one drive.
TEST_F(ChangesFeedTest, SharedDriveChangesOnlyForCallersThatAskForThem) {
  const std::string token = start_token();
  auto [drive_id, inside, mine] = server.with_drive([](DriveState& d) {
    std::string id = d.add_shared_drive("Team", std::nullopt).id;
    return std::tuple{id, d.add_file("team.txt", id, "x"), d.add_file("mine.txt", "root", "y")};
  });
  EXPECT_EQ(all_changes(token).first, std::vector<std::string>{mine});
  EXPECT_EQ(all_changes(token, "&supportsAllDrives=true&includeItemsFromAllDrives=true").first,
            (std::vector<std::string>{inside, mine}));
  EXPECT_EQ(all_changes(token, "&supportsAllDrives=true&driveId=" + drive_id).first,
            std::vector<std::string>{inside});
  get("/drive/v3/changes?pageToken=" + token + "&driveId=" + drive_id, 404);
  EXPECT_FALSE(start_token("?supportsAllDrives=true&driveId=" + drive_id).empty());
}

// Each call to expire_change_tokens makes older tokens fail with the given status, and the error
// body repeats it as its code.
TEST_F(ChangesFeedTest, RefusesExpiredAndForeignTokens) {
  const std::string token = start_token();
  server.with_drive([](DriveState& d) { d.add_file("a", "root", "a"); });
  for (int status : {410, 404}) {
    server.with_drive([&](DriveState& d) { d.expire_change_tokens(status); });
    auto error = get("/drive/v3/changes?pageToken=" + token, status);
    EXPECT_EQ(error["error"]["code"], status);
  }
  // A token taken after the expiries still works and has nothing to list.
  EXPECT_EQ(all_changes(start_token()).first, std::vector<std::string>{});
  // Two eras have ended: "3-" tokens are current ones.
  for (std::string bad : {"x", "1", "4-1", "3-0", "3-99999", ""})
    get("/drive/v3/changes?pageToken=" + bad, 400);
  get("/drive/v3/changes", 400);
  get("/drive/v3/changes?pageSize=1001&pageToken=" + start_token(), 400);
}

// count_requests matches on method and path, and an optional third argument picks only requests
// whose query contains that text.
TEST_F(ChangesFeedTest, CountsRequestsByPathAndQuery) {
  get("/drive/v3/files?q=trashed%3Dfalse");
  get("/drive/v3/files");
  start_token();
  // Both file listings count under the same path, with or without a query.
  EXPECT_EQ(count_requests(server, "GET", "/drive/v3/files"), 2u);
  EXPECT_EQ(count_requests(server, "GET", "/drive/v3/files", "q="), 1u);
  EXPECT_EQ(count_requests(server, "GET", "/drive/v3/changes/startPageToken"), 1u);
  EXPECT_EQ(count_requests(server, "POST", "/drive/v3/files"), 0u);
}

}  // namespace
}  // namespace tessavon::testing
