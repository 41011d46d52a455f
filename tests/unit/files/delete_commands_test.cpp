// delete_drive_files and remove_shared_drive_files through the command
// table: the bounded batch, per-item failures, the cache files and the
// folder cache.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files/thumbnail_cache.hpp"
#include "support/drive_routes.hpp"
#include "unit/files/files_harness.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::DriveItem;
using testing::DriveState;
using testing::Fault;
using testing::FilesHarness;
using testing::item_path;
using ::testing::UnorderedElementsAreArray;

// Expected whole-call error text when any id in fileIds fails the format check; both commands
// return this same text.
constexpr const char* kBadFileId =
    "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.";

// Creates both thumbnail cache files for an id so a test can later see whether a command removed
// them. The ASSERT_NE only returns from this helper, not from the calling test.
void touch_cache(const FilesHarness& h, const std::string& id) {
  const auto paths = thumbnail_cache_paths(h.thumbs(), id);
  for (const auto& path : {paths.dat, paths.meta}) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("image/png", out);
    std::fclose(out);
  }
}

// True while either file remains, so a command must remove both the data and the meta file for
// this to report false.
bool cached(const FilesHarness& h, const std::string& id) {
  const auto paths = thumbnail_cache_paths(h.thumbs(), id);
  return std::filesystem::exists(paths.dat) || std::filesystem::exists(paths.meta);
}

// Keeps array order so tests can check the order of deletedIds; get<std::string> throws on a
// non-string element.
std::vector<std::string> strings(const nlohmann::ordered_json& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.get<std::string>());
  return out;
}

// Counts the requests of one route that are being answered at the same time,
// and answers them in a planned order.
struct InFlight {
  std::mutex mutex;
  std::condition_variable changed;
  // Requests currently inside the route handler; peak records the largest value, which the test
  // compares with the command's bound.
  int now = 0;
  int peak = 0;
  std::vector<std::string> started;    // item ids, in the order requests arrived
  std::vector<std::size_t> done_then;  // per arrival: how many had finished before it
  std::vector<std::string> finished;   // in the order answers went out

  // done_then snapshots how many answers had finished when this request arrived, so a later
  // arrival can be shown to have waited for a freed slot.
  void enter(const std::string& id) {
    std::lock_guard lock(mutex);
    started.push_back(id);
    done_then.push_back(finished.size());
    peak = std::max(peak, ++now);
    changed.notify_all();
  }
  // Waits (generously) until the answer before this one has gone out and
  // `arrivals` requests have come in.
  void wait_for_turn(std::size_t turn, std::size_t arrivals) {
    // The 60-second cap lets wait_for return even if the predicate never holds, so a wrong
    // ordering shows up as a failed expectation instead of a hang.
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60),
                     [&] { return finished.size() >= turn && started.size() >= arrivals; });
  }
  // Pushing to finished and notifying wakes the handler whose turn comes next.
  void leave(const std::string& id) {
    std::lock_guard lock(mutex);
    --now;
    finished.push_back(id);
    changed.notify_all();
  }
};

// Answers the first six PATCHes last one first, then the rest in list order,
// and lets the test server's own route trash each item. An answer waits for
// the requests that prove the one before it reached the command: a later
// item starts only once an answer has freed a slot. So the command has seen
// the answers of items 5, 4 and 3 in that order, whatever the machine's speed.
void ordered_trash_route(FilesHarness& h, InFlight& flight, const std::vector<std::string>& ids) {
  // Needs at least six ids. With nine ids, ids.rbegin() + 3 points at ids[5], so order becomes
  // 5,4,3,2,1,0 followed by 6,7,8.
  std::vector<std::string> order(ids.rbegin() + static_cast<long>(ids.size() - 6), ids.rend());
  order.insert(order.end(), ids.begin() + 6, ids.end());
  h.f.server.route("PATCH", "/drive/v3/files/([^/]+)",
                   [&flight, ids, order](testing::Call& call, httplib::Response& res) {
                     const std::string id = call.captures.at(0);
                     flight.enter(id);
                     // turn is the item's position in the planned order; for example ids[5] has
                     // turn 0 and ids[6] has turn 6.
                     const auto turn =
                         static_cast<std::size_t>(std::ranges::find(order, id) - order.begin());
                     // For nine ids: ids[5] (turn 0) waits for all six first arrivals; ids[4]
                     // (turn 1) also needs a seventh arrival, which can only come after the
                     // command got ids[5]'s answer and freed a slot; from turn 3 on, all nine
                     // arrivals are required.
                     flight.wait_for_turn(turn, std::min(ids.size(), 6 + turn));
                     // Marks the item trashed in the server's state so the test can check every
                     // item afterwards.
                     call.server.with_drive([&](DriveState& d) {
                       if (DriveItem* item = d.find(id)) item->trashed = true;
                     });
                     res.status = 200;
                     res.set_content("{}", "application/json");
                     flight.leave(id);
                   });
}

// Nine files, so three items must wait for a free slot.
TEST(DeleteDriveFilesTest, AtMostSixInFlightStartedInListOrderAnsweredInCompletionOrder) {
  FilesHarness h;
  std::vector<std::string> ids;
  h.f.server.with_drive([&](DriveState& d) {
    for (int i = 0; i < 9; ++i) ids.push_back(d.add_file("f" + std::to_string(i), "root", "x"));
  });
  for (const auto& id : ids) touch_cache(h, id);
  InFlight flight;
  ordered_trash_route(h, flight, ids);
  // Filled beforehand so the test can see that a successful delete empties the folder cache.
  h.fill_folder_cache();

  auto result = h.ok("delete_drive_files", {{"fileIds", ids}, {"permanent", false}});
  // Exactly six, because the first answer is held until six requests have arrived and at most six
  // may be out at once.
  EXPECT_EQ(flight.peak, 6);
  ASSERT_EQ(flight.started.size(), ids.size());
  // The first six go out together (their arrival order is the network's);
  // each later one only after one more has finished, in list order.
  EXPECT_THAT(std::vector<std::string>(flight.started.begin(), flight.started.begin() + 6),
              UnorderedElementsAreArray(std::vector<std::string>(ids.begin(), ids.begin() + 6)));
  for (std::size_t i = 6; i < ids.size(); ++i) {
    EXPECT_EQ(flight.started[i], ids[i]);
    // For example ids[6] must arrive after at least one answer finished, and ids[8] after at least
    // three.
    EXPECT_GE(flight.done_then[i], i - 5) << i;
  }
  // Answered in the order the answers came: the first three are known.
  const auto deleted = strings(result.at("deletedIds"));
  EXPECT_THAT(deleted, UnorderedElementsAreArray(ids));
  ASSERT_GE(deleted.size(), 3u);
  // Only the first three are fixed: once all nine requests have arrived, no later arrival can
  // prove when the command received an answer, so the rest may appear in any order.
  EXPECT_EQ(std::vector<std::string>(deleted.begin(), deleted.begin() + 3),
            (std::vector<std::string>{ids[5], ids[4], ids[3]}));
  EXPECT_EQ(result.at("failed"), json::array());
  // After a successful delete, both cache files of every item are removed and the folder cache is
  // emptied.
  for (const auto& id : ids) EXPECT_FALSE(cached(h, id)) << id;
  EXPECT_FALSE(h.folder_cache_filled());
  h.f.server.with_drive([&](DriveState& d) {
    for (const auto& id : ids) EXPECT_TRUE(d.find(id)->trashed);
  });
}

TEST(DeleteDriveFilesTest, TrashOrDeleteForGoodWithTheExactRequests) {
  FilesHarness h;
  std::string a, b;
  h.f.server.with_drive([&](DriveState& d) {
    a = d.add_file("a", "root", "1");
    b = d.add_file("b", "root", "2");
  });
  // The padded id is trimmed, as the PATCH target shows no spaces.
  auto trashed = h.ok("delete_drive_files", {{"fileIds", {" " + a + " "}}, {"permanent", false}});
  // The exact dump fixes the key order: deletedIds before failed.
  EXPECT_EQ(trashed.dump(), R"({"deletedIds":[")" + a + R"("],"failed":[]})");
  auto patch = h.f.server.requests().at(0);
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.target, item_path(a) + "?supportsAllDrives=true");
  EXPECT_EQ(patch.body, R"({"trashed":true})");

  h.f.server.clear_requests();
  // With permanent true the command sends a bodiless DELETE instead of a PATCH, and the item
  // disappears from the server state.
  auto deleted = h.ok("delete_drive_files", {{"fileIds", {b}}, {"permanent", true}});
  EXPECT_EQ(deleted.dump(), R"({"deletedIds":[")" + b + R"("],"failed":[]})");
  auto removal = h.f.server.requests().at(0);
  EXPECT_EQ(removal.method, "DELETE");
  EXPECT_EQ(removal.target, item_path(b) + "?supportsAllDrives=true");
  EXPECT_TRUE(removal.body.empty());
  h.f.server.with_drive([&](DriveState& d) {
    EXPECT_TRUE(d.find(a)->trashed);
    EXPECT_EQ(d.find(b), nullptr);
  });
}

TEST(DeleteDriveFilesTest, FailedItemsAreListedAndKeepTheirCacheFiles) {
  FilesHarness h;
  std::string good;
  h.f.server.with_drive([&](DriveState& d) { good = d.add_file("good", "root", "1"); });
  const std::string long_id(129, 'a');
  touch_cache(h, good);
  // A cache entry for an id the server does not hold, to show that a failed item keeps its cache
  // files.
  touch_cache(h, "missing");
  h.fill_folder_cache();
  // An id too long to be Drive's refuses the whole call before any item.
  EXPECT_EQ(
      h.error("delete_drive_files", {{"fileIds", {"missing", good, long_id}}, {"permanent", true}}),
      "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + long_id);
  EXPECT_EQ(h.request_count(), 0u);
  auto result =
      h.ok("delete_drive_files", {{"fileIds", {"missing", good, good}}, {"permanent", true}});
  EXPECT_THAT(strings(result.at("deletedIds")), ::testing::ElementsAre(good));
  EXPECT_THAT(strings(result.at("failed")),
              UnorderedElementsAreArray(std::vector<std::string>{
                  "missing: Lỗi Google Drive API (404): File not found: missing.",
                  good + ": Lỗi Google Drive API (404): File not found: " + good + "."}));
  // good's cache files are removed even though its duplicate failed; the missing item's files
  // stay.
  EXPECT_FALSE(cached(h, good));
  EXPECT_TRUE(cached(h, "missing"));
  // Emptied because at least one item succeeded.
  EXPECT_FALSE(h.folder_cache_filled());
}

TEST(DeleteDriveFilesTest, WhenEveryItemFailsTheFolderCacheStays) {
  FilesHarness h;
  h.fill_folder_cache();
  // The call itself succeeds; every per-item failure lands in failed, one entry per id.
  auto result = h.ok("delete_drive_files", {{"fileIds", {"nope1", "nope2"}}, {"permanent", false}});
  EXPECT_EQ(result.at("deletedIds"), json::array());
  EXPECT_EQ(result.at("failed").size(), 2u);
  // No item was deleted, so the folder cache is left alone.
  EXPECT_TRUE(h.folder_cache_filled());
}

TEST(DeleteDriveFilesTest, EmptyListsAndInvalidIdsSendNothing) {
  FilesHarness h;
  h.fill_folder_cache();
  // An empty list succeeds with two empty arrays.
  EXPECT_EQ(h.ok("delete_drive_files", {{"fileIds", json::array()}, {"permanent", true}}).dump(),
            R"({"deletedIds":[],"failed":[]})");
  // "abc" passes the id check, but "a/b" makes the whole call fail.
  EXPECT_EQ(h.error("delete_drive_files", {{"fileIds", {"abc", "a/b"}}, {"permanent", true}}),
            kBadFileId);
  // A missing permanent flag is an error that names the field.
  EXPECT_NE(h.error("delete_drive_files", {{"fileIds", {"abc"}}}).find("`permanent`"),
            std::string::npos);
  // fileIds given as a string instead of an array is an error that names fileIds.
  EXPECT_NE(
      h.error("delete_drive_files", {{"fileIds", "abc"}, {"permanent", true}}).find("`fileIds`"),
      std::string::npos);
  // None of these calls reached the server, and the folder cache was not touched.
  EXPECT_EQ(h.request_count(), 0u);
  EXPECT_TRUE(h.folder_cache_filled());
}

// An item shared with the user (tester@example.com) by someone else.
std::string add_shared(DriveState& d, std::vector<testing::DrivePermission> permissions) {
  // Not added under a folder and marked shared_with_me; d.add assigns the id that is returned.
  DriveItem item;
  item.name = "shared";
  item.shared_with_me = true;
  item.permissions = std::move(permissions);
  return d.add(std::move(item)).id;
}

// email is optional because "anyone" permissions carry no address.
testing::DrivePermission perm(std::string id, std::string type, std::string role,
                              std::optional<std::string> email) {
  return {std::move(id), std::move(type), std::move(role), std::move(email)};
}

TEST(RemoveSharedDriveFilesTest, DeletesOnlyTheUsersOwnNonOwnerPermissions) {
  FilesHarness h;
  std::string item;
  h.f.server.with_drive([&](DriveState& d) {
    // The owner-role entry with the user's address is kept. p-me matches despite padding and case.
    // p-group matches although its type is group. p-other and the link permission are kept.
    item = add_shared(d, {perm("p-owner", "user", "owner", "tester@example.com"),
                          perm("p-me", "user", "reader", " Tester@EXAMPLE.com"),
                          perm("p-other", "user", "writer", "someone@example.com"),
                          perm("anyoneWithLink", "anyone", "reader", std::nullopt),
                          perm("p-group", "group", "reader", "TESTER@example.com")});
  });
  touch_cache(h, item);
  h.fill_folder_cache();
  auto result = h.ok("remove_shared_drive_files",
                     {{"fileIds", {item}}, {"userEmail", "  tester@example.com "}});
  EXPECT_EQ(result.dump(), R"({"deletedIds":[")" + item + R"("],"failed":[]})");
  auto requests = h.f.server.requests();
  // The about request comes first even with an address given: the address
  // acted on is always the token's own.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/drive/v3/about");
  EXPECT_EQ(requests[1].target,
            item_path(item) +
                "/permissions?supportsAllDrives=true&fields=permissions(id,type,"
                "emailAddress,role)");
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[2].target, item_path(item) + "/permissions/p-me?supportsAllDrives=true");
  EXPECT_EQ(requests[3].target, item_path(item) + "/permissions/p-group?supportsAllDrives=true");
  h.f.server.with_drive([&](DriveState& d) {
    std::vector<std::string> left;
    for (const auto& p : d.find(item)->permissions) left.push_back(p.id);
    // Surviving permissions keep their order.
    EXPECT_EQ(left, (std::vector<std::string>{"p-owner", "p-other", "anyoneWithLink"}));
  });
  EXPECT_FALSE(cached(h, item));
  EXPECT_FALSE(h.folder_cache_filled());
}

TEST(RemoveSharedDriveFilesTest, TheAccountEmailComesFromAboutWhenNoneIsGiven) {
  FilesHarness h;
  std::string item;
  h.f.server.with_drive([&](DriveState& d) {
    // The account address differs in case from the permission, including non-ASCII letters, and it
    // still matches.
    d.account.email_address = "Ünïcode@Example.com";
    item = add_shared(d, {perm("p-me", "user", "reader", "ünïcode@example.com")});
  });
  // A userEmail of only spaces counts as none, so the address comes from about, which is asked
  // once.
  auto result = h.ok("remove_shared_drive_files", {{"fileIds", {item}}, {"userEmail", " "}});
  EXPECT_EQ(strings(result.at("deletedIds")), std::vector<std::string>{item});
  EXPECT_EQ(h.f.server.requests_to("/drive/v3/about").size(), 1u);

  h.f.server.clear_requests();
  h.f.server.with_drive([&](DriveState& d) { d.account.email_address = "  "; });
  const std::string unknown =
      "Lỗi xác thực Google OAuth: Không xác định được email tài khoản Google hiện tại.";
  // An account address that is only blanks gives the unknown-account error.
  EXPECT_EQ(h.error("remove_shared_drive_files", {{"fileIds", {item}}}), unknown);
  h.f.server.with_drive([&](DriveState& d) { d.account.has_user = false; });
  // The ids are checked before anything is asked of Drive.
  EXPECT_EQ(h.error("remove_shared_drive_files", {{"fileIds", {"a/b"}}, {"userEmail", nullptr}}),
            kBadFileId);
  EXPECT_EQ(h.f.server.requests_to("/drive/v3/about").size(), 1u);
  EXPECT_EQ(h.request_count(), 1u);
  // Even with an address given, an account with no user gives the unknown-account error, so the
  // given address never replaces the lookup.
  EXPECT_EQ(h.error("remove_shared_drive_files", {{"fileIds", {item}}, {"userEmail", "me@x"}}),
            unknown);
  h.f.server.with_drive([&](DriveState& d) {
    d.account.has_user = true;
    d.account.email_address = "tester@example.com";
  });
  // With the account restored, a bad id is still refused first.
  EXPECT_EQ(h.error("remove_shared_drive_files", {{"fileIds", {"a/b"}}, {"userEmail", nullptr}}),
            kBadFileId);
  // An empty list asks nothing, not even who the user is.
  h.f.server.clear_requests();
  // An empty list returns empty arrays without asking about.
  EXPECT_EQ(h.ok("remove_shared_drive_files", {{"fileIds", json::array()}}).dump(),
            R"({"deletedIds":[],"failed":[]})");
  EXPECT_EQ(h.request_count(), 0u);
}

TEST(RemoveSharedDriveFilesTest, AnAddressOtherThanTheAccountsOwnIsRefused) {
  FilesHarness h;
  std::string item;
  h.f.server.with_drive([&](DriveState& d) {
    // The user is tester@example.com; a collaborator shares the item too.
    item = add_shared(d, {perm("p-owner", "user", "owner", "owner@example.com"),
                          perm("p-colleague", "user", "writer", "colleague@example.com"),
                          perm("p-me", "user", "reader", "tester@example.com")});
  });
  // Each forged address is refused, including the owner's address with a leading space.
  for (const char* forged : {"colleague@example.com", " owner@example.com", "old@example.com"}) {
    SCOPED_TRACE(forged);
    h.f.server.clear_requests();
    const std::string given = std::string(forged).substr(forged[0] == ' ' ? 1 : 0);
    EXPECT_EQ(h.error("remove_shared_drive_files", {{"fileIds", {item}}, {"userEmail", forged}}),
              "Dữ liệu đầu vào không hợp lệ: Email " + given +
                  " không phải tài khoản Google đang đăng nhập; không gỡ quyền truy cập nào.");
    // Only the about request was sent; no permission was listed or deleted.
    auto requests = h.f.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/drive/v3/about");
  }
  // All three permissions are still there after the refusals.
  h.f.server.with_drive([&](DriveState& d) { EXPECT_EQ(d.find(item)->permissions.size(), 3u); });
  // The account's own address, in another case, is the same account.
  auto result =
      h.ok("remove_shared_drive_files", {{"fileIds", {item}}, {"userEmail", "Tester@Example.COM"}});
  EXPECT_EQ(strings(result.at("deletedIds")), std::vector<std::string>{item});
  h.f.server.with_drive([&](DriveState& d) {
    std::vector<std::string> left;
    for (const auto& p : d.find(item)->permissions) left.push_back(p.id);
    EXPECT_EQ(left, (std::vector<std::string>{"p-owner", "p-colleague"}));
  });
}

TEST(RemoveSharedDriveFilesTest, PerItemFailures) {
  FilesHarness h;
  std::string link_only, refused, gone, partial, bad_permission;
  h.f.server.with_drive([&](DriveState& d) {
    // Only a link permission and an owner-role entry exist, so nothing can be removed and the item
    // fails with the link-or-group message.
    link_only = add_shared(d, {perm("anyoneWithLink", "anyone", "reader", std::nullopt),
                               perm("p-owner", "user", "owner", "tester@example.com")});
    refused = add_shared(d, {perm("p-me", "user", "reader", "tester@example.com")});
    gone = add_shared(d, {perm("p-me", "user", "reader", "tester@example.com")});
    partial = add_shared(d, {perm("p-me1", "user", "reader", "tester@example.com"),
                             perm("p-me2", "user", "writer", "tester@example.com")});
    // The second permission's id fails the id check, so the item fails before any of its
    // permissions is deleted.
    bad_permission = add_shared(d, {perm("p-ok", "user", "reader", "tester@example.com"),
                                    perm("../../x", "user", "reader", "tester@example.com")});
  });
  for (const auto& id : {link_only, refused, gone, partial, bad_permission}) touch_cache(h, id);
  // A 403 on the permissions listing gets its own message instead of the API error text.
  h.f.server.script("GET", item_path(refused) + "/permissions",
                    Fault::respond(403, testing::drive_error_body(403, "No.", "forbidden")));
  // A 404 on the listing is passed through as a Drive API error.
  h.f.server.script("GET", item_path(gone) + "/permissions",
                    Fault::respond(404, testing::drive_error_body(404, "Gone.", "notFound")));
  // The second DELETE fails, so the item fails after its first permission is already gone.
  h.f.server.script("DELETE", item_path(partial) + "/permissions/p-me2",
                    Fault::respond(400, testing::drive_error_body(400, "Bad.", "invalid")));
  h.fill_folder_cache();

  auto result = h.ok("remove_shared_drive_files",
                     {{"fileIds", {link_only, refused, gone, partial, bad_permission}},
                      {"userEmail", "tester@example.com"}});
  // No item succeeded.
  EXPECT_EQ(result.at("deletedIds"), json::array());
  const std::string prefix = "Dữ liệu đầu vào không hợp lệ: Tệp này được chia sẻ qua liên kết ";
  EXPECT_THAT(
      strings(result.at("failed")),
      UnorderedElementsAreArray(std::vector<std::string>{
          link_only + ": " + prefix +
              "công khai hoặc nhóm (không gắn trực tiếp email của bạn), vui lòng gỡ trên "
              "drive.google.com.",
          refused + ": " + prefix +
              "công khai hoặc bạn không có quyền xem danh sách chia sẻ — vui lòng gỡ trên "
              "drive.google.com.",
          gone + ": Lỗi Google Drive API (404): Gone.",
          partial + ": Lỗi Google Drive API (400): Bad.",
          bad_permission + ": Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: ../../x",
      }));
  h.f.server.with_drive([&](DriveState& d) {
    // The first candidate of the partial item is gone, the second stays.
    ASSERT_EQ(d.find(partial)->permissions.size(), 1u);
    EXPECT_EQ(d.find(partial)->permissions[0].id, "p-me2");
    // No permission of an item with a bad permission id was touched.
    EXPECT_EQ(d.find(bad_permission)->permissions.size(), 2u);
  });
  // Every failed item keeps its cache files.
  for (const auto& id : {link_only, refused, gone, partial, bad_permission})
    EXPECT_TRUE(cached(h, id)) << id;
  // No item succeeded, so the folder cache stays filled.
  EXPECT_TRUE(h.folder_cache_filled());
}

}  // namespace
}  // namespace tessavon
