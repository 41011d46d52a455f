#include "store/upload_park_rows.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

TEST(UploadParkRowsTest, OneParkPerAccountReplacedLiftedAndReadAfterAReopen) {
  TempDir dir;
  {
    Db db = open_db(dir.path()).value();
    EXPECT_EQ(load_upload_parks(db).value(), std::vector<StoredUploadPark>{});
    ASSERT_TRUE(save_upload_park(db, "b@x", "uploadCap", 1'000));
    ASSERT_TRUE(save_upload_park(db, "a@x", "uploadCap", 2'000));
    ASSERT_TRUE(save_upload_park(db, "", "storageFull", 3'000));
    // Parked again: the newer reason and time replace the older ones.
    ASSERT_TRUE(save_upload_park(db, "a@x", "storageFull", 4'000));
    // Lifted; lifting an account that is not parked changes nothing.
    ASSERT_TRUE(delete_upload_park(db, "b@x"));
    ASSERT_TRUE(delete_upload_park(db, "nobody@x"));
  }
  Db db = open_db(dir.path()).value();
  const std::vector<StoredUploadPark> expected = {
      {"", "storageFull", 3'000},
      {"a@x", "storageFull", 4'000},
  };
  EXPECT_EQ(load_upload_parks(db).value(), expected);
}

}  // namespace
}  // namespace tessavon
