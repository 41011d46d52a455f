// list_drive_files and create_drive_folder through the command table.
#include <gtest/gtest.h>

#include "files/drive_item_commands.hpp"
#include "support/drive_routes.hpp"
#include "support/engine_fakes.hpp"
#include "unit/files/files_harness.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::DriveItem;
using testing::DriveState;
using testing::FilesHarness;

// Names in answer order, so comparing them checks the order as well as the content.
std::vector<std::string> names_of(const nlohmann::ordered_json& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.at("name").get<std::string>());
  return out;
}

// The start of the invalid-id message; the tests append the rejected id to it, so the message must
// echo the id byte for byte, spaces included.
constexpr const char* kInvalidIdPrefix =
    "Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: ";

TEST(ListDriveFilesCommandTest, AnswersDriveFilesInDrivesOrderWithEveryKey) {
  FilesHarness h;
  std::string folder, file;
  h.f.server.with_drive([&](DriveState& d) {
    folder = d.add_folder("Zeta");
    // The content "12345" is five bytes, which is the size of 5 checked below.
    file = d.add_file("alpha.png", "root", "12345", "image/png");
    d.find(file)->thumbnail_link = "https://lh3.googleusercontent.com/t=s220";
    // A file inside Zeta, which a root listing must leave out: two rows, not three.
    d.add_file("inside.txt", folder, "x");
  });
  auto list = h.ok("list_drive_files", {{"folderId", "root"}});
  ASSERT_EQ(list.size(), 2u);
  // Zeta comes before alpha.png although it sorts after it by name: the rows keep the order the
  // server returns.
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"Zeta", "alpha.png"}));
  std::string root, time;
  h.f.server.with_drive([&](DriveState& d) {
    root = d.root_id();
    time = d.find(folder)->modified_time;
  });
  // The whole row is compared as text, so the key order, null for a missing checksum and
  // thumbnail, size 0 for a folder and the isFolder flag are all fixed.
  EXPECT_EQ(list[0].dump(),
            R"({"id":")" + folder +
                R"(","name":"Zeta","mimeType":"application/vnd.google-apps.folder",)"
                R"("size":0,"modifiedTime":")" +
                time +
                R"(","md5Checksum":null,"thumbnailLink":null,"isFolder":true,)"
                R"("parents":[")" +
                root + R"("]})");
  EXPECT_EQ(list[1].at("size"), 5);
  EXPECT_EQ(list[1].at("md5Checksum"), "827ccb0eea8a706c4c34a16891f84e7b");
  EXPECT_EQ(list[1].at("thumbnailLink"), "https://lh3.googleusercontent.com/t=s220");
  EXPECT_EQ(list[1].at("isFolder"), false);
  // A null searchQuery counts as absent, so the folder listing comes back with its one file.
  EXPECT_EQ(h.ok("list_drive_files", {{"folderId", folder}, {"searchQuery", nullptr}}).size(), 1u);
}

TEST(ListDriveFilesCommandTest, PagesThroughAFolderAndAnswersEveryItem) {
  FilesHarness h;
  h.f.server.with_drive([](DriveState& d) {
    for (int i = 0; i < 7; ++i) d.add_file("f" + std::to_string(i), "root", "x");
    // Seven items in pages of three take three requests, of 3, 3 and 1 items.
    d.max_page_items = 3;
  });
  auto list = h.ok("list_drive_files", {{"folderId", "root"}});
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4", "f5", "f6"}));
  EXPECT_EQ(h.f.server.requests_to("/drive/v3/files").size(), 3u);
}

TEST(ListDriveFilesCommandTest, ALongListingTellsEveryPageUnderItsListingId) {
  FilesHarness h;
  h.f.server.with_drive([](DriveState& d) {
    for (int i = 0; i < 7; ++i) d.add_file("f" + std::to_string(i), "root", "x");
    d.max_page_items = 3;
  });
  testing::RecordingSink sink;
  // Called directly rather than through the command table, so the test can pass a listing id and a
  // sink and see the progress events.
  auto list = list_drive_files(h.f.drive, "root", std::nullopt, "listing-7", &sink);
  ASSERT_TRUE(list) << list.error().message();
  // Each page reports running totals, so the three events count 3, 6 and 7 items.
  EXPECT_EQ(sink.payloads(kDriveListProgressEvent),
            (std::vector<std::string>{R"({"listingId":"listing-7","pages":1,"items":3})",
                                      R"({"listingId":"listing-7","pages":2,"items":6})",
                                      R"({"listingId":"listing-7","pages":3,"items":7})"}));
  // Without an id nobody asked: nothing is told.
  sink.clear();
  ASSERT_TRUE(list_drive_files(h.f.drive, "root", std::nullopt, std::nullopt, &sink));
  EXPECT_TRUE(sink.events().empty());
  // A page that fails is not told as read.
  h.f.server.script("GET", "/drive/v3/files",
                    testing::Fault::respond(
                        404, testing::drive_error_body(404, "File not found: x.", "notFound")));
  // With the first page scripted to fail, the listing fails and no event is sent.
  EXPECT_FALSE(list_drive_files(h.f.drive, "root", std::nullopt, "x", &sink));
  EXPECT_TRUE(sink.events().empty());
}

TEST(ListDriveFilesCommandTest, SpecialPlacesAndSearch) {
  FilesHarness h;
  h.f.server.with_drive([](DriveState& d) {
    const std::string folder = d.add_folder("Reports");
    d.add_file("report 2024.pdf", folder, "x");
    d.add_file("notes.txt", "root", "x");
    DriveItem trashed;
    trashed.name = "old report";
    trashed.parents = {"root"};
    trashed.trashed = true;
    d.add(std::move(trashed));
    DriveItem shared;
    shared.name = "shared report";
    shared.shared_with_me = true;
    d.add(std::move(shared));
    d.add_shared_drive("Team", "2023-05-06T07:08:09.000Z");
  });
  struct Case {
    json args;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {{{"folderId", "trash"}}, {"old report"}},
      {{{"folderId", "shared-with-me"}}, {"shared report"}},
      {{{"folderId", "shared-drives"}}, {"Team"}},
      // A search ignores the folder id, also one that is not valid.
      {{{"folderId", ""}, {"searchQuery", " report "}},
       {"Reports", "report 2024.pdf", "shared report"}},
      {{{"folderId", "trash"}, {"searchQuery", "report"}},
       {"Reports", "report 2024.pdf", "shared report"}},
      // A blank search lists the folder; the trashed item in it is left out.
      {{{"folderId", "root"}, {"searchQuery", "  \t"}}, {"Reports", "notes.txt"}},
  };
  // The arguments are printed with a failing case so it can be told apart.
  for (const auto& c : cases)
    EXPECT_EQ(names_of(h.ok("list_drive_files", c.args)), c.names) << c.args.dump();
  auto drives = h.ok("list_drive_files", {{"folderId", "shared-drives"}});
  ASSERT_EQ(drives.size(), 1u);
  // A shared drive answers as a folder of size 0 with no parents, and its own time as
  // modifiedTime.
  EXPECT_EQ(drives[0].at("size"), 0);
  EXPECT_EQ(drives[0].at("isFolder"), true);
  EXPECT_EQ(drives[0].at("parents"), json::array());
  EXPECT_EQ(drives[0].at("modifiedTime"), "2023-05-06T07:08:09.000Z");
}

TEST(ListDriveFilesCommandTest, InvalidFolderIdsFailWithoutARequest) {
  FilesHarness h;
  // Leading space, empty, slash, 129 characters and trailing space: each is rejected without being
  // trimmed.
  for (std::string id : {std::string(" root"), std::string(""), std::string("a/b"),
                         std::string(129, 'a'), std::string("Root ")}) {
    EXPECT_EQ(h.error("list_drive_files", {{"folderId", id}}), kInvalidIdPrefix + id);
  }
  EXPECT_EQ(h.request_count(), 0u);
}

TEST(ListDriveFilesCommandTest, ArgumentErrorsNameTheKey) {
  FilesHarness h;
  // A missing key gives a message naming both the key and the command.
  EXPECT_EQ(h.error("list_drive_files", json::object()),
            "invalid args `folderId` for command `list_drive_files`: command list_drive_files "
            "missing required key folderId");
  EXPECT_NE(
      h.error("list_drive_files", {{"folderId", "root"}, {"searchQuery", 5}}).find("`searchQuery`"),
      std::string::npos);
  // A null folderId is rejected, unlike a null searchQuery, which counts as absent.
  EXPECT_NE(h.error("list_drive_files", {{"folderId", nullptr}}).find("`folderId`"),
            std::string::npos);
  EXPECT_EQ(h.request_count(), 0u);
}

TEST(ListDriveFilesCommandTest, DriveErrorsReachTheInterface) {
  FilesHarness h;
  h.f.server.script("GET", "/drive/v3/files",
                    testing::Fault::respond(
                        404, testing::drive_error_body(404, "File not found: x.", "notFound")));
  EXPECT_EQ(h.error("list_drive_files", {{"folderId", "root"}}),
            "Lỗi Google Drive API (404): File not found: x.");
}

TEST(CreateDriveFolderCommandTest, CreatesOnceThenFindsTheSameFolder) {
  FilesHarness h;
  h.fill_folder_cache();
  auto created = h.ok("create_drive_folder", {{"name", "  Photos \n"}, {"parentId", "root"}});
  EXPECT_EQ(created.at("name"), "Photos");
  EXPECT_EQ(created.at("isFolder"), true);
  // The second call finds the folder the first one made instead of creating another.
  auto again = h.ok("create_drive_folder", {{"name", "Photos"}, {"parentId", "root"}});
  EXPECT_EQ(again.at("id"), created.at("id"));
  EXPECT_EQ(
      h.f.server.with_drive([](DriveState& d) { return d.count_named("root", "Photos", false); }),
      1u);
  EXPECT_EQ(h.f.server.requests_to("/drive/v3/files").size(), 3u);  // look-up, create, look-up
  // Unlike rename, move and restore, creating a folder leaves the folder cache filled.
  EXPECT_TRUE(h.folder_cache_filled());
}

TEST(CreateDriveFolderCommandTest, AFileOrATrashedFolderOfThatNameIsNotReused) {
  FilesHarness h;
  h.f.server.with_drive([](DriveState& d) {
    // A file named Music and a trashed folder named Music both sit in root; neither may be
    // returned as the folder.
    d.add_file("Music", "root", "x");
    DriveItem trashed;
    trashed.name = "Music";
    trashed.mime_type = std::string(testing::kDriveFolderMime);
    trashed.parents = {"root"};
    trashed.trashed = true;
    d.add(std::move(trashed));
  });
  auto created = h.ok("create_drive_folder", {{"name", "Music"}, {"parentId", "root"}});
  EXPECT_EQ(created.at("isFolder"), true);
  EXPECT_EQ(
      h.f.server.with_drive([](DriveState& d) { return d.count_named("root", "Music", true); }),
      1u);
}

TEST(CreateDriveFolderCommandTest, TheNameIsCheckedBeforeTheParent) {
  FilesHarness h;
  const std::string blank = "Dữ liệu đầu vào không hợp lệ: Tên thư mục không được để trống.";
  EXPECT_EQ(h.error("create_drive_folder", {{"name", " \t "}, {"parentId", "root"}}), blank);
  // The name is empty and the parent id is bad, yet the blank-name message comes back: the name is
  // checked first.
  EXPECT_EQ(h.error("create_drive_folder", {{"name", ""}, {"parentId", "bad id"}}), blank);
  EXPECT_EQ(h.error("create_drive_folder", {{"name", "A"}, {"parentId", " root"}}),
            std::string(kInvalidIdPrefix) + " root");
  // A missing parentId is reported by the argument layer, naming the key.
  EXPECT_NE(h.error("create_drive_folder", {{"name", "A"}}).find("`parentId`"), std::string::npos);
  EXPECT_EQ(h.request_count(), 0u);
}

}  // namespace
}  // namespace tessavon
