#include "drive_api/drive_ids.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(DriveIdsTest, ValidateDriveIdAcceptsTheAlphabetUpTo128Bytes) {
  for (std::string id : {std::string("root"), std::string("trash"), std::string("shared-drives"),
                         std::string("shared-with-me"), std::string("1AbC_-z9"), std::string("a"),
                         std::string(128, 'x')}) {
    EXPECT_TRUE(validate_drive_id(id)) << id;
  }
}

TEST(DriveIdsTest, ValidateDriveIdRejectsWithTheIdInTheMessage) {
  for (std::string id : {std::string(""), std::string(129, 'x'), std::string(" abc"),
                         std::string("abc "), std::string("a b"), std::string("a.b"),
                         std::string("a/b"), std::string("a'b"), std::string("\xc3\xa9t\xc3\xa9"),
                         std::string("a\nb"), std::string("a\0b", 3), std::string("..")}) {
    auto r = validate_drive_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_TRUE(r.error().is(AppError::Kind::InvalidInput));
    EXPECT_EQ(r.error().text(), "ID Google Drive không hợp lệ: " + id);
  }
}

TEST(DriveIdsTest, ValidateFileIdTrimsAndHasNoLengthBound) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"  1AbC_-z9\t\n", "1AbC_-z9"},
      {"\u00a0\u3000abc\u2003", "abc"},
      {std::string(500, 'Q'), std::string(500, 'Q')},
  };
  for (const auto& c : cases) {
    auto r = validate_file_id(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(*r, c.out);
  }
}

TEST(DriveIdsTest, ValidateFileIdRejectsWithAFixedMessage) {
  for (std::string id : {"", "   ", "\u3000", "a b", "a.b", "a/b", "'x'", "\xc3\xa9", "a\u200b"}) {
    auto r = validate_file_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_TRUE(r.error().is(AppError::Kind::InvalidInput));
    EXPECT_EQ(r.error().text(), "ID tệp Google Drive không hợp lệ.");
    EXPECT_EQ(r.error().message(),
              "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.");
  }
}

}  // namespace
}  // namespace tessavon
