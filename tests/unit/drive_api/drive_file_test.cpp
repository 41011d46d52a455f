/*
 * Tests how a DriveFileWire record becomes a DriveFile and how that file is written as JSON. The
 * size text is read as a strict unsigned decimal, and any text that does not qualify becomes 0.
 * The mime type gets a default, and only an exact match on the folder type sets isFolder. The JSON
 * writer emits every key in a fixed order and writes absent values as null, except for
 * sha256Checksum.
 */
#include "drive_api/drive_file.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// Only digits are accepted, with at most one leading '+', and the value must fit in 64 bits. For
// example, 18446744073709551615 is kept, while one more overflows to 0. Signs alone, minus,
// spaces, exponents, decimals, empty text and an absent size also give 0 rather than an error.
TEST(DriveSizeTest, DecimalTexts) {
  struct Case {
    std::optional<std::string> text;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"12345", 12345},
      {"+7", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 0},
      {"99999999999999999999", 0},
      {"-1", 0},
      {" 5", 0},
      {"5 ", 0},
      {"1e3", 0},
      {"1.0", 0},
      {"+", 0},
      {"-", 0},
      {"++1", 0},
      {"", 0},
      {std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Only id and name are set, so every other wire field stays absent.
    DriveFileWire wire{.id = "a", .name = "b", .size = c.text};
    // The input text is streamed into the failure message so that a failing case names itself.
    EXPECT_EQ(drive_file_from_wire(wire).size, c.size) << c.text.value_or("<absent>");
  }
}

// An absent mime type becomes application/octet-stream. isFolder needs the folder type byte for
// byte: a different letter case or a trailing space gives false, and the text is kept as it came.
TEST(DriveFileTest, MimeTypeDecidesFolder) {
  struct Case {
    std::optional<std::string> mime;
    std::string expected_mime;
    bool folder;
  };
  const Case cases[] = {
      {std::nullopt, "application/octet-stream", false},
      {"application/vnd.google-apps.folder", "application/vnd.google-apps.folder", true},
      {"application/vnd.google-apps.FOLDER", "application/vnd.google-apps.FOLDER", false},
      {"application/vnd.google-apps.folder ", "application/vnd.google-apps.folder ", false},
      {"text/plain", "text/plain", false},
  };
  for (const auto& c : cases) {
    DriveFile file =
        drive_file_from_wire(DriveFileWire{.id = "x", .name = "n", .mimeType = c.mime});
    EXPECT_EQ(file.mimeType, c.expected_mime);
    EXPECT_EQ(file.isFolder, c.folder) << c.expected_mime;
  }
}

// sha256Checksum only when Drive gave it: folders and documents have none.
TEST(DriveFileTest, WrittenWithEveryKeyInOrder) {
  // The quote inside the name is escaped. Absent timestamps and checksums are written as null,
  // sha256Checksum is left out entirely, and absent parents become an empty array.
  DriveFile bare = drive_file_from_wire(DriveFileWire{.id = "id1", .name = "a\"b"});
  EXPECT_EQ(drive_file_json(bare),
            R"({"id":"id1","name":"a\"b","mimeType":"application/octet-stream","size":0,)"
            R"("modifiedTime":null,"md5Checksum":null,"thumbnailLink":null,"isFolder":false,)"
            R"("parents":[]})");

  DriveFile full = drive_file_from_wire(DriveFileWire{
      .id = "f",
      .name = "Ảnh.png",
      .mimeType = "image/png",
      .size = "42",
      .modifiedTime = "2024-01-02T03:04:05.000Z",
      .md5Checksum = "abc",
      .sha256Checksum = "e3b0",
      .thumbnailLink = "https://t/x",
      .parents = std::vector<std::string>{"p1", "p2"},
  });
  EXPECT_EQ(drive_files_json({full}),
            R"([{"id":"f","name":"Ảnh.png","mimeType":"image/png","size":42,)"
            R"("modifiedTime":"2024-01-02T03:04:05.000Z","md5Checksum":"abc",)"
            R"("sha256Checksum":"e3b0","thumbnailLink":"https://t/x","isFolder":false,)"
            R"("parents":["p1","p2"]}])");
}

}  // namespace
}  // namespace tessavon
