/*
 * Checks that a MIME type is looked up from the file name of a path. Only the last extension
 * counts, matched without regard to case. Names with no usable extension fall back to
 * application/octet-stream, and the extension lookup gives nullopt where the path lookup falls
 * back.
 */
#include "base/mime_types.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

TEST(MimeTypesTest, TypeByFileName) {
  struct Case {
    std::filesystem::path path;
    std::string_view type;
  };
  // A leading dot starts no extension, so ".profile" has none, but "..hidden.png" still ends in
  // png. A trailing dot gives an empty extension. A trailing slash is ignored, so
  // "dir.d/photo.Png/" is image/png. Dots in directory names never count.
  const Case cases[] = {
      {"photo.jpg", "image/jpeg"},
      {"photo.JPG", "image/jpeg"},
      {"/home/u/x.jpeg", "image/jpeg"},
      {"a.png", "image/png"},
      {"report.pdf", "application/pdf"},
      {"b.zip", "application/zip"},
      {"notes.txt", "text/plain"},
      {"clip.mp4", "video/mp4"},
      {"letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"README.md", "text/markdown"},
      {"logs.tar.gz", "application/gzip"},
      {"setup.exe", "application/octet-stream"},
      {"disc.iso", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {".profile", "application/octet-stream"},
      {"notes.", "application/octet-stream"},
      {"..", "application/octet-stream"},
      {"dir/..", "application/octet-stream"},
      {"/", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"data.unknownext", "application/octet-stream"},
      {"dots.in.dir/file", "application/octet-stream"},
      {"dir.d/photo.Png/", "image/png"},
      {"..hidden.png", "image/png"},
      {"bad.\xff", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for_path(c.path), c.type) << c.path;
}

// Extension lookup ignores case too, so "XLSX" matches. file_extension keeps only the part after
// the last dot.
TEST(MimeTypesTest, ExtensionLookup) {
  EXPECT_EQ(mime_type_for_extension("XLSX"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(mime_type_for_extension("zzz"), std::nullopt);
  EXPECT_EQ(mime_type_for_extension(""), std::nullopt);
  EXPECT_EQ(file_extension("archive.tar.gz"), "gz");
  EXPECT_EQ(file_extension(".profile"), std::nullopt);
}

}  // namespace
}  // namespace tessavon
