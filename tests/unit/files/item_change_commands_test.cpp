// rename_drive_file, move_drive_files, restore_drive_files and
// empty_drive_trash through the command table.
#include <gtest/gtest.h>

#include "drive_api/metadata.hpp"
#include "support/drive_routes.hpp"
#include "unit/drive_api/ops_test_util.hpp"
#include "unit/files/files_harness.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace item_change_commands_test {

using nlohmann::json;
using testing::DriveItem;
using testing::DriveState;
using testing::Fault;
using testing::FilesHarness;
using testing::form_query;
using testing::item_path;
using testing::upper_escapes;

constexpr const char* kFields = TESSAVON_DRIVE_FILE_FIELDS;
// The exact message expected when a file id fails the file-id check, unlike the longer message
// that ends with the rejected id, which an over-long id or a bad target gets.
constexpr const char* kBadFileId =
    "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.";

// A 404 body in Drive's error shape whose text names "x" whatever item was asked for, so a test
// that scripts it and expects "x" proves the command passes the server's text through unchanged.
std::string not_found_body() {
  return testing::drive_error_body(404, "File not found: x.", "notFound");
}

TEST(RenameDriveFileTest, RenamesToTheTrimmedNameAndEmptiesTheFolderCache) {
  FilesHarness h;
  const std::string id =
      h.f.server.with_drive([](DriveState& d) { return d.add_file("old.txt", "root", "abc"); });
  h.fill_folder_cache();
  // Both arguments carry surrounding whitespace (spaces, a tab, a newline), so the checks below
  // prove that the id and the name are trimmed before the request is built.
  auto file =
      h.ok("rename_drive_file", {{"fileId", "  " + id + " "}, {"newName", "\t new.txt \n"}});
  EXPECT_EQ(file.at("id"), id);
  EXPECT_EQ(file.at("name"), "new.txt");
  EXPECT_EQ(file.at("size"), 3);
  auto requests = h.f.server.requests();
  // Exactly one request: a rename is a single PATCH with no read first, unlike a move, which reads
  // each item before patching it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PATCH");
  EXPECT_EQ(requests[0].target,
            item_path(id) + "?supportsAllDrives=true&fields=" + std::string(kFields));
  EXPECT_EQ(requests[0].body, R"({"name":"new.txt"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(h.f.server.with_drive([&](DriveState& d) { return d.find(id)->name; }), "new.txt");
  // A successful rename must drop the cached folder listings, because a cached row would still
  // show the old name.
  EXPECT_FALSE(h.folder_cache_filled());
}

// The answer of a change is the row a listing shows: a renamed shortcut
// still shows its target's kind, and a moved one still points to it.
TEST(RenameDriveFileTest, AShortcutRenamedOrMovedKeepsItsTarget) {
  FilesHarness h;
  const auto [shortcut, folder] = h.f.server.with_drive([](DriveState& d) {
    const std::string target = d.add_folder("Dự án");
    return std::pair{d.add_shortcut("Lối tắt", "root", target), d.add_folder("Khác")};
  });
  const std::string target = h.f.server.with_drive(
      [&](DriveState& d) { return d.find(shortcut)->shortcut_target_id.value(); });
  json listed;
  // The shortcut's row from a plain listing is the reference that both change answers are compared
  // against.
  for (const auto& row : h.ok("list_drive_files", {{"folderId", "root"}}))
    if (row.at("id") == shortcut) listed = row;
  ASSERT_FALSE(listed.is_null());

  json renamed = h.ok("rename_drive_file", {{"fileId", shortcut}, {"newName", "Lối tắt mới"}});
  EXPECT_EQ(renamed.at("name"), "Lối tắt mới");
  // A change moves the item's time on; the rest of the row is the listing's.
  for (const char* key : {"name", "modifiedTime"}) renamed[key] = listed.at(key);
  EXPECT_EQ(renamed, listed);
  EXPECT_EQ(renamed.at("shortcutTargetId"), target);

  json moved =
      h.ok("move_drive_files", {{"fileIds", json::array({shortcut})}, {"targetParentId", folder}});
  // One id in, one row out: a move answers an array even for a single item.
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].at("shortcutTargetId"), target);
  EXPECT_EQ(moved[0].at("mimeType"), listed.at("mimeType"));
}

TEST(RenameDriveFileTest, FailuresSendNothingOrKeepTheFolderCache) {
  FilesHarness h;
  h.fill_folder_cache();
  const std::string blank = "Dữ liệu đầu vào không hợp lệ: Tên mới không được để trống.";
  // The name holds only whitespace, including the ideographic space U+3000, so the blank check
  // trims more than ASCII whitespace.
  EXPECT_EQ(h.error("rename_drive_file", {{"fileId", "abc"}, {"newName", " \u3000\n"}}), blank);
  // The slash makes the id malformed while the name is blank as well; getting the id message shows
  // the id is checked before the name.
  EXPECT_EQ(h.error("rename_drive_file", {{"fileId", "a/b"}, {"newName", " "}}), kBadFileId);
  // An id of 129 characters gets the generic id message, which ends with the id itself, rather
  // than kBadFileId.
  EXPECT_EQ(h.error("rename_drive_file", {{"fileId", std::string(129, 'a')}, {"newName", "n"}}),
            "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: " + std::string(129, 'a'));
  // A missing key is reported by the argument layer, which names the key in backticks.
  EXPECT_NE(h.error("rename_drive_file", {{"fileId", "abc"}}).find("`newName`"), std::string::npos);
  // None of the argument failures above reached the server.
  EXPECT_EQ(h.request_count(), 0u);
  // "missing" passes the id check but is not on the fake drive, so the server's 404 text, which
  // names the id, comes back in the message.
  EXPECT_EQ(h.error("rename_drive_file", {{"fileId", "missing"}, {"newName", "n"}}),
            "Lỗi Google Drive API (404): File not found: missing.");
  // A rename that fails leaves the folder cache filled.
  EXPECT_TRUE(h.folder_cache_filled());
}

TEST(MoveDriveFilesTest, MovesEachItemAndAnswersThemInOrder) {
  FilesHarness h;
  std::string a, b, target, root;
  h.f.server.with_drive([&](DriveState& d) {
    root = d.root_id();
    target = d.add_folder("Target");
    a = d.add_file("a", "root", "1");
    b = d.add_file("b", "root", "2");
  });
  h.fill_folder_cache();
  // b is listed before a, and a has a leading space: the answers follow the argument order, and
  // each id is trimmed before use.
  auto moved = h.ok("move_drive_files", {{"fileIds", {b, " " + a}}, {"targetParentId", target}});
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].at("id"), b);
  EXPECT_EQ(moved[1].at("id"), a);
  EXPECT_EQ(moved[1].at("parents"), json::array({target}));
  auto requests = h.f.server.requests();
  // Two requests per item: a GET of the whole item, then its PATCH, with no request spent on the
  // folder.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  // The item is read whole (its kind and capabilities too) before it moves.
  EXPECT_EQ(requests[0].target, item_path(b) + std::string(kFileFieldsQuery));
  EXPECT_EQ(requests[1].method, "PATCH");
  // The parents change through query pairs and not through a body: addParents is the target, and
  // removeParents is the parent the item had before, here root.
  EXPECT_EQ(upper_escapes(requests[1].target), item_path(b) + "?" +
                                                   form_query({{"addParents", target},
                                                               {"supportsAllDrives", "true"},
                                                               {"fields", kFields},
                                                               {"removeParents", root}}));
  EXPECT_TRUE(requests[1].body.empty());
  EXPECT_FALSE(h.folder_cache_filled());
}

TEST(MoveDriveFilesTest, RemoveParentsHoldsEveryOtherParentAndNeverTheTarget) {
  FilesHarness h;
  std::string target, p1, p2, two, orphan, inside;
  h.f.server.with_drive([&](DriveState& d) {
    target = d.add_folder("Target");
    p1 = d.add_folder("P1");
    p2 = d.add_folder("P2");
    DriveItem item;
    item.name = "two parents";
    // Two parents in the order p2, p1; the expected removeParents keeps that order, joined by a
    // comma.
    item.parents = {p2, p1};
    two = d.add(std::move(item)).id;
    DriveItem lone;
    lone.name = "no parents";
    // An item with no parents, so the move has nothing to remove and the removeParents pair must
    // be absent altogether.
    lone.shared_with_me = true;
    orphan = d.add(std::move(lone)).id;
    DriveItem both;
    both.name = "already there";
    // Already in the target as well as in p1: only p1 is removed, and the target is never named in
    // removeParents.
    both.parents = {p1, target};
    inside = d.add(std::move(both)).id;
  });
  struct Case {
    std::string id;
    std::optional<std::string> remove;  // the removeParents value; none: no such pair
  };
  const std::vector<Case> cases = {{two, p2 + "," + p1}, {orphan, std::nullopt}, {inside, p1}};
  for (const auto& c : cases) {
    // Each case clears the request log, so the last request seen is that case's PATCH.
    h.f.server.clear_requests();
    auto moved = h.ok("move_drive_files", {{"fileIds", {c.id}}, {"targetParentId", target}});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].at("parents"), json::array({target})) << c.id;
    auto patch = h.f.server.requests().back();
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"addParents", target}, {"supportsAllDrives", "true"}, {"fields", kFields}};
    if (c.remove) pairs.emplace_back("removeParents", *c.remove);
    EXPECT_EQ(upper_escapes(patch.target), item_path(c.id) + "?" + form_query(pairs)) << c.id;
  }
  // The same id twice: the second pass reads the parents again.
  h.f.server.clear_requests();
  auto twice = h.ok("move_drive_files", {{"fileIds", {two, two}}, {"targetParentId", p1}});
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1].at("parents"), json::array({p1}));
  // Four requests are two reads and two patches; the second answer shows p1 alone, since its read
  // came after the first move.
  EXPECT_EQ(h.request_count(), 4u);
}

TEST(MoveDriveFilesTest, TheFirstFailureEndsTheCommandAndKeepsTheFolderCache) {
  FilesHarness h;
  std::string a, b, c, target;
  h.f.server.with_drive([&](DriveState& d) {
    target = d.add_folder("Target");
    a = d.add_file("a", "root", "1");
    b = d.add_file("b", "root", "2");
    c = d.add_file("c", "root", "3");
  });
  h.fill_folder_cache();
  // Only b's PATCH is scripted to fail, so a is moved first and stays moved after the command
  // fails.
  h.f.server.script("PATCH", item_path(b), Fault::respond(404, not_found_body()));
  EXPECT_EQ(h.error("move_drive_files", {{"fileIds", {a, b, c}}, {"targetParentId", target}}),
            "Lỗi Google Drive API (404): File not found: x.");
  h.f.server.with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(a)->parents, std::vector<std::string>{target});
    EXPECT_EQ(d.find(b)->parents, std::vector<std::string>{d.root_id()});
    EXPECT_EQ(d.find(c)->parents, std::vector<std::string>{d.root_id()});
  });
  // The first failure ends the loop: c is not even read, let alone patched.
  EXPECT_TRUE(h.f.server.requests_to(item_path(c)).empty());
  EXPECT_TRUE(h.folder_cache_filled());
}

TEST(MoveDriveFilesTest, EdgeCasesOfTheArguments) {
  FilesHarness h;
  const std::string a =
      h.f.server.with_drive([](DriveState& d) { return d.add_file("a", "root", "1"); });
  h.fill_folder_cache();
  // An empty list answers at once, whatever the target.
  EXPECT_EQ(h.ok("move_drive_files", {{"fileIds", json::array()}, {"targetParentId", " bad"}}),
            json::array());
  EXPECT_TRUE(h.folder_cache_filled());
  // A target with a leading space is rejected as given, not trimmed as file ids are.
  EXPECT_EQ(h.error("move_drive_files", {{"fileIds", {a}}, {"targetParentId", " root"}}),
            "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ:  root");
  // A number in the id list fails the argument parse, and the message names fileIds.
  EXPECT_NE(h.error("move_drive_files", {{"fileIds", {a, 3}}, {"targetParentId", "root"}})
                .find("`fileIds`"),
            std::string::npos);
  EXPECT_EQ(h.request_count(), 0u);
  // Every id is checked before the first is moved: a malformed one moves
  // nothing.
  EXPECT_EQ(h.error("move_drive_files", {{"fileIds", {a, "x.y"}}, {"targetParentId", "root"}})
                .rfind("Dữ liệu", 0),
            0u);
  EXPECT_EQ(h.request_count(), 0u);
  // "root" is a valid target; an item moved into the folder it is in stays there.
  auto moved = h.ok("move_drive_files", {{"fileIds", {a}}, {"targetParentId", "root"}});
  const std::string root = h.f.server.with_drive([](DriveState& d) { return d.root_id(); });
  // The item already sat in root: its parents stay the single root id, with no duplicate.
  EXPECT_EQ(moved[0].at("parents"), json::array({root}));
}

TEST(RestoreDriveFilesTest, RestoresInOrderAndCounts) {
  FilesHarness h;
  std::string a, b;
  h.f.server.with_drive([&](DriveState& d) {
    a = d.add_file("a", "root", "1");
    b = d.add_file("b", "root", "2");
    d.find(a)->trashed = true;
  });
  h.fill_folder_cache();
  // An item that is not in the trash counts as restored too.
  EXPECT_EQ(h.ok("restore_drive_files", {{"fileIds", {" " + a, b}}}), 2);
  auto requests = h.f.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PATCH");
  // Restore asks for no fields in the query, unlike rename and move, and sends only trashed set to
  // false in its body.
  EXPECT_EQ(requests[0].target, item_path(a) + "?supportsAllDrives=true");
  EXPECT_EQ(requests[0].body, R"({"trashed":false})");
  EXPECT_FALSE(h.f.server.with_drive([&](DriveState& d) { return d.find(a)->trashed; }));
  EXPECT_FALSE(h.folder_cache_filled());

  h.fill_folder_cache();
  h.f.server.clear_requests();
  // An empty list answers 0 with no request and leaves the folder cache filled.
  EXPECT_EQ(h.ok("restore_drive_files", {{"fileIds", json::array()}}), 0);
  EXPECT_EQ(h.request_count(), 0u);
  EXPECT_TRUE(h.folder_cache_filled());
}

TEST(RestoreDriveFilesTest, StopsAtTheFirstFailure) {
  FilesHarness h;
  std::string a, b;
  h.f.server.with_drive([&](DriveState& d) {
    a = d.add_file("a", "root", "1");
    b = d.add_file("b", "root", "2");
    d.find(a)->trashed = true;
    d.find(b)->trashed = true;
  });
  h.fill_folder_cache();
  // a is restored first, then "missing" fails, so b is never sent and stays trashed.
  EXPECT_EQ(h.error("restore_drive_files", {{"fileIds", {a, "missing", b}}}),
            "Lỗi Google Drive API (404): File not found: missing.");
  // The space makes the id fail the file-id check before any request is made.
  EXPECT_EQ(h.error("restore_drive_files", {{"fileIds", {"bad id"}}}), kBadFileId);
  h.f.server.with_drive([&](DriveState& d) {
    EXPECT_FALSE(d.find(a)->trashed);
    EXPECT_TRUE(d.find(b)->trashed);
  });
  EXPECT_TRUE(h.folder_cache_filled());
}

TEST(EmptyDriveTrashTest, DeletesTheTrashAndEmptiesTheFolderCache) {
  FilesHarness h;
  std::string kept, gone;
  h.f.server.with_drive([&](DriveState& d) {
    kept = d.add_file("kept", "root", "1");
    gone = d.add_file("gone", "root", "2");
    d.find(gone)->trashed = true;
  });
  h.fill_folder_cache();
  // Emptying the trash answers null rather than a count or a list.
  EXPECT_EQ(h.ok("empty_drive_trash"), nullptr);
  auto requests = h.f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  // A single DELETE on the trash collection itself, not one request per trashed item.
  EXPECT_EQ(requests[0].target, "/drive/v3/files/trash");
  EXPECT_TRUE(requests[0].body.empty());
  h.f.server.with_drive([&](DriveState& d) {
    EXPECT_NE(d.find(kept), nullptr);
    // Only the trashed item is gone; the item outside the trash is kept.
    EXPECT_EQ(d.find(gone), nullptr);
  });
  EXPECT_FALSE(h.folder_cache_filled());
  // An empty trash is no error either.
  EXPECT_EQ(h.ok("empty_drive_trash"), nullptr);
}

TEST(EmptyDriveTrashTest, AFailureKeepsTheFolderCache) {
  FilesHarness h;
  h.fill_folder_cache();
  // The DELETE is scripted to fail with 403; the message is the status followed by the body's own
  // text.
  h.f.server.script("DELETE", "/drive/v3/files/trash",
                    Fault::respond(403, testing::drive_error_body(403, "No.", "forbidden")));
  EXPECT_EQ(h.error("empty_drive_trash"), "Lỗi Google Drive API (403): No.");
  EXPECT_TRUE(h.folder_cache_filled());
}

}  // namespace item_change_commands_test
}  // namespace tessavon
