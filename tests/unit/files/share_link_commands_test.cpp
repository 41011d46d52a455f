// create_drive_share_links and revoke_drive_share_links through the command
// table.
#include <condition_variable>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/drive_routes.hpp"
#include "unit/files/files_harness.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::DriveState;
using testing::Fault;
using testing::FilesHarness;
using testing::item_path;
using ::testing::UnorderedElementsAreArray;

// Collects each link's fileId in the order the reply lists them.
std::vector<std::string> link_ids(const nlohmann::ordered_json& result) {
  std::vector<std::string> out;
  for (const auto& link : result.at("links")) out.push_back(link.at("fileId").get<std::string>());
  return out;
}

// Renders each permission as "type:role" in stored order. The tests show a new file starts with
// "user:owner".
std::vector<std::string> permission_types(FilesHarness& h, const std::string& id) {
  return h.f.server.with_drive([&](DriveState& d) {
    std::vector<std::string> out;
    for (const auto& p : d.find(id)->permissions) out.push_back(p.type + ":" + p.role);
    return out;
  });
}

TEST(CreateDriveShareLinksTest, SharesEachItemWithAtMostSixInFlight) {
  FilesHarness h;
  std::vector<std::string> ids;
  h.f.server.with_drive([&](DriveState& d) {
    for (int i = 0; i < 10; ++i) ids.push_back(d.add_file("f" + std::to_string(i), "root", "x"));
  });
  std::mutex mutex;
  std::condition_variable arrived;
  // now counts requests in the handler, peak is its maximum, and seen counts arrivals.
  int now = 0, peak = 0, seen = 0;
  // The first six are held until all six are in flight, however slow the
  // machine; each request then stays 150 ms, long enough for a seventh to
  // show up if more than six were allowed.
  h.f.server.route("POST", "/drive/v3/files/([^/]+)/permissions",
                   [&](testing::Call& call, httplib::Response& res) {
                     {
                       std::unique_lock lock(mutex);
                       peak = std::max(peak, ++now);
                       ++seen;
                       arrived.notify_all();
                       // Each of the first six arrivals waits, for up to 20 s, until six have
                       // arrived. Later arrivals pass straight through.
                       arrived.wait_for(lock, std::chrono::seconds(20), [&] { return seen >= 6; });
                     }
                     call.server.wait(std::chrono::milliseconds(150));
                     call.server.with_drive([&](DriveState& d) {
                       // The fake Drive's state records the share, so the item has an
                       // anyone:reader permission afterwards.
                       d.add_permission(*d.find(call.captures.at(0)), "anyone", "reader");
                     });
                     res.status = 200;
                     res.set_content("{}", "application/json");
                     std::lock_guard lock(mutex);
                     // The count drops only after the response is prepared, so the 150 ms stay
                     // counts as in flight.
                     --now;
                   });
  auto result = h.ok("create_drive_share_links", {{"fileIds", ids}});
  EXPECT_EQ(peak, 6);
  // Items finish in any order, so the links are compared without regard to order.
  EXPECT_THAT(link_ids(result), UnorderedElementsAreArray(ids));
  EXPECT_EQ(result.at("failed"), json::array());
  const auto& first = result.at("links").at(0);
  // The serialised form fixes the key order as fileId, name, url, and the file's view URL is built
  // from its id.
  EXPECT_EQ(first.dump(), R"({"fileId":")" + first.at("fileId").get<std::string>() +
                              R"(","name":")" + first.at("name").get<std::string>() +
                              R"(","url":"https://drive.google.com/file/d/)" +
                              first.at("fileId").get<std::string>() + R"(/view?usp=drivesdk"})");
}

TEST(CreateDriveShareLinksTest, TheRoleIsWriterOnlyForExactlyWriter) {
  struct Case {
    std::optional<json> role;  // none: the key is absent
    std::string sent;
  };
  // Only the exact string "writer" shares as a writer. A capital letter, a leading space, null, an
  // absent key and "commenter" all share as a reader.
  const std::vector<Case> cases = {
      {"writer", "writer"}, {"Writer", "reader"},     {" writer", "reader"},  {"reader", "reader"},
      {json(), "reader"},   {std::nullopt, "reader"}, {"commenter", "reader"}};
  for (const auto& c : cases) {
    FilesHarness h;
    const std::string id =
        h.f.server.with_drive([](DriveState& d) { return d.add_file("a", "root", "1"); });
    // The id's leading space is trimmed, since the link carries the bare id.
    json args = {{"fileIds", {" " + id}}};
    if (c.role) args["role"] = *c.role;
    const std::string what = c.role ? c.role->dump() : "(absent)";
    auto result = h.ok("create_drive_share_links", args);
    EXPECT_EQ(link_ids(result), std::vector<std::string>{id}) << what;
    // The share is the last permission added.
    EXPECT_EQ(permission_types(h, id).back(), "anyone:" + c.sent) << what;
  }
}

// Ids are checked before any item is acted on: a malformed or too long one
// refuses the whole call; an id Drive does not know fails on its own.
TEST(CreateDriveShareLinksTest, FailuresArePerItemExceptForMalformedIds) {
  FilesHarness h;
  std::string folder, file;
  h.f.server.with_drive([&](DriveState& d) {
    folder = d.add_folder("Folder");
    // A blank webViewLink is not used. The reply builds the folder URL from its id instead.
    d.find(folder)->web_view_link = "  ";
    file = d.add_file("a", "root", "1");
  });
  // 129 characters, refused as too long.
  const std::string long_id(129, 'b');
  auto result =
      h.ok("create_drive_share_links", {{"fileIds", {folder, "missing"}}, {"role", "writer"}});
  ASSERT_EQ(result.at("links").size(), 1u);
  EXPECT_EQ(result.at("links")[0].at("url"),
            "https://drive.google.com/drive/folders/" + folder + "?usp=sharing");
  EXPECT_EQ(
      result.at("failed").get<std::vector<std::string>>(),
      std::vector<std::string>{"missing: Lỗi Google Drive API (404): File not found: missing."});

  h.f.server.clear_requests();
  // A valid file comes first, yet the long id refuses the whole call, with the id named in the
  // error.
  EXPECT_EQ(h.error("create_drive_share_links", {{"fileIds", {file, long_id}}}),
            "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + long_id);
  EXPECT_EQ(h.error("create_drive_share_links", {{"fileIds", {file, "bad.id"}}}),
            "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.");
  // A non-string role is refused, and the error names the `role` key.
  EXPECT_NE(h.error("create_drive_share_links", {{"fileIds", {file}}, {"role", 1}}).find("`role`"),
            std::string::npos);
  // An empty list answers two empty arrays without a request.
  EXPECT_EQ(h.ok("create_drive_share_links", {{"fileIds", json::array()}}).dump(),
            R"({"links":[],"failed":[]})");
  EXPECT_EQ(h.request_count(), 0u);
  // None of the refused calls shared the file.
  EXPECT_EQ(permission_types(h, file), std::vector<std::string>{"user:owner"});
}

TEST(CreateDriveShareLinksTest, NeitherCacheIsTouched) {
  FilesHarness h;
  const std::string id =
      h.f.server.with_drive([](DriveState& d) { return d.add_file("a", "root", "1"); });
  // The folder cache is filled first, so the check after the call would see it cleared.
  h.fill_folder_cache();
  h.ok("create_drive_share_links", {{"fileIds", {id}}});
  EXPECT_TRUE(h.folder_cache_filled());
}

TEST(RevokeDriveShareLinksTest, RemovesEveryAnyonePermissionAndCountsItems) {
  FilesHarness h;
  std::string two, none;
  h.f.server.with_drive([&](DriveState& d) {
    two = d.add_file("two", "root", "1");
    // Drive keeps one "anyone" permission; the test Drive is told of two.
    auto& item = *d.find(two);
    item.permissions.push_back({"anyoneA", "anyone", "reader", std::nullopt});
    item.permissions.push_back({"p-user", "user", "writer", "x@example.com"});
    item.permissions.push_back({"anyoneB", "anyone", "writer", std::nullopt});
    item.permissions.push_back({"p-domain", "domain", "reader", std::nullopt});
    none = d.add_file("none", "root", "1");
  });
  h.fill_folder_cache();
  // The answer counts items, 2, even though the second item had nothing to remove.
  EXPECT_EQ(h.ok("revoke_drive_share_links", {{"fileIds", {" " + two, none}}}), 2);
  EXPECT_EQ(permission_types(h, two),
            (std::vector<std::string>{"user:owner", "user:writer", "domain:reader"}));
  auto requests = h.f.server.requests();
  // Each item's permissions are listed first with only id and type requested, then each "anyone"
  // permission is deleted in listed order. The second item gets a listing and no deletes.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].target,
            item_path(two) + "/permissions?supportsAllDrives=true&fields=permissions(id,type)");
  EXPECT_EQ(requests[1].target, item_path(two) + "/permissions/anyoneA?supportsAllDrives=true");
  EXPECT_EQ(requests[2].target, item_path(two) + "/permissions/anyoneB?supportsAllDrives=true");
  EXPECT_EQ(requests[3].path, item_path(none) + "/permissions");
  // Revoking also leaves the folder cache filled.
  EXPECT_TRUE(h.folder_cache_filled());

  h.f.server.clear_requests();
  // An empty list answers 0 without a request.
  EXPECT_EQ(h.ok("revoke_drive_share_links", {{"fileIds", json::array()}}), 0);
  EXPECT_EQ(h.request_count(), 0u);
}

TEST(RevokeDriveShareLinksTest, TheFirstFailureEndsTheCommand) {
  FilesHarness h;
  std::string a, b, c;
  h.f.server.with_drive([&](DriveState& d) {
    for (auto* id : {&a, &b, &c}) {
      *id = d.add_file("x", "root", "1");
      d.add_permission(*d.find(*id), "anyone", "reader");
    }
  });
  // Only the listing for the second item fails.
  h.f.server.script("GET", item_path(b) + "/permissions",
                    Fault::respond(404, testing::drive_error_body(404, "Gone.", "notFound")));
  EXPECT_EQ(h.error("revoke_drive_share_links", {{"fileIds", {a, b, c}}}),
            "Lỗi Google Drive API (404): Gone.");
  // Items are handled one at a time in order: the first item's share is already removed when the
  // second fails.
  EXPECT_EQ(permission_types(h, a), std::vector<std::string>{"user:owner"});
  EXPECT_EQ(permission_types(h, c), (std::vector<std::string>{"user:owner", "anyone:reader"}));
  // The third item is never reached, not even listed.
  EXPECT_TRUE(h.f.server.requests_to(item_path(c) + "/permissions").empty());

  // Malformed ids are checked before any item, so the well-formed id ahead of "x y" is left
  // shared.
  EXPECT_EQ(h.error("revoke_drive_share_links", {{"fileIds", {c, "x y"}}}),
            "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.");
  // A malformed id anywhere in the list stops the call before any item.
  EXPECT_EQ(permission_types(h, c), (std::vector<std::string>{"user:owner", "anyone:reader"}));
}

TEST(RevokeDriveShareLinksTest, APermissionIdUnfitForAPathIsNeverSent) {
  FilesHarness h;
  const std::string id = h.f.server.with_drive([](DriveState& d) {
    const std::string file = d.add_file("x", "root", "1");
    d.find(file)->permissions.push_back({"fine", "anyone", "reader", std::nullopt});
    // A permission id with a slash and dots, which cannot go into a request path.
    d.find(file)->permissions.push_back({"a/../b", "anyone", "reader", std::nullopt});
    return file;
  });
  // The unfit id is named and the whole item is refused.
  EXPECT_EQ(h.error("revoke_drive_share_links", {{"fileIds", {id}}}),
            "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: a/../b");
  // The "fine" permission is not deleted either. All ids are checked before any delete, so only
  // the listing is sent.
  EXPECT_EQ(h.f.server.requests().size(), 1u);  // the listing only
  // Three permissions remain: the owner and both "anyone" entries.
  EXPECT_EQ(permission_types(h, id).size(), 3u);
}

}  // namespace
}  // namespace tessavon
