// get_drive_thumbnail and get_drive_image_preview through the command table:
// the fetch order, the thumbnail cache, where the access token may go, and
// that what a picture is made from comes from Drive's metadata of the file,
// never from the link, type and size the caller sends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/base64.hpp"
#include "base/read_file.hpp"
#include "drive_api/preview_image.hpp"
#include "files/thumbnail_cache.hpp"
#include "support/drive_routes.hpp"
#include "support/engine_fakes.hpp"
#include "support/log_capture.hpp"
#include "unit/files/files_harness.hpp"

namespace tessavon {
namespace {

using nlohmann::json;
using testing::DriveState;
using testing::Fault;
using testing::FilesHarness;
using testing::item_path;
using testing::thumbnail_bytes;
using testing::thumbnail_link;

// Builds the reply text the commands are expected to return, "data:<mime>;base64,<encoded bytes>".
// For example, "image/png" with no bytes gives "data:image/png;base64,", which is what the
// empty-picture test expects.
std::string data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + base64_encode(bytes);
}

// A version the page may hold for a file: not the one Drive has now.
constexpr const char* kModified = "2026-01-01T00:00:00.000Z";

// Arguments as any caller might send them. The link may be json null, and the mimeType and size
// are whatever the test chooses. The version is always kModified and there is no md5Checksum key,
// so the version these arguments name is thumbnail_version(kModified, ""), not Drive's.
json picture_args(std::string id, json link, std::string mime, std::uint64_t size) {
  return {{"fileId", std::move(id)},
          {"thumbnailLink", std::move(link)},
          {"mimeType", mime},
          {"size", size},
          {"modifiedTime", kModified}};
}

// The modifiedTime and md5Checksum Drive gives for the file now.
std::pair<std::string, std::string> drive_stamp(FilesHarness& h, const std::string& id) {
  // with_drive runs the lambda against the fake Drive's state and returns its result. An item
  // without content, such as a folder, gets an empty checksum.
  return h.f.server.with_drive([&](DriveState& d) {
    const auto* item = d.find(id);
    return std::pair{item->modified_time, item->has_content() ? item->md5() : std::string()};
  });
}

// Gives the version text a cache .meta file should hold after a picture is fetched for Drive's
// current state of the file.
std::string drive_version(FilesHarness& h, const std::string& id) {
  auto [modified, md5] = drive_stamp(h, id);
  return thumbnail_version(modified, md5);
}

// The arguments as the page sends them, with the version of its listing,
// which is Drive's version of the file.
json page_args(FilesHarness& h, std::string id, json link, std::string mime, std::uint64_t size) {
  // Drive's modifiedTime replaces kModified and its checksum is added, so a cache entry written
  // under Drive's version matches these arguments without a metadata read.
  auto [modified, md5] = drive_stamp(h, id);
  json args = picture_args(std::move(id), std::move(link), std::move(mime), size);
  args["modifiedTime"] = modified;
  args["md5Checksum"] = md5;
  return args;
}

// Builds the expected .meta text: the picture's type on the first line and the version on the
// second, each ended by a newline.
std::string version_meta(std::string_view mime, std::string_view version) {
  return std::string(mime) + "\n" + std::string(version) + "\n";
}

// Paths of the requests the server saw, in order.
std::vector<std::string> paths(const FilesHarness& h) {
  std::vector<std::string> out;
  // A request's path has no query string, while its target keeps it. That is why a full-media read
  // shows the same path as the metadata read.
  for (const auto& r : h.f.server.requests()) out.push_back(r.path);
  return out;
}

// Counts the entries directly inside dir, without recursion. std::filesystem::directory_iterator
// throws if dir does not exist.
std::ptrdiff_t count_files(const std::filesystem::path& dir) {
  return std::distance(std::filesystem::directory_iterator(dir),
                       std::filesystem::directory_iterator());
}

// A missing file reads as "<missing>", so a comparison fails with readable text rather than
// throwing.
std::string file_text(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  return text ? *text : "<missing>";
}

// The three files cover the three sources of a picture: an image small enough for its full media,
// a video with only a link, and a PDF with neither.
struct PictureFiles {
  std::string image;  // image/png, "PNGDATA", with a link
  std::string video;  // video/mp4, with a link
  std::string pdf;    // application/pdf, no link
};

// Drive's links point at the test server's /drive-storage route under the names "img" and "vid".
// thumbnail_bytes(name, size) is what that route answers for the link fetched at that pixel size.
PictureFiles add_picture_files(FilesHarness& h) {
  PictureFiles p;
  h.f.server.with_drive([&](DriveState& d) {
    p.image = d.add_file("a.png", "root", "PNGDATA", "image/png");
    d.find(p.image)->thumbnail_link = thumbnail_link(h.f.server, "img");
    p.video = d.add_file("v.mp4", "root", "MP4", "video/mp4");
    d.find(p.video)->thumbnail_link = thumbnail_link(h.f.server, "vid");
    p.pdf = d.add_file("d.pdf", "root", "PDF", "application/pdf");
  });
  return p;
}

TEST(DriveThumbnailTest, FetchesTheSizedLinkCachesItAndAnswersLaterCallsFromTheCache) {
  FilesHarness h;
  auto p = add_picture_files(h);
  const std::string link = thumbnail_link(h.f.server, "vid");
  // The caller's size of 3 plays no part. The 480 in the expected bytes is the size a thumbnail
  // always asks for.
  auto url = h.ok("get_drive_thumbnail", page_args(h, p.video, link, "video/mp4", 3));
  EXPECT_EQ(url, data_url("image/png", thumbnail_bytes("vid", 480)));
  // The file is read by id, then its picture fetched from Drive's link.
  auto requests = h.f.server.requests();
  // Exactly two requests are made, in this order: the file's metadata by id, then Drive's link
  // with "=s480" appended.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, item_path(p.video));
  EXPECT_EQ(requests[1].target, "/drive-storage/vid=s480");
  // The access token goes with the link fetch, because the link names the test server's own host.
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer access-0");

  // thumbnail_cache_paths gives an entry's two files. The .dat file holds the picture bytes and
  // the .meta file holds its type and version.
  const auto cache = thumbnail_cache_paths(h.thumbs(), p.video);
  EXPECT_EQ(file_text(cache.dat), thumbnail_bytes("vid", 480));
  EXPECT_EQ(file_text(cache.meta), version_meta("image/png", drive_version(h, p.video)));
  // Nothing but the two entry files: no temporary file is left behind.
  EXPECT_EQ(count_files(h.thumbs()), 2);

  // The cache answers whatever the other arguments say, without a request.
  h.f.server.clear_requests();
  // This is a hit even with a null link, a text type and a zero size, because the version in
  // page_args matches the entry's version.
  EXPECT_EQ(h.ok("get_drive_thumbnail", page_args(h, p.video, nullptr, "text/plain", 0)), url);
  auto padded = page_args(h, p.video, "x", "a", 9);
  // Whitespace around the id is trimmed before the cache lookup, so the padded id finds the same
  // entry.
  padded["fileId"] = "  " + p.video + "\t";
  EXPECT_EQ(h.ok("get_drive_thumbnail", padded), url);
  // Not even the metadata is read, because the caller's version matched the cached one.
  EXPECT_EQ(h.request_count(), 0u);
}

TEST(DriveThumbnailTest, ANewVersionOnDriveFetchesANewTile) {
  FilesHarness h;
  const std::string id = h.f.server.with_drive(
      [](DriveState& d) { return d.add_file("plain.png", "root", "PNGDATA", "image/png"); });
  // plain.png has no link but is a small image, so it is answered from its full media: a metadata
  // read, then a media read.
  const auto first = page_args(h, id, nullptr, "image/png", 7);
  EXPECT_EQ(h.ok("get_drive_thumbnail", first), data_url("image/png", "PNGDATA"));
  EXPECT_EQ(h.request_count(), 2u);
  // The same version is answered from the cache, so the count stays at two.
  h.ok("get_drive_thumbnail", first);
  EXPECT_EQ(h.request_count(), 2u);

  // New content changes the checksum and new modifiedTime changes the version, so the cached entry
  // no longer matches Drive.
  h.f.server.with_drive([&](DriveState& d) {
    d.change_item(id)->content = "EDITED!";
    d.find(id)->modified_time = "2026-03-01T10:00:00.000Z";
  });
  // The page's listing shows the new version: a new tile.
  const auto edited = page_args(h, id, nullptr, "image/png", 7);
  EXPECT_EQ(h.ok("get_drive_thumbnail", edited), data_url("image/png", "EDITED!"));
  // Two more requests are made, a metadata read and a media read, and the new tile replaces the
  // old entry.
  EXPECT_EQ(h.request_count(), 4u);
  EXPECT_EQ(h.ok("get_drive_thumbnail", edited), data_url("image/png", "EDITED!"));
  EXPECT_EQ(h.request_count(), 4u);
  // A page that still shows the old version, or none, gets the tile of
  // Drive's version after one read of the file, never the old picture.
  EXPECT_EQ(h.ok("get_drive_thumbnail", first), data_url("image/png", "EDITED!"));
  EXPECT_EQ(h.request_count(), 5u);
  auto unversioned = first;
  // With both version keys gone, the caller names no version, which also costs one metadata read
  // before the cache answers.
  unversioned.erase("modifiedTime");
  unversioned.erase("md5Checksum");
  EXPECT_EQ(h.ok("get_drive_thumbnail", unversioned), data_url("image/png", "EDITED!"));
  EXPECT_EQ(h.request_count(), 6u);
  // The last request is the metadata path and not an alt=media read, which confirms the picture
  // came from the cache.
  EXPECT_EQ(paths(h).back(), item_path(id));
}

TEST(DriveThumbnailTest, AnImageWithoutALinkIsCachedAsItsFullMedia) {
  FilesHarness h;
  // 2 MiB of data. The test relies on this being within kDirectMediaLimit, since the full media is
  // read.
  const std::string image(2 * 1024 * 1024, 'p');
  const std::string id = h.f.server.with_drive(
      [&](DriveState& d) { return d.add_file("big.png", "root", image, "image/png"); });
  auto url = h.ok("get_drive_thumbnail", page_args(h, id, nullptr, "image/png", image.size()));
  EXPECT_EQ(url, data_url("image/png", image));
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(id), item_path(id)}));
  EXPECT_EQ(h.f.server.requests()[1].target, item_path(id) + "?alt=media&supportsAllDrives=true");
  // The full media itself is written as the cache entry's picture bytes.
  EXPECT_EQ(file_text(thumbnail_cache_paths(h.thumbs(), id).dat), image);
}

TEST(DriveThumbnailTest, TheDirectMediaRuleGoesByDrivesSizeAndExactType) {
  struct Case {
    std::string mime;  // as Drive has it
    std::uint64_t size;
    bool media;
  };
  // The limit is inclusive: exactly kDirectMediaLimit is read whole and one byte more is not. The
  // type must be a lower-case "image/..." value, so a bare "image" or an upper-case type fails. A
  // zero-byte image is still eligible.
  const std::vector<Case> cases = {
      {"image/png", kDirectMediaLimit, true},
      {"image/png", kDirectMediaLimit + 1, false},
      {"image/jpeg", 0, true},
      {"IMAGE/PNG", 10, false},
      {"image", 10, false},
      {"application/pdf", 10, false},
  };
  for (const auto& c : cases) {
    FilesHarness h;
    const std::string id = h.f.server.with_drive(
        [&](DriveState& d) { return d.add_file("x", "root", std::string(c.size, 'b'), c.mime); });
    // What the caller says plays no part: the opposite of Drive each time.
    const bool small = c.size <= kDirectMediaLimit;
    // The caller's type is "text/plain" when Drive's is eligible and "image/png" when it is not.
    // The caller's size is over the limit when Drive's is within it and 7 otherwise. The blank
    // link is never fetched.
    auto reply =
        h.call("get_drive_thumbnail", picture_args(id, "  ", c.media ? "text/plain" : "image/png",
                                                   small ? kDirectMediaLimit + 1 : 7));
    if (c.media) {
      EXPECT_TRUE(reply.ok) << c.mime << " " << c.size;
      // Eligible: the metadata read, then the media read at the same path.
      EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(id), item_path(id)}));
    } else {
      EXPECT_EQ(reply.value, "Dữ liệu đầu vào không hợp lệ: " + std::string(kNoPreviewText))
          << c.mime << " " << c.size;
      // Not eligible: only the metadata read, then the no-preview error.
      EXPECT_EQ(paths(h), std::vector<std::string>{item_path(id)});
    }
  }
}

// Over the HTTP listener, whoever holds a token may call these commands:
// a text file (a refresh token kept on Drive, say) must not come back as a
// picture because the caller calls it one, nor an image past the limit be
// read whole because the caller calls it small.
TEST(DrivePictureTest, TheCallersTypeAndSizeNeverMakeAFileAPicture) {
  struct Case {
    const char* what;
    std::string drive_mime;
    std::uint64_t drive_size;
    std::string caller_mime;
    std::uint64_t caller_size;
  };
  const std::vector<Case> cases = {
      {"a text file called a picture", "text/plain", 20, "image/png", 20},
      {"a document called a picture", "application/pdf", 20, "image/jpeg", 0},
      {"a large image called small", "image/png", kDirectMediaLimit + 1, "image/png", 7},
  };
  for (const auto& c : cases) {
    // Each case runs against both commands with a fresh harness, so the request counts and cache
    // contents start empty.
    for (const char* command : {"get_drive_thumbnail", "get_drive_image_preview"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + command);
      FilesHarness h;
      const std::string id = h.f.server.with_drive([&](DriveState& d) {
        return d.add_file("secret", "root", std::string(c.drive_size, 's'), c.drive_mime);
      });
      // The caller's type and size are chosen to look eligible, and Drive's metadata alone decides
      // the outcome.
      EXPECT_EQ(h.error(command, picture_args(id, nullptr, c.caller_mime, c.caller_size)),
                "Dữ liệu đầu vào không hợp lệ: " + std::string(kNoPreviewText));
      // Only the file's metadata was read: no byte of its content.
      ASSERT_EQ(h.request_count(), 1u);
      EXPECT_EQ(h.f.server.requests()[0].target.find("alt=media"), std::string::npos);
      EXPECT_EQ(count_files(h.thumbs()), 0);
    }
  }
}

// And the other way round: an image Drive knows is previewed whatever the
// caller calls it.
TEST(DrivePictureTest, AnImageOnDriveIsAPictureWhateverTheCallerSays) {
  FilesHarness h;
  auto p = add_picture_files(h);
  // With Drive's link removed, only the full media can answer, so both commands must read it.
  h.f.server.with_drive([&](DriveState& d) { d.find(p.image)->thumbnail_link.reset(); });
  for (const char* command : {"get_drive_thumbnail", "get_drive_image_preview"}) {
    // The caller says "text/plain" and over the limit, yet both commands return the image.
    EXPECT_EQ(h.ok(command, picture_args(p.image, nullptr, "text/plain", kDirectMediaLimit + 5)),
              data_url("image/png", "PNGDATA"))
        << command;
  }
}

TEST(DriveThumbnailTest, ALinkFailureIsTheAnswerUnlessFullMediaMayFollow) {
  FilesHarness h;
  auto p = add_picture_files(h);
  // Two 404 answers are queued for the storage route, one for each link fetch made below.
  h.f.server.script("GET", "/drive-storage/.*",
                    {Fault::respond(404, testing::drive_error_body(404, "gone", "notFound")),
                     Fault::respond(404, testing::drive_error_body(404, "gone", "notFound"))});
  // Captures debug lines from tessavon_lib, so the fallback can be checked through its log line.
  testing::LogCapture log("tessavon_lib=debug");

  // The video cannot be read as full media, so the link's failure is itself the command's answer,
  // with Drive's error message.
  EXPECT_EQ(h.error("get_drive_thumbnail",
                    page_args(h, p.video, thumbnail_link(h.f.server, "vid"), "video/mp4", 3)),
            "Lỗi Google Drive API (404): gone");

  h.f.server.clear_requests();
  auto url = h.ok("get_drive_thumbnail",
                  page_args(h, p.image, thumbnail_link(h.f.server, "img"), "image/png", 7));
  EXPECT_EQ(url, data_url("image/png", "PNGDATA"));
  // For the eligible image, the link's 404 is followed by a full-media read at the file's path,
  // and that read's bytes are the answer.
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(p.image), "/drive-storage/img=s480",
                                                item_path(p.image)}));
  // The fallback is logged once, naming the file id and the link's error.
  EXPECT_EQ(log.lines_with("Fallback direct media preview for " + p.image +
                           ": Lỗi Google Drive API (404): gone")
                .size(),
            1u);
  // Only one captured line carries the drive_api target.
  EXPECT_EQ(log.lines_with("tessavon_lib::drive_api").size(), 1u);
}

TEST(DriveThumbnailTest, NoLinkAndNoFullMediaFailsWithoutAPictureRequest) {
  FilesHarness h;
  auto p = add_picture_files(h);
  const std::string folder =
      h.f.server.with_drive([](DriveState& d) { return d.add_folder("Folder"); });
  // Neither the PDF nor the folder has a link or is an image, so each fails after its metadata
  // read alone.
  for (auto [id, mime] : {std::pair{p.pdf, "application/pdf"},
                          std::pair{folder, "application/vnd.google-apps.folder"}}) {
    EXPECT_EQ(h.error("get_drive_thumbnail", picture_args(id, nullptr, mime, 0)),
              "Dữ liệu đầu vào không hợp lệ: " + std::string(kNoPreviewText));
  }
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(p.pdf), item_path(folder)}));
  // A failed call leaves no cache entry.
  EXPECT_EQ(count_files(h.thumbs()), 0);
}

TEST(DriveThumbnailTest, InvalidEntriesAreMissesAndAreRewritten) {
  struct Case {
    std::optional<std::string> dat, mime;  // nullopt: no file
    bool hit;
  };
  // This is the version picture_args names: kModified with an empty checksum. An entry with this
  // version matches those arguments.
  const std::string v = thumbnail_version(kModified, "");
  // A hit needs non-empty picture bytes and a meta file whose first line, after trimming, is a
  // lower-case image type and whose second line is exactly v; the final newline is optional. Every
  // other shape is a miss: a non-image type, a leading byte, a capitalised type, a missing file,
  // another version or a missing version.
  const std::vector<Case> cases = {
      {"OLD", "image/png\n" + v + "\n", true},
      {"OLD", " image/webp \n" + v, true},
      {"", "image/png\n" + v, false},
      {"OLD", "text/plain\n" + v, false},
      {"OLD", "\xff\xfeimage/png\n" + v, false},
      {"OLD", std::nullopt, false},
      {std::nullopt, "image/png\n" + v, false},
      {"OLD", "Image/png\n" + v, false},
      // Made from another version of the file, or from an unknown one.
      {"OLD", "image/png\n2025-01-01T00:00:00.000Z \n", false},
      {"OLD", "image/png\n", false},
      {"OLD", "image/png", false},
  };
  for (const auto& c : cases) {
    FilesHarness h;
    auto p = add_picture_files(h);
    const auto cache = thumbnail_cache_paths(h.thumbs(), p.video);
    // Writes the exact bytes in binary mode. nullopt leaves the file absent, which models an entry
    // with one half missing.
    auto put = [](const std::filesystem::path& path, const std::optional<std::string>& text) {
      if (!text) return;
      std::FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(text->data(), 1, text->size(), out);
      std::fclose(out);
    };
    put(cache.dat, c.dat);
    put(cache.meta, c.mime);
    auto url = h.ok("get_drive_thumbnail",
                    picture_args(p.video, thumbnail_link(h.f.server, "vid"), "video/mp4", 3));
    const std::string what = c.dat.value_or("-") + "|" + c.mime.value_or("-");
    if (c.hit) {
      // A hit answers with the trimmed type from the meta file, so " image/webp " becomes
      // "image/webp".
      std::string trimmed(c.mime->find("webp") != std::string::npos ? "image/webp" : "image/png");
      EXPECT_EQ(url, data_url(trimmed, "OLD")) << what;
      EXPECT_EQ(h.request_count(), 0u) << what;
    } else {
      EXPECT_EQ(url, data_url("image/png", thumbnail_bytes("vid", 480))) << what;
      // A miss costs the metadata read and the link fetch. Both files are then rewritten with
      // Drive's version, not the caller's.
      EXPECT_EQ(h.request_count(), 2u) << what;
      EXPECT_EQ(file_text(cache.dat), thumbnail_bytes("vid", 480)) << what;
      EXPECT_EQ(file_text(cache.meta), version_meta("image/png", drive_version(h, p.video)))
          << what;
    }
  }
}

TEST(DriveThumbnailTest, AnEmptyPictureIsAnsweredButFetchedAgainNextTime) {
  FilesHarness h;
  auto p = add_picture_files(h);
  // The route answers 200 with an empty image/png body for any size.
  h.f.server.route("GET", "/drive-storage/empty=s([0-9]+)", [](auto&, httplib::Response& res) {
    res.status = 200;
    res.set_content("", "image/png");
  });
  h.f.server.with_drive([&](DriveState& d) {
    d.find(p.video)->thumbnail_link = thumbnail_link(h.f.server, "empty");
  });
  const auto args = page_args(h, p.video, nullptr, "video/mp4", 3);
  // The empty picture is answered, but no entry is written for it.
  EXPECT_EQ(h.ok("get_drive_thumbnail", args), "data:image/png;base64,");
  EXPECT_EQ(h.ok("get_drive_thumbnail", args), "data:image/png;base64,");
  // The second call repeats both requests, because nothing was cached the first time.
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(p.video), "/drive-storage/empty=s480",
                                                item_path(p.video), "/drive-storage/empty=s480"}));
}

TEST(DriveThumbnailTest, WithoutTheThumbsFolderPicturesAreStillAnswered) {
  FilesHarness h;
  auto p = add_picture_files(h);
  // With the thumbs folder gone, each call still succeeds but must fetch: two requests each.
  std::filesystem::remove_all(h.thumbs());
  const auto args = page_args(h, p.video, thumbnail_link(h.f.server, "vid"), "video/mp4", 3);
  EXPECT_EQ(h.ok("get_drive_thumbnail", args), data_url("image/png", thumbnail_bytes("vid", 480)));
  EXPECT_EQ(h.ok("get_drive_thumbnail", args), data_url("image/png", thumbnail_bytes("vid", 480)));
  EXPECT_EQ(h.request_count(), 4u);
  // Writing an entry does not recreate the folder.
  EXPECT_FALSE(std::filesystem::exists(h.thumbs()));
}

TEST(DriveThumbnailTest, TrimmedIdsAreUsedAndBadIdsTouchNothing) {
  FilesHarness h;
  auto p = add_picture_files(h);
  // The caller sends no link and the image is small, yet the thumbnail comes from Drive's "img"
  // link at 480. A link on Drive is used before full media.
  EXPECT_EQ(
      h.ok("get_drive_thumbnail", picture_args(" " + p.image + "\n", nullptr, "image/png", 7)),
      data_url("image/png", thumbnail_bytes("img", 480)));
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(p.image), "/drive-storage/img=s480"}));
  // The entry is stored under the trimmed id.
  EXPECT_TRUE(std::filesystem::exists(thumbnail_cache_paths(h.thumbs(), p.image).dat));

  h.f.server.clear_requests();
  // Path separators, a dot, whitespace-only ids and inner spaces are all refused before any
  // request, by both commands.
  for (std::string bad : {"../x", "a.b", "a/b", " ", "a b"}) {
    EXPECT_EQ(h.error("get_drive_thumbnail", picture_args(bad, nullptr, "image/png", 7)),
              "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.")
        << bad;
    EXPECT_EQ(h.error("get_drive_image_preview", picture_args(bad, nullptr, "image/png", 7)),
              "Dữ liệu đầu vào không hợp lệ: ID tệp Google Drive không hợp lệ.")
        << bad;
  }
  EXPECT_EQ(h.request_count(), 0u);
  // The entry from the first call is untouched.
  EXPECT_EQ(count_files(h.thumbs()), 2);
}

TEST(DriveThumbnailTest, ArgumentErrorsNameTheFirstBadKey) {
  FilesHarness h;
  struct Case {
    json args;
    std::string key;
  };
  // Keys are checked in this order: fileId, thumbnailLink, mimeType, size. A link must be a string
  // or null. mimeType is required. The size must be a non-negative integer, so null, a string, a
  // fraction and a negative number are each refused.
  const std::vector<Case> cases = {
      {json::object(), "fileId"},
      {{{"fileId", "a"}, {"thumbnailLink", 3}, {"mimeType", "x"}, {"size", 1}}, "thumbnailLink"},
      {{{"fileId", "a"}, {"size", 1}}, "mimeType"},
      {{{"fileId", "a"}, {"mimeType", "x"}, {"size", -1}}, "size"},
      {{{"fileId", "a"}, {"mimeType", "x"}, {"size", 1.5}}, "size"},
      {{{"fileId", "a"}, {"mimeType", "x"}, {"size", nullptr}}, "size"},
      {{{"fileId", "a"}, {"mimeType", "x"}, {"size", "1"}}, "size"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"get_drive_thumbnail", "get_drive_image_preview"}) {
      // rfind with position 0 is a prefix test. It passes only if the error starts with the key
      // and the command name.
      EXPECT_EQ(h.error(name, c.args).rfind("invalid args `" + c.key + "` for command `" + name, 0),
                0u)
          << name << " " << c.args.dump();
    }
  }
  // No argument error ever reaches the server.
  EXPECT_EQ(h.request_count(), 0u);
}

TEST(DriveImagePreviewTest, AnEligibleImageIsItsFullMediaAndNothingIsCached) {
  FilesHarness h;
  auto p = add_picture_files(h);
  // Drive has a link for this image, yet the preview reads the full media because the image is
  // eligible.
  auto url = h.ok("get_drive_image_preview",
                  picture_args(p.image, thumbnail_link(h.f.server, "img"), "image/png", 7));
  EXPECT_EQ(url, data_url("image/png", "PNGDATA"));
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(p.image), item_path(p.image)}));
  EXPECT_EQ(h.f.server.requests()[1].target,
            item_path(p.image) + "?alt=media&supportsAllDrives=true");
  // A preview writes nothing to the thumbs folder.
  EXPECT_EQ(count_files(h.thumbs()), 0);
}

TEST(DriveImagePreviewTest, OtherFilesUseTheLinkAt1600Pixels) {
  FilesHarness h;
  auto p = add_picture_files(h);
  auto url = h.ok("get_drive_image_preview",
                  picture_args(p.video, thumbnail_link(h.f.server, "vid"), "video/mp4", 3));
  // The video has no full media to read, so its link is fetched at 1600 pixels rather than 480.
  EXPECT_EQ(url, data_url("image/png", thumbnail_bytes("vid", 1600)));
  // An image above the limit goes by its link too.
  const std::string large = h.f.server.with_drive([&](DriveState& d) {
    // One byte over the limit, so even an image must use its link.
    auto id = d.add_file("large.png", "root", std::string(kDirectMediaLimit + 1, 'x'), "image/png");
    d.find(id)->thumbnail_link = thumbnail_link(h.f.server, "large");
    return id;
  });
  h.f.server.clear_requests();
  auto big = h.ok("get_drive_image_preview", picture_args(large, nullptr, "image/png", 7));
  EXPECT_EQ(big, data_url("image/png", thumbnail_bytes("large", 1600)));
  // The only requests are the metadata read and the link fetch; no media read is made.
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(large), "/drive-storage/large=s1600"}));
}

TEST(DriveImagePreviewTest, MediaThenLinkThenMediaAgain) {
  FilesHarness h;
  auto p = add_picture_files(h);
  const std::string gone = testing::drive_error_body(404, "gone", "notFound");
  // The first request of the path reads the file's metadata.
  h.f.server.script("GET", item_path(p.image),
                    {Fault{}, Fault::respond(404, gone), Fault::respond(500, "late")});
  h.f.server.script("GET", "/drive-storage/.*", Fault::respond(404, gone));
  const auto args = picture_args(p.image, thumbnail_link(h.f.server, "img"), "image/png", 7);
  // The third fetch is answered (here after its own retry of the 500).
  EXPECT_EQ(h.ok("get_drive_image_preview", args), data_url("image/png", "PNGDATA"));
  // The order is metadata, media (404), link (404), media (500), then a retry of that media read,
  // which succeeds.
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(p.image), item_path(p.image),
                                                "/drive-storage/img=s1600", item_path(p.image),
                                                item_path(p.image)}));

  // When all three fail, the last failure is the answer.
  h.f.server.clear_requests();
  // This time both media reads get 403. The link's 404 falls between them.
  h.f.server.script(
      "GET", item_path(p.image),
      {Fault{}, Fault::respond(403, testing::drive_error_body(403, "first", "forbidden")),
       Fault::respond(403, testing::drive_error_body(403, "second", "forbidden"))});
  h.f.server.script("GET", "/drive-storage/.*", Fault::respond(404, gone));
  // The last failure, "second", is the answer.
  EXPECT_EQ(h.error("get_drive_image_preview", args), "Lỗi Google Drive API (403): second");
  // Four requests in all: the 403 is not retried, unlike the 500 above.
  EXPECT_EQ(h.request_count(), 4u);
}

// However many previews the page asks for at once, at most four fetches
// run; the others wait for a place and are answered after.
TEST(DriveImagePreviewTest, AtMostFourPreviewsAreFetchedAtOnce) {
  FilesHarness h;
  auto p = add_picture_files(h);
  // in_flight counts handlers inside the gate, most records its peak, and open releases them all.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int in_flight = 0;
    int most = 0;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  // Only alt=media reads are held, so metadata reads pass through and each call reaches its media
  // fetch.
  h.f.server.route_when(
      "GET", "/drive/v3/files/([^/]+)",
      [](const httplib::Request& req) { return req.get_param_value("alt") == "media"; },
      [gate, &server = h.f.server](testing::Call&, httplib::Response& res) {
        {
          std::unique_lock lock(gate->mutex);
          gate->most = std::max(gate->most, ++gate->in_flight);
          gate->changed.notify_all();
          // The handler waits in 20 ms slices, so a stopping server ends the wait even if the gate
          // never opens.
          while (!gate->open && !server.stopping())
            gate->changed.wait_for(lock, std::chrono::milliseconds(20));
          --gate->in_flight;
        }
        res.set_content("PNGDATA", "image/png");
      });

  constexpr int kCalls = 12;
  std::vector<std::future<CommandReply>> answers;
  for (int i = 0; i < kCalls; ++i) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    answers.push_back(promise->get_future());
    // The answer is taken as written: its place goes back.
    h.dispatcher.invoke("get_drive_image_preview",
                        CommandPayload{picture_args(p.image, nullptr, "image/png", 7), false},
                        [promise](CommandReply r) {
                          // Resetting held hands the running place back as soon as the answer is
                          // taken, letting a waiting call start.
                          r.held.reset();
                          promise->set_value(std::move(r));
                        });
  }
  // Four requests held at the server, the other calls waiting for a place.
  testing::eventually(
      [&] {
        // All twelve are in the queue: four running and eight waiting.
        return h.state->image_previews->running() == 4 &&
               h.state->image_previews->waiting() == kCalls - 4;
      },
      std::chrono::seconds(30));
  EXPECT_EQ(h.state->image_previews->running(), 4u);
  EXPECT_EQ(h.state->image_previews->waiting(), static_cast<std::size_t>(kCalls - 4));
  {
    std::unique_lock lock(gate->mutex);
    // The gate opens only once four handlers are inside it, so the peak below is measured while
    // the queue is full.
    EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return gate->in_flight == 4; }));
    gate->open = true;
    gate->changed.notify_all();
  }
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto reply = testing::read_answer(answer.get());
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, data_url("image/png", "PNGDATA"));
  }
  // The peak is exactly four: never more, and the limit was reached.
  EXPECT_EQ(gate->most, 4);
  EXPECT_EQ(h.state->image_previews->running(), 0u);
}

TEST(DrivePictureTest, TheAnswersTypeIsUsedOnlyWhenItIsAnImage) {
  struct Case {
    std::optional<std::string> content_type;
    std::string link_mime;   // for a link answer
    std::string media_mime;  // for a full-media answer of an "image/x-raw" file
  };
  // A Content-Type that is an image type is used with its parameters and surrounding spaces
  // removed. Otherwise a link answer is typed image/jpeg and a full-media answer takes Drive's
  // type for the file. The test is case-sensitive, so "Image/PNG" is not taken.
  const std::vector<Case> cases = {
      {"image/webp; q=0.9", "image/webp", "image/webp"}, {" image/gif ", "image/gif", "image/gif"},
      {"text/html", "image/jpeg", "image/x-raw"},        {"Image/PNG", "image/jpeg", "image/x-raw"},
      {std::nullopt, "image/jpeg", "image/x-raw"},
  };
  for (const auto& c : cases) {
    FilesHarness h;
    // A video with a link (its link is fetched) and an image without one
    // (its full media is).
    const auto [video, image] = h.f.server.with_drive([&](DriveState& d) {
      // The 3-byte video/x-raw file has a link and no image type. The image/x-raw file has no
      // link, so its full media is read.
      auto v = d.add_file("clip", "root", "RAW", "video/x-raw");
      d.find(v)->thumbnail_link = thumbnail_link(h.f.server, "typed");
      return std::pair{v, d.add_file("raw", "root", "RAW", "image/x-raw")};
    });
    // One handler serves both the link route and the media route, so both kinds of answer see the
    // same Content-Type.
    auto typed = [&](auto&, httplib::Response& res) {
      res.status = 200;
      res.body = "IMG";
      if (c.content_type) res.set_header("Content-Type", *c.content_type);
    };
    h.f.server.route("GET", "/drive-storage/typed=s([0-9]+)", typed);
    // Only reads with an "alt" parameter are routed here, so the metadata read still goes to the
    // normal route.
    h.f.server.route_when(
        "GET", item_path(image), [](const httplib::Request& r) { return r.has_param("alt"); },
        typed);
    const std::string what = c.content_type.value_or("(none)");
    EXPECT_EQ(h.ok("get_drive_image_preview", picture_args(video, nullptr, "video/x-raw", 3)),
              data_url(c.link_mime, "IMG"))
        << what;
    EXPECT_EQ(h.ok("get_drive_image_preview", picture_args(image, nullptr, "image/x-raw", 3)),
              data_url(c.media_mime, "IMG"))
        << what;
  }
}

TEST(DrivePictureTest, ALinkTheTokenMayNotGoToIsNeverFetched) {
  FilesHarness h;
  auto p = add_picture_files(h);
  // A second server on another host. Its links must never be sent the token.
  testing::TestServer foreign;
  const std::string foreign_link = thumbnail_link(foreign, "vid");
  // Drive's answer names a host the token must not reach.
  h.f.server.with_drive([&](DriveState& d) {
    d.find(p.video)->thumbnail_link = foreign_link;
    d.find(p.image)->thumbnail_link = foreign_link;
  });

  // Not an eligible image: the refused link is the answer.
  const std::string refused =
      h.error("get_drive_thumbnail", picture_args(p.video, nullptr, "video/mp4", 3));
  // The error is only prefix-checked, since its tail may name the refused address.
  EXPECT_EQ(refused.rfind("Lỗi mạng HTTP: the Drive access token is not sent to this address", 0),
            0u)
      << refused;
  // An eligible image goes on to its full media on the Drive API's own host.
  h.f.server.clear_requests();
  // The image's refused link is passed over, and its full media is read from the Drive API's own
  // host.
  EXPECT_EQ(h.ok("get_drive_thumbnail", picture_args(p.image, nullptr, "image/png", 7)),
            data_url("image/png", "PNGDATA"));
  EXPECT_EQ(paths(h), (std::vector<std::string>{item_path(p.image), item_path(p.image)}));
  // The foreign server saw no request at all.
  EXPECT_TRUE(foreign.requests().empty());
}

// The caller's link is never fetched, whoever it points to: a read-only
// token could otherwise have any picture cached as the tile of the owner's
// file, under the version the owner's page asks for.
TEST(DrivePictureTest, TheCallersLinkIsNeverFetchedNorCached) {
  FilesHarness h;
  auto p = add_picture_files(h);
  testing::TestServer foreign;
  for (const std::string& planted :
       {thumbnail_link(h.f.server, "planted"), thumbnail_link(foreign, "planted")}) {
    SCOPED_TRACE(planted);
    // The entry's picture is removed so each round is a miss. std::filesystem::remove on a file
    // that does not exist returns false without throwing.
    std::filesystem::remove(thumbnail_cache_paths(h.thumbs(), p.video).dat);
    h.f.server.clear_requests();
    // page_args carries the planted link alongside Drive's version, as a page listing the file
    // would send.
    const auto args = page_args(h, p.video, planted, "video/mp4", 3);
    // The thumbnail comes from Drive's "vid" link at 480 and the preview from the same link at
    // 1600.
    EXPECT_EQ(h.ok("get_drive_thumbnail", args),
              data_url("image/png", thumbnail_bytes("vid", 480)));
    EXPECT_EQ(h.ok("get_drive_image_preview", args),
              data_url("image/png", thumbnail_bytes("vid", 1600)));
    // The cached picture is Drive's, not the planted one.
    EXPECT_EQ(file_text(thumbnail_cache_paths(h.thumbs(), p.video).dat),
              thumbnail_bytes("vid", 480));
    EXPECT_EQ(h.f.server.requests_to("/drive-storage/planted=s480").size(), 0u);
    EXPECT_EQ(h.f.server.requests_to("/drive-storage/planted=s1600").size(), 0u);
  }
  EXPECT_TRUE(foreign.requests().empty());
  // The owner's page then gets the tile of its own file.
  h.f.server.clear_requests();
  EXPECT_EQ(h.ok("get_drive_thumbnail", page_args(h, p.video, nullptr, "video/mp4", 3)),
            data_url("image/png", thumbnail_bytes("vid", 480)));
  // The entry left behind is a hit for the owner's page: no request is made.
  EXPECT_EQ(h.request_count(), 0u);
}

TEST(DrivePictureTest, AnOversizedAnswerFailsTheFetch) {
  FilesHarness h;
  auto p = add_picture_files(h);
  h.f.server.route("GET", "/drive-storage/huge=s([0-9]+)", [](auto&, httplib::Response& res) {
    res.status = 200;
    // One byte over kImageBodyLimit.
    res.set_content(std::string(kImageBodyLimit + 1, 'x'), "image/jpeg");
  });
  h.f.server.with_drive(
      [&](DriveState& d) { d.find(p.video)->thumbnail_link = thumbnail_link(h.f.server, "huge"); });
  const std::string error =
      h.error("get_drive_thumbnail", page_args(h, p.video, nullptr, "video/mp4", 3));
  EXPECT_EQ(error.rfind("Lỗi mạng HTTP: response body is larger than allowed", 0), 0u) << error;
  // The failed fetch writes no entry.
  EXPECT_FALSE(std::filesystem::exists(thumbnail_cache_paths(h.thumbs(), p.video).dat));
}

}  // namespace
}  // namespace tessavon
