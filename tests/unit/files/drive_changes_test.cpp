// list_drive_changes against the test Drive: a first call that only hands
// out a token, every page of a long feed read in one call, removed items,
// and a token Drive no longer honours.
#include "files/drive_changes_command.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "drive_api/listing.hpp"
#include "support/drive_fixture.hpp"
#include "support/drive_routes.hpp"

namespace tessavon {
namespace {

using testing::count_requests;
using testing::DriveState;

TEST(DriveChangesCommandTest, ReadsEveryPageFromTheTokenAndHandsOnTheNext) {
  testing::DriveFixture f;
  auto start = list_drive_changes(f.drive, std::nullopt);
  ASSERT_TRUE(start) << start.error().message();
  EXPECT_TRUE(start->changes.empty());

  // More changes than one page of 1000 holds.
  const auto [first, gone] = f.server.with_drive([](DriveState& d) {
    std::string folder = d.add_folder("Many");
    for (int i = 0; i < 1100; ++i) d.add_file("f" + std::to_string(i), folder, "x");
    std::string doomed = d.add_file("doomed.txt", "root", "y");
    d.remove(doomed);
    return std::pair{folder, doomed};
  });
  f.server.clear_requests();
  auto changed = list_drive_changes(f.drive, start->nextToken);
  ASSERT_TRUE(changed) << changed.error().message();
  ASSERT_EQ(changed->changes.size(), 1102u);
  EXPECT_EQ(count_requests(f.server, "GET", "/drive/v3/changes"), 2u);
  EXPECT_EQ(changed->changes.front().fileId, first);
  EXPECT_EQ(changed->changes.front().file->name, "Many");
  EXPECT_EQ(changed->changes.back().fileId, gone);
  EXPECT_TRUE(changed->changes.back().removed);
  EXPECT_FALSE(changed->changes.back().file);
  EXPECT_EQ(tessavon::json::write_json(changed->changes.back()),
            R"({"fileId":")" + gone + R"(","removed":true,"time":")" +
                *changed->changes.back().time + R"("})");

  auto nothing = list_drive_changes(f.drive, changed->nextToken);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->changes.empty());
  EXPECT_EQ(nothing->nextToken, changed->nextToken);
}

TEST(DriveChangesCommandTest, ATokenDriveNoLongerHonoursSaysToStartAgain) {
  testing::DriveFixture f;
  auto start = list_drive_changes(f.drive, std::nullopt);
  ASSERT_TRUE(start);
  // 400 "invalid" at the pageToken parameter: a token Drive cannot read,
  // one it expired or one it never gave.
  for (int status : {410, 404, 400}) {
    f.server.with_drive([&](DriveState& d) { d.expire_change_tokens(status); });
    auto refused = list_drive_changes(f.drive, start->nextToken);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("không có sinceToken"), std::string::npos)
        << refused.error().message();
  }
  auto unknown = list_drive_changes(f.drive, std::string("no-such-token"));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message().find("không có sinceToken"), std::string::npos);

  // Drive's other 400s stay errors of their own.
  const auto now = list_drive_changes(f.drive, std::nullopt);
  ASSERT_TRUE(now);
  for (const char* location : {"pageSize", ""}) {
    f.server.script("GET", "/drive/v3/changes",
                    testing::Fault::respond(
                        400, testing::drive_error_body(400, "Invalid Value", "invalid", location)));
    auto bad = list_drive_changes(f.drive, now->nextToken);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().status(), 400) << location;
    EXPECT_EQ(bad.error().message().find("không có sinceToken"), std::string::npos);
  }
}

// A page mends a folder's rows from the feed: a change's item must make the
// row the folder's listing makes, shortcuts, thumbnails and capabilities too.
TEST(DriveChangesCommandTest, AChangedItemCarriesTheRowAListingShows) {
  testing::DriveFixture f;
  auto start = list_drive_changes(f.drive, std::nullopt);
  ASSERT_TRUE(start);
  const std::string folder = f.server.with_drive([](DriveState& d) {
    std::string here = d.add_folder("Here");
    std::string target = d.add_folder("Target");
    d.add_shortcut("to target", here, target);
    testing::DriveItem* pic = d.find(d.add_file("pic.png", here, "png bytes", "image/png"));
    pic->thumbnail_link = "https://thumbs.example/pic";
    pic->capabilities = testing::DriveCapabilities{false, false, true};
    return here;
  });
  auto listing = list_drive_items(f.drive, folder, std::nullopt);
  ASSERT_TRUE(listing) << listing.error().message();
  ASSERT_EQ(listing->size(), 2u);
  auto changed = list_drive_changes(f.drive, start->nextToken);
  ASSERT_TRUE(changed) << changed.error().message();
  for (const DriveFile& row : *listing) {
    auto c = std::ranges::find(changed->changes, row.id, &DriveChangeEntry::fileId);
    ASSERT_NE(c, changed->changes.end()) << row.name;
    ASSERT_TRUE(c->listed) << row.name;
    EXPECT_EQ(*c->listed, row) << row.name;
  }
  auto shortcut = std::ranges::find(*listing, "to target", &DriveFile::name);
  ASSERT_NE(shortcut, listing->end());
  EXPECT_TRUE(shortcut->shortcutTargetId && shortcut->isFolder);
}

}  // namespace
}  // namespace tessavon
