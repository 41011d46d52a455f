/*
 * Tests get_drive_file against the fake Drive server. The tests check the fields query each
 * metadata request asks for, and when the resource-key header is sent. They check which ids and
 * keys are refused before any request, the defaults for fields the answer leaves out, and a
 * missing name turning into a decode error.
 */
#include "drive_api/metadata.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/drive_fixture.hpp"

namespace tessavon {
namespace {

using testing::DriveFixture;
using testing::DriveState;
using testing::Fault;

// This suffix is compared without upper_escapes, so the commas and parentheses must travel
// unescaped.
const std::string kFieldsQuery =
    "?fields=id,name,mimeType,size,modifiedTime,md5Checksum,sha256Checksum,thumbnailLink,parents,"
    "shortcutDetails,capabilities(canAddChildren,canDelete,canTrash),driveId"
    "&supportsAllDrives=true";

TEST(GetDriveFileTest, ReadsAFileWithoutResourceKey) {
  DriveFixture f;
  std::string id, folder;
  f.server.with_drive([&](DriveState& d) {
    folder = d.add_folder("F");
    id = d.add_file("notes.txt", folder, "hello", "text/plain");
  });
  auto file = get_drive_file(f.drive, id, std::nullopt);
  ASSERT_TRUE(file) << file.error().debug_string();
  EXPECT_EQ(file->id, id);
  EXPECT_EQ(file->name, "notes.txt");
  EXPECT_EQ(file->mimeType, "text/plain");
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->md5Checksum, "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(file->parents, std::vector<std::string>{folder});
  EXPECT_TRUE(file->modifiedTime.has_value());
  auto requests = f.server.requests_to("/drive/v3/files/" + id);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/drive/v3/files/" + id + kFieldsQuery);
  EXPECT_FALSE(requests[0].header("X-Goog-Drive-Resource-Keys"));
}

// The key is trimmed, including the trailing no-break space, and sent as "id/key" in
// X-Goog-Drive-Resource-Keys. With no key, or with a blank one, no header is sent, and the fake
// answers 404 for a file that has a key.
TEST(GetDriveFileTest, ResourceKeyTravelsTrimmedAfterTheId) {
  DriveFixture f;
  std::string id = f.server.with_drive([](DriveState& d) {
    std::string new_id = d.add_file("linked.bin", "root", "abc");
    d.find(new_id)->resource_key = "0-Ab_cd";
    return new_id;
  });
  auto without = get_drive_file(f.drive, id, std::nullopt);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().status(), 404);

  auto blank = get_drive_file(f.drive, id, std::string_view(" \t "));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().status(), 404);

  auto with = get_drive_file(f.drive, id, std::string_view("  0-Ab_cd\u00a0"));
  ASSERT_TRUE(with) << with.error().debug_string();
  EXPECT_EQ(with->name, "linked.bin");

  auto requests = f.server.requests_to("/drive/v3/files/" + id);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].header("X-Goog-Drive-Resource-Keys"));
  EXPECT_FALSE(requests[1].header("X-Goog-Drive-Resource-Keys"));
  EXPECT_EQ(requests[2].header("X-Goog-Drive-Resource-Keys"), id + "/0-Ab_cd");
}

// Keys with CR or LF, a slash, a comma, a space, non-ASCII letters or a NUL byte are refused with
// InvalidInput before any request. The three-argument string constructor keeps the embedded NUL.
TEST(GetDriveFileTest, ResourceKeysOutsideTheirAlphabetAreRefused) {
  DriveFixture f;
  const std::vector<std::string> keys = {"ab\rcd", "ab\ncd", "ab\r\nX-Evil: 1",     "a/b", "a,b",
                                         "a b",    "ключ",   std::string("a\0b", 3)};
  for (const std::string& key : keys) {
    auto file = get_drive_file(f.drive, "abc", std::string_view(key));
    ASSERT_FALSE(file) << key;
    EXPECT_EQ(file.error().kind(), AppError::Kind::InvalidInput) << key;
    EXPECT_EQ(file.error().text(), "Khóa tài nguyên Google Drive không hợp lệ.");
  }
  EXPECT_TRUE(f.server.requests().empty());
}

// "root" is passed to the server unchanged, and the fake answers with a folder named "My Drive".
// "a b" is refused, so the request count stays at 1.
TEST(GetDriveFileTest, RootAndInvalidIds) {
  DriveFixture f;
  auto root = get_drive_file(f.drive, "root", std::nullopt);
  ASSERT_TRUE(root) << root.error().debug_string();
  EXPECT_TRUE(root->isFolder);
  EXPECT_EQ(root->name, "My Drive");
  EXPECT_EQ(f.server.requests().at(0).target, "/drive/v3/files/root" + kFieldsQuery);

  auto bad = get_drive_file(f.drive, "a b", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "ID Google Drive không hợp lệ: a b");
  EXPECT_EQ(f.server.requests().size(), 1u);
}

// An answer with no mimeType or size takes application/octet-stream and 0. An answer with no name
// fails as an HTTP error of kind Decode.
TEST(GetDriveFileTest, AnswersWithoutTypeOrSizeTakeDefaults) {
  DriveFixture f;
  f.server.script("GET", "/drive/v3/files/bare",
                  Fault::respond(200, R"({"id":"bare","name":"B"})"));
  auto file = get_drive_file(f.drive, "bare", std::nullopt);
  ASSERT_TRUE(file) << file.error().debug_string();
  EXPECT_EQ(file->mimeType, "application/octet-stream");
  EXPECT_EQ(file->size, 0u);
  EXPECT_FALSE(file->isFolder);

  f.server.script("GET", "/drive/v3/files/bare", Fault::respond(200, R"({"id":"bare"})"));
  auto broken = get_drive_file(f.drive, "bare", std::nullopt);
  ASSERT_FALSE(broken);
  ASSERT_TRUE(broken.error().http_error());
  EXPECT_EQ(broken.error().http_error()->kind, HttpErrorKind::Decode);
}

}  // namespace
}  // namespace tessavon
