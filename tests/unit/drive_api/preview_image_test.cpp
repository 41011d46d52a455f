/*
 * Tests the table-driven helpers behind previews and downloads. One helper resizes a thumbnail
 * link and another decides whether a URL may be sent the Drive token. A third reads an image type
 * from response headers, and a fourth checks the size limit for fetching media directly.
 */
#include "drive_api/preview_image.hpp"

#include <gtest/gtest.h>

namespace tessavon {
namespace {

// Only a final "=s" followed by digits up to the end of the link is rewritten, so "=s1" becomes
// "=s480". A marker with no digits or with trailing non-digits, or a link with no marker, comes
// back unchanged, and so does the empty string.
TEST(SizedThumbnailUrlTest, RewritesOnlyDigitsAfterTheLastMarker) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://lh3.googleusercontent.com/abc=s220", "https://lh3.googleusercontent.com/abc=s480"},
      {"https://h/a=s100/b=s220", "https://h/a=s100/b=s480"},
      {"https://h/a=s220/b=s", "https://h/a=s220/b=s"},
      {"https://h/a=s220-c", "https://h/a=s220-c"},
      {"https://h/a=s22x", "https://h/a=s22x"},
      {"https://h/a", "https://h/a"},
      {"=s1", "=s480"},
      {"", ""},
  };
  for (const auto& [link, sized] : cases) EXPECT_EQ(sized_thumbnail_url(link, 480), sized) << link;
}

// The allowed URLs are https on googleusercontent.com subdomains, drive.google.com and
// docs.google.com. Their hosts are matched without regard to case, and an explicit :443 is
// accepted. Any path on the exact scheme, host and port of the API base is also allowed. User info
// before an allowed host is accepted. Refused URLs include plain http to these hosts, lookalike
// suffixes, a host that appears only in the path or user info, other googleapis.com hosts, another
// port, scheme or host name for the base, other schemes, a missing scheme, CR, LF or a space, and
// the empty string.
TEST(DriveTokenHostTest, OnlyDriveContentHostsOverHttpsOrTheDriveBasesThemselves) {
  const std::string base = "http://127.0.0.1:4567/drive/v3";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://lh3.googleusercontent.com/d/x=s220", true},
      {"https://drive-thirdparty.googleusercontent.com/16/type/image/png", true},
      {"https://LH3.GoogleUserContent.com/x", true},
      {"https://lh3.googleusercontent.com:443/x", true},
      {"https://drive.google.com/thumbnail?id=a", true},
      // The export links of Docs, Sheets and Slides.
      {"https://docs.google.com/feeds/download/documents/export/Export?id=a&exportFormat=docx",
       true},
      {"https://docs.google.com/x", true},
      {"http://docs.google.com/feeds/download/documents/export/Export?id=a", false},
      {"https://docs.google.com.evil.example/x", false},
      {"http://127.0.0.1:4567/drive-storage/a=s220", true},
      {"http://127.0.0.1:4567/elsewhere", true},
      {"https://evil@lh3.googleusercontent.com/x", true},
      // Not these.
      {"http://lh3.googleusercontent.com/x", false},
      {"https://googleusercontent.com/x", false},
      {"https://lh3.googleusercontent.com.evil.example/x", false},
      {"https://evil.example/lh3.googleusercontent.com/x", false},
      {"https://lh3.googleusercontent.com@evil.example/x", false},
      // Other googleapis.com hosts serve anyone's content: a bucket of
      // storage.googleapis.com belongs to whoever made it.
      {"https://storage.googleapis.com/any-bucket/thumb=s220", false},
      {"https://STORAGE.googleapis.com/any-bucket/x", false},
      {"https://googleapis.com/drive/v3/files/a", false},
      {"https://www.googleapis.com/drive/v3/files/a", false},
      {"https://oauth2.googleapis.com/token", false},
      {"https://evilgoogleapis.com/x", false},
      {"https://googleapis.com.evil.example/x", false},
      {"https://drive.google.com.evil.example/x", false},
      {"http://127.0.0.1:4568/drive-storage/a=s220", false},
      {"https://127.0.0.1:4567/drive-storage/a=s220", false},
      {"http://localhost:4567/drive-storage/a=s220", false},
      {"ftp://lh3.googleusercontent.com/x", false},
      {"lh3.googleusercontent.com/x", false},
      {"https://lh3.googleusercontent.com/x\r\nHost: evil", false},
      {"https://lh3.googleusercontent.com/a b", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases)
    EXPECT_EQ(may_carry_drive_token(url, base), allowed) << url;
  // With Google's own bases, the Drive API's origin is allowed and no other
  // googleapis.com host is.
  const DriveBases google = google_drive_bases();
  const std::vector<std::pair<std::string, bool>> google_cases = {
      {"https://www.googleapis.com/drive/v3/files/a", true},
      {"https://www.googleapis.com/upload/drive/v3/files/a", true},
      {"http://www.googleapis.com/drive/v3/files/a", false},
      {"https://www.googleapis.com:8443/drive/v3/files/a", false},
      {"https://storage.googleapis.com/any-bucket/x", false},
      {"https://googleapis.com/drive/v3/files/a", false},
      {"https://content.googleapis.com/drive/v3/files/a", false},
  };
  for (const auto& [url, allowed] : google_cases)
    EXPECT_EQ(may_carry_drive_token(url, google.api_base, google.upload_base), allowed) << url;
  // The upload base is the Drive API's too, on whatever origin it is set.
  EXPECT_TRUE(may_carry_drive_token("http://127.0.0.1:4568/upload/drive/v3/files", base,
                                    "http://127.0.0.1:4568/upload/drive/v3"));
  EXPECT_FALSE(may_carry_drive_token("http://127.0.0.1:4569/upload/drive/v3/files", base,
                                     "http://127.0.0.1:4568/upload/drive/v3"));
}

// The type is taken only when it starts with a lowercase "image/". Surrounding tabs and any ";"
// parameters are dropped, so "image/" alone passes. A control byte, DEL, a non-ASCII byte, a
// capitalised prefix, an empty value or a missing header gives the fallback.
TEST(ImageMimeTypeTest, TheAnswersTypeWhenItIsAPlainImageType) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"image/webp; q=0.9", "image/webp"},
      {"image/png", "image/png"},
      {"\timage/gif\t;x", "image/gif"},
      {"image/", "image/"},
      {"text/html", "fallback"},
      {"Image/png", "fallback"},
      {"", "fallback"},
      {" ; image/png", "fallback"},
      {"image/pn\x01g", "fallback"},
      {"image/p\x7fng", "fallback"},
      {"image/p\xc3\xa9ng", "fallback"},
      {std::nullopt, "fallback"},
  };
  for (const auto& [value, expected] : cases) {
    http::Headers headers;
    if (value) headers.add("content-type", *value);
    EXPECT_EQ(image_mime_type(headers, "fallback"), expected) << value.value_or("(none)");
  }
}

// 15'728'640 is 15 × 1024 × 1024 bytes, and that size is still allowed. The "image/" prefix must
// match exactly, with no case folding and no leading blank.
TEST(DirectMediaTest, TheLimitIsInclusiveAndTheTypeExact) {
  EXPECT_TRUE(allows_direct_media("image/png", 15'728'640));
  EXPECT_FALSE(allows_direct_media("image/png", 15'728'641));
  EXPECT_TRUE(allows_direct_media("image/", 0));
  EXPECT_FALSE(allows_direct_media("IMAGE/PNG", 1));
  EXPECT_FALSE(allows_direct_media("image", 1));
  EXPECT_FALSE(allows_direct_media(" image/png", 1));
}

}  // namespace
}  // namespace tessavon
