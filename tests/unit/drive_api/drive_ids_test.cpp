/*
 * Tests the Drive id checks. validate_drive_id takes the id as given and accepts 1 to 128 bytes,
 * in the ASCII letters, digits, '_' and '-' shown below. validate_file_id first trims ASCII and
 * Unicode whitespace, checks the same characters and sets no length bound. checked_file_id and
 * checked_item_id chain these checks, and checked_item_id also refuses the special folder ids.
 */
#include "drive_api/drive_ids.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// 128 bytes is the largest accepted length; the rejection cases below start at 129.
TEST(DriveIdsTest, ValidateDriveIdAcceptsTheAlphabetUpTo128Bytes) {
  for (std::string id : {std::string("root"), std::string("trash"), std::string("shared-drives"),
                         std::string("shared-with-me"), std::string("1AbC_-z9"), std::string("a"),
                         std::string(128, 'x')}) {
    EXPECT_TRUE(validate_drive_id(id)) << id;
  }
}

TEST(DriveIdsTest, ValidateDriveIdRejectsWithTheIdInTheMessage) {
  // No trimming is done here: leading or trailing spaces, inner spaces, '.', '/', quotes, accented
  // letters, a newline or an embedded NUL are each refused.
  for (std::string id : {std::string(""), std::string(129, 'x'), std::string(" abc"),
                         std::string("abc "), std::string("a b"), std::string("a.b"),
                         std::string("a/b"), std::string("a'b"), std::string("\xc3\xa9t\xc3\xa9"),
                         std::string("a\nb"), std::string("a\0b", 3), std::string("..")}) {
    auto r = validate_drive_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_TRUE(r.error().is(AppError::Kind::InvalidInput));
    // The refusal quotes the id exactly as received, so " abc" keeps its leading space in the
    // text.
    EXPECT_EQ(r.error().text(), "ID Google Drive không hợp lệ: " + id);
  }
}

// The trim removes no-break, ideographic and em spaces as well as tabs and newlines. A
// 500-character id passes because this check has no length limit.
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
    // message() puts the kind's fixed prefix before text().
    EXPECT_EQ(r.error().message(),
              "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.");
  }
}

// The one check of an id a command received, where its request is built:
// the trim and texts of validate_file_id, then the length bound, and for an
// item to change the refusal of the special folder ids.
TEST(DriveIdsTest, CheckedIdsTrimOnceAndKeepEachRefusalsText) {
  const std::string file_text = "ID tệp Google Drive không hợp lệ.";
  auto id_text = [](const std::string& id) { return "ID Google Drive không hợp lệ: " + id; };
  struct Case {
    std::string in;
    std::string file;  // checked_file_id: the id, or the error text after "!"
    std::string item;  // checked_item_id
  };
  const Case cases[] = {
      {"  1AbC_-z9\t", "1AbC_-z9", "1AbC_-z9"},
      {std::string(128, 'x'), std::string(128, 'x'), std::string(128, 'x')},
      {" " + std::string(129, 'x'), "!" + id_text(std::string(129, 'x')),
       "!" + id_text(std::string(129, 'x'))},
      {"", "!" + file_text, "!" + file_text},
      {"a b", "!" + file_text, "!" + file_text},
      {"../x", "!" + file_text, "!" + file_text},
      {" root ", "root", "!" + id_text("root")},
      {"trash", "trash", "!" + id_text("trash")},
  };
  // Folds either result into a single string so that one comparison covers success and failure.
  auto outcome = [](const Result<std::string>& r) { return r ? *r : "!" + r.error().text(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(outcome(checked_file_id(c.in)), c.file);
    EXPECT_EQ(outcome(checked_item_id(c.in)), c.item);
  }
}

}  // namespace
}  // namespace tessavon
