// The special folder ids name places, not items: the commands that change
// items refuse them before anything reaches Drive ("trash" as an item id
// would empty the whole trash, "root" would act on My Drive itself).
#include <gtest/gtest.h>

#include "unit/files/files_harness.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::DriveState;
using testing::FilesHarness;

TEST(SpecialIdsTest, ItemCommandsRefuseThemAndChangeNothing) {
  for (const char* special : {"trash", "root", "shared-with-me", "shared-drives"}) {
    SCOPED_TRACE(special);
    FilesHarness h;
    std::string kept, binned, target;
    h.f.server.with_drive([&](DriveState& d) {
      target = d.add_folder("Target");
      kept = d.add_file("kept.txt", "root", "1");
      binned = d.add_file("binned.txt", "root", "2");
      d.find(binned)->trashed = true;
    });
    const std::string text =
        std::string("Dữ liệu đầu vào không hợp lệ: ID Google Drive không hợp lệ: ") + special;
    // A valid id first: the refusal comes before it is touched.
    const json ids = {kept, std::string(" ") + special};
    EXPECT_EQ(h.error("delete_drive_files", {{"fileIds", ids}, {"permanent", true}}), text);
    EXPECT_EQ(h.error("delete_drive_files", {{"fileIds", ids}, {"permanent", false}}), text);
    EXPECT_EQ(h.error("restore_drive_files", {{"fileIds", {binned, special}}}), text);
    EXPECT_EQ(h.error("move_drive_files", {{"fileIds", ids}, {"targetParentId", target}}), text);
    EXPECT_EQ(h.error("rename_drive_file", {{"fileId", special}, {"newName", "x"}}), text);
    EXPECT_EQ(h.request_count(), 0u);
    h.f.server.with_drive([&](DriveState& d) {
      ASSERT_NE(d.find(kept), nullptr);
      EXPECT_FALSE(d.find(kept)->trashed);
      EXPECT_EQ(d.find(kept)->parents, std::vector<std::string>{d.root_id()});
      ASSERT_NE(d.find(binned), nullptr);
      EXPECT_TRUE(d.find(binned)->trashed);
    });
  }
}

}  // namespace
}  // namespace tessavon
