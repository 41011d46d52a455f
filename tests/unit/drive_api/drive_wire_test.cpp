/*
 * Tests the strict JSON readers that turn Drive answers into wire structs. A file record may be an
 * object, where unknown keys are ignored, duplicate keys are refused, and id and name must be
 * strings. It may also be an array of all 12 members in order. List and permission readers accept
 * records of either form inside their arrays. Failures return a message text that the cases match
 * by prefix.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drive_api/drive_file.hpp"

namespace tessavon {
namespace {

TEST(DriveWireReadTest, FileRecords) {
  struct Case {
    std::string body;
    bool ok;
    std::string error;  // the expected message, when one matters
  };
  // Trailing whitespace after the value is accepted, but a second JSON value is refused. A number
  // for size, a null name and a non-string parent are type errors.
  const Case cases[] = {
      {R"({"id":"a","name":"n","kind":"drive#file","trashed":false})", true, ""},
      {R"({"id":"a","name":"n","parents":null})"
       "\n\r\t ",
       true, ""},
      {R"({"id":"a","id":"b","name":"n"})", false, "duplicate field `id`"},
      {R"({"id":"a"})", false, "missing field `name`"},
      {R"({"id":"a","name":"n","size":5})", false, ""},
      {R"({"id":"a","name":null})", false, ""},
      {R"({"id":"a","name":"n","parents":[1]})", false, ""},
      {R"({"id":"a","name":"n"} {"id":"b","name":"m"})", false, ""},
      {R"(["a","n"])", false, "invalid length 2, expected struct DriveFileWire with 12 elements"},
      {R"(["a","n",null,"5",null,null,null,null,["p"],null,null,null])", true, ""},
      // The array form holds every member, the last three as well.
      {R"(["a","n",null,"5",null,null,null,null,["p"]])", false,
       "invalid length 9, expected struct DriveFileWire with 12 elements"},
      {R"("text")", false, "invalid type: string \"text\", expected struct DriveFileWire"},
  };
  for (const auto& c : cases) {
    auto r = read_drive_file_wire(c.body);
    EXPECT_EQ(r.has_value(), c.ok) << c.body;
    if (!r && !c.error.empty()) {
      EXPECT_THAT(r.error(), ::testing::StartsWith(c.error)) << c.body;
    }
  }
  // A null parents value becomes an empty list, the same as an absent one.
  auto file =
      drive_file_from_wire(*read_drive_file_wire(R"({"id":"a","name":"n","parents":null})"));
  EXPECT_TRUE(file.parents.empty());
}

// A list page may mix object and array records, and nextPageToken is optional while files is
// required. A permission in array form takes 2 to 4 members: id, type, email, role. One member or
// five are refused.
TEST(DriveWireReadTest, ListsAndPermissions) {
  auto page = read_drive_list_wire(
      R"({"files":[{"id":"a","name":"n"},["b","m",null,null,null,null,null,null,null,null,null,null]]})");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->files.size(), 2u);
  EXPECT_FALSE(page->nextPageToken);
  EXPECT_THAT(read_drive_list_wire(R"({"nextPageToken":"t"})").error(),
              ::testing::StartsWith("missing field `files`"));
  EXPECT_FALSE(read_drive_list_wire(R"({"files":["not a record"]})"));

  auto drives = read_shared_drive_list_wire(
      R"({"drives":[{"id":"d","name":"D","createdTime":"t"}],"nextPageToken":"n"})");
  ASSERT_TRUE(drives);
  EXPECT_EQ(drives->drives.at(0).createdTime, "t");
  EXPECT_EQ(drives->nextPageToken, "n");

  auto perms = read_permission_list_wire(
      R"({"permissions":[["p1","anyone"],["p2","user","e@x"],{"id":"p3","type":"user","role":"reader"}]})");
  ASSERT_TRUE(perms);
  ASSERT_EQ(perms->permissions.size(), 3u);
  EXPECT_FALSE(perms->permissions[0].emailAddress);
  EXPECT_FALSE(perms->permissions[0].role);
  EXPECT_EQ(perms->permissions[1].emailAddress, "e@x");
  EXPECT_EQ(perms->permissions[2].role, "reader");
  EXPECT_FALSE(read_permission_list_wire(R"({"permissions":[["p1"]]})"));
  EXPECT_FALSE(read_permission_list_wire(R"({"permissions":[["p1","t","e","r","x"]]})"));
}

}  // namespace
}  // namespace tessavon
