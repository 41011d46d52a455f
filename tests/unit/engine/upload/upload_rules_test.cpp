// Chunk sizes, Range answers, multipart bodies, session URIs and stamps, and
// which archives are removed after their upload.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/upload/upload_rules.hpp"
#include "support/temp_dir.hpp"

namespace tessavon::upload {
namespace {

using testing::TempDir;
// 1024 × 1024 bytes; the expected chunk sizes below are written as multiples of it.
constexpr std::uint64_t MiB = 1'048'576;

// The setting is given in MiB and held to 4 MiB below and 256 MiB above. So 1 and 2 both give 4
// MiB, 32 passes through as 32 MiB, and 300 and 1000 are both cut to 256 MiB.
TEST(ChunkSizeTest, FirstChunkFollowsTheSettingWithinBounds) {
  // The smallest settings are raised to 4 MiB.
  EXPECT_EQ(first_chunk_size(1), 4 * MiB);
  EXPECT_EQ(first_chunk_size(2), 4 * MiB);
  EXPECT_EQ(first_chunk_size(32), 32 * MiB);
  // Settings past the top bound all land on the same 256 MiB chunk.
  EXPECT_EQ(first_chunk_size(300), 256 * MiB);
  EXPECT_EQ(first_chunk_size(1000), 256 * MiB);
}

// The rule the cases pin down has three bands. A chunk that took under 4 s doubles the next one.
// From 4 s to 18 s inclusive, the size is kept. Over 18 s, the size is halved. The result is then
// rounded down to a whole number of 256 KiB units and held within the 4 MiB to 256 MiB bounds.
TEST(ChunkSizeTest, AdaptsToTheChunkDuration) {
  // One input of adapt_chunk_size together with the size it must return.
  struct Case {
    std::uint64_t size;
    double seconds;
    bool adaptive;
    std::uint64_t expected;
  };
  // Some results need the bounds as well as the band. At 19 s, 5 MiB would halve to 2.5 MiB but is
  // raised to the 4 MiB floor. 13,369,344 is 51 units of 262,144, so half is 25.5 units. Rounding
  // down gives 25 units, which is 6,553,600.
  const std::vector<Case> cases = {
      {32 * MiB, 1.0, true, 64 * MiB},
      {64 * MiB, 3.999, true, 128 * MiB},
      {128 * MiB, 0.0, true, 256 * MiB},
      {256 * MiB, 0.5, true, 256 * MiB},  // capped
      {32 * MiB, 4.0, true, 32 * MiB},    // exactly 4 s keeps
      {32 * MiB, 18.0, true, 32 * MiB},   // exactly 18 s keeps
      {32 * MiB, 18.001, true, 16 * MiB},
      {5 * MiB, 19.0, true, 4 * MiB},        // not 2.5 MiB
      {51 * MiB, 19.0, true, 26'738'688},    // 25.5 MiB
      {26'738'688, 19.0, true, 13'369'344},  // 12.75 MiB
      {13'369'344, 19.0, true, 6'553'600},   // 6.375 MiB rounded down to 6.25 MiB
      {4 * MiB, 60.0, true, 4 * MiB},
      {32 * MiB, 1.0, false, 32 * MiB},     // adaptive off keeps the size
      {5 * MiB + 1, 10.0, false, 5 * MiB},  // still rounded to 256 KiB
      {1 * MiB, 10.0, false, 4 * MiB},      // still held to its bounds
  };
  // Besides the expected value, every result is checked against the invariants that hold in any
  // case: 256 KiB alignment and the bounds.
  for (const auto& c : cases) {
    const std::uint64_t got = adapt_chunk_size(c.size, c.seconds, c.adaptive);
    EXPECT_EQ(got, c.expected) << c.size << " after " << c.seconds << " s";
    // 262,144 is 256 KiB, the unit every chunk size must be a whole multiple of.
    EXPECT_EQ(got % 262'144, 0u);
    EXPECT_GE(got, kMinChunk);
    EXPECT_LE(got, kMaxChunk);
  }
}

// Per these cases, a chunk counts as slow only if it is at least 4,194,304 bytes, took more than
// 0.5 s, and moved under 8 MiB/s. Exactly 8 MiB in 1.0 s is not slow, while 8 MiB in 1.4 s is
// about 5.7 MiB/s and is slow.
TEST(SlowHttp3Test, Rule) {
  EXPECT_TRUE(is_slow_h3_chunk(4'194'304, 1.0));   // 4.00 MiB/s
  EXPECT_FALSE(is_slow_h3_chunk(4'194'303, 1.0));  // too short a chunk
  EXPECT_FALSE(is_slow_h3_chunk(4'194'304, 0.5));  // not above 0.5 s
  EXPECT_FALSE(is_slow_h3_chunk(8 * MiB, 1.0));    // 8 MiB/s is fast enough
  EXPECT_TRUE(is_slow_h3_chunk(8 * MiB, 1.4));     // 5.7 MiB/s
}

// The result is the last confirmed byte plus one, i.e. how many bytes the server holds. A missing
// header and anything that does not parse give 0. Spaces around the number and a single plus sign
// are tolerated, but a second sign or a minus is not. The largest 64-bit end comes back as itself
// instead of end plus one, and any larger number gives 0.
TEST(RangeEndTest, Parses) {
  struct Case {
    std::optional<std::string_view> header;
    std::uint64_t expected;
  };
  // "bytes=0-1048575" yields 1,048,576, the full first MiB.
  const std::vector<Case> cases = {
      {std::nullopt, 0},
      {"bytes=0-1048575", 1'048'576},
      {"bytes=0- 41 ", 42},
      {"bytes=0-+7", 8},
      {"bytes=0-", 0},
      {"bytes=0-x", 0},
      {"bytes=0--5", 0},
      {"bytes=0-++5", 0},
      {"no dash", 0},
      {"bytes=0-18446744073709551615", 18'446'744'073'709'551'615ull},
      {"bytes=0-18446744073709551616", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_range_end(c.header), c.expected) << c.header.value_or("(none)");
}

// The boundary is the 11-character prefix "tessavon_b_" followed by 32 lowercase hex digits, 43
// characters in all. Two calls must not return the same boundary.
TEST(MultipartTest, BodyIsByteExact) {
  const std::string boundary = new_multipart_boundary();
  ASSERT_EQ(boundary.size(), 43u);
  EXPECT_TRUE(boundary.starts_with("tessavon_b_"));
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 11), std::string::npos);
  EXPECT_NE(boundary, new_multipart_boundary());

  // Quotes and backslashes in the name are escaped, while non-ASCII text stays as it is in UTF-8.
  const std::string meta = upload_metadata_json("a \"q\" \\ ảnh.txt", "root");
  EXPECT_EQ(meta, R"({"name":"a \"q\" \\ ảnh.txt","parents":["root"]})");
  // A create with its generated id and time; an update carries the time alone.
  EXPECT_EQ(
      upload_metadata_json(UploadMetadata{
          .id = "g1", .name = "n", .parent_id = "p", .modified_time = "2024-05-01T10:20:30.123Z"}),
      R"({"id":"g1","name":"n","parents":["p"],"modifiedTime":"2024-05-01T10:20:30.123Z"})");
  // Only the fields that are set are written, in the order id, name, parents, modifiedTime.
  EXPECT_EQ(upload_metadata_json(UploadMetadata{.modified_time = "2024-05-01T10:20:30.123Z"}),
            R"({"modifiedTime":"2024-05-01T10:20:30.123Z"})");
  // Nothing given, nothing written; a parent alone is still a list.
  EXPECT_EQ(upload_metadata_json(UploadMetadata{}), "{}");
  // A control character in a value is written as its JSON escape, here \n.
  EXPECT_EQ(upload_metadata_json(UploadMetadata{.parent_id = "p\n"}), R"({"parents":["p\n"]})");
  // The body is kept as three pieces (head, file, tail) so the file part can be handled on its
  // own. length() must equal the size of the three joined, since that is the body size the request
  // declares.
  auto pieces = multipart_pieces("B", meta, "text/plain", "x");
  const std::string body = *pieces.head + *pieces.file + *pieces.tail;
  // Each part opens with "--B" and CRLF. The body ends with "--B--" and no trailing CRLF.
  EXPECT_EQ(body, "--B\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + meta +
                      "\r\n--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--");
  EXPECT_EQ(pieces.length(), body.size());
}

// A session URI is accepted only if its scheme, host and port match the base. Host letter case is
// ignored, and an explicit :443 counts as the https default. User information, control bytes,
// relative forms and empty strings are refused. An accepted URI is returned with any fragment cut
// off.
TEST(SessionUriTest, OnlyTheUploadBaseOverHttps) {
  const std::string base = "https://www.googleapis.com/upload/drive/v3";
  const std::string good =
      "https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&upload_id=AB-c_d";
  EXPECT_EQ(accept_session_uri(good, base), good);
  EXPECT_EQ(accept_session_uri(good + "#frag", base), good);
  EXPECT_EQ(accept_session_uri("https://WWW.googleapis.com:443/upload?upload_id=1", base),
            "https://WWW.googleapis.com:443/upload?upload_id=1");
  const std::vector<std::string> refused = {
      "http://www.googleapis.com/upload/drive/v3/files?upload_id=1",  // clear text
      "https://evil.example/upload/drive/v3/files?upload_id=1",       // another host
      "https://www.googleapis.com.evil.example/upload?upload_id=1",   // look-alike
      "https://www.googleapis.com:8443/upload?upload_id=1",           // another port
      "https://user@www.googleapis.com/upload?upload_id=1",           // user information
      "/upload/drive/v3/files?upload_id=1",                           // relative
      "ftp://www.googleapis.com/upload",                              // another scheme
      "https://www.googleapis.com/upload?id=\x01",                    // control byte
      "",
  };
  for (const auto& uri : refused) EXPECT_EQ(accept_session_uri(uri, base), std::nullopt) << uri;

  // A local test server over plain HTTP admits its own origin only.
  const std::string test_base = "http://127.0.0.1:4000/upload/drive/v3";
  EXPECT_TRUE(accept_session_uri("http://127.0.0.1:4000/upload?upload_id=1", test_base));
  EXPECT_FALSE(accept_session_uri("http://127.0.0.1:4001/upload?upload_id=1", test_base));
  EXPECT_FALSE(accept_session_uri("https://127.0.0.1:4000/upload?upload_id=1", test_base));
}

// The stamp is stored as a fragment "#tessavon-source=<size>.<mtime_ns>" on the session URI.
// read_stored_session splits it back into the URI and the stamp.
TEST(StoredSessionTest, StampTravelsInTheFragment) {
  const SourceStamp stamp{5'242'881, 1'700'000'000'123'456'789};
  const std::string stored = stored_session("https://h/u?upload_id=1", stamp);
  EXPECT_EQ(stored, "https://h/u?upload_id=1#tessavon-source=5242881.1700000000123456789");
  auto read = read_stored_session(stored);
  EXPECT_EQ(read.uri, "https://h/u?upload_id=1");
  EXPECT_EQ(read.stamp, stamp);
  // Re-stamping replaces the old fragment.
  EXPECT_EQ(read_stored_session(stored_session(stored, SourceStamp{1, 2})).stamp,
            (SourceStamp{1, 2}));

  // A URI with no fragment reads back unchanged with no stamp.
  auto bare = read_stored_session("https://h/u?upload_id=1");
  EXPECT_EQ(bare.uri, "https://h/u?upload_id=1");
  EXPECT_EQ(bare.stamp, std::nullopt);
  // A fragment whose size is not a number gives no stamp.
  EXPECT_EQ(read_stored_session("https://h/u#tessavon-source=x.1").stamp, std::nullopt);
}

// A stamp is the file's size plus its modification time in nanoseconds. Moving the time by 5 s
// changes mtime_ns even though the size is the same. The first two calls pass nullptr for the
// error. For a missing file, the error number is written through the pointer.
TEST(SourceStampTest, ChangesWithTheFile) {
  TempDir dir;
  const auto path = dir / "f.bin";
  std::ofstream(path) << "abc";
  auto first = read_source_stamp(path, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 3u);
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  auto second = read_source_stamp(path, nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size, 3u);
  EXPECT_NE(first->mtime_ns, second->mtime_ns);
  int err = 0;
  EXPECT_FALSE(read_source_stamp(dir / "missing", &err));
  EXPECT_EQ(err, ENOENT);
}

// Each test builds files under its own temporary root. `own` stands for the application's
// data/temp_archives folder.
class TempArchiveTest : public ::testing::Test {
 protected:
  // Creates the folder chain and writes a 3-byte archive.zip in it.
  std::filesystem::path make(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto file = folder / "archive.zip";
    std::ofstream(file) << "zip";
    return file;
  }
  TempDir dir;
  std::filesystem::path own = dir / "data" / "temp_archives";
};

// Once the archive is gone, its now-empty job folder is removed too, but the temp_archives folder
// itself stays.
TEST_F(TempArchiveTest, OwnArchiveAndEmptyJobFolderGo) {
  const auto file = make(own / "job-1");
  cleanup_temp_archive(file, own);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(own / "job-1"));
  EXPECT_TRUE(std::filesystem::exists(own));
}

// The job folder stays if it still holds other files; only the archive itself goes.
TEST_F(TempArchiveTest, JobFolderWithOtherFilesStays) {
  const auto file = make(own / "job-2");
  std::ofstream(own / "job-2" / "other") << "x";
  cleanup_temp_archive(file, own);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(own / "job-2" / "other"));
}

// Only a file exactly one job folder below `own` qualifies. A folder with the same name elsewhere,
// a different letter case, a file directly in `own`, and a file one level deeper are all left
// alone.
TEST_F(TempArchiveTest, OtherFoldersStay) {
  const std::vector<std::filesystem::path> kept = {
      make(dir / "elsewhere" / "temp_archives" / "job"),  // a folder of that name elsewhere
      make(dir / "data" / "Temp_Archives" / "job"),       // letter case differs
      make(own),                                          // directly in the folder
      make(own / "job" / "deeper"),                       // one level too deep
  };
  for (const auto& file : kept) {
    cleanup_temp_archive(file, own);
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  }
  // Without an own folder nothing is ever removed.
  const auto file = make(own / "job-3");
  // An empty own path disables removal entirely.
  cleanup_temp_archive(file, {});
  EXPECT_TRUE(std::filesystem::exists(file));
}

// Through the link, the file resolves to own/job-4/archive.zip. The path as given lies under
// another temp_archives root, however, and the archive stays.
TEST_F(TempArchiveTest, LinkIntoOwnFolderFromElsewhereStays) {
  const auto file = make(own / "job-4");
  const auto fake_root = dir / "other" / "temp_archives";
  std::filesystem::create_directories(fake_root);
  std::filesystem::create_directory_symlink(own / "job-4", fake_root / "job-4");
  // Reached through a folder named temp_archives that is not ours.
  cleanup_temp_archive(fake_root / "job-4" / "archive.zip", own);
  EXPECT_TRUE(std::filesystem::exists(file));
}

// The sweep keeps a job folder only while an upload task that is paused, queued or failed still
// points into it. Everything else directly under `own` is removed: completed and cancelled
// uploads, downloads, folders with no task, stray files and links. The return value is the count
// of entries removed.
TEST_F(TempArchiveTest, TheStartUpSweepRemovesJobFoldersNoUnfinishedUploadReads) {
  namespace fs = std::filesystem;
  // Builds an upload task with just the fields the sweep looks at: direction, status and local
  // path.
  auto upload = [](const fs::path& path, TransferStatus status) {
    TransferTask t;
    t.direction = TransferDirection::Upload;
    t.status = status;
    t.localPath = path.string();
    return t;
  };
  const auto paused = make(own / "paused");
  const auto queued = make(own / "queued");
  const auto failed = make(own / "failed");
  const auto done = make(own / "done");
  make(own / "orphan");  // its job was cut off
  make(own / "cancelled");
  std::ofstream(own / "stray.zip") << "z";  // not a job folder at all
  const auto outside = make(dir / "outside");
  fs::create_directory_symlink(dir / "outside", own / "link");
  // A download whose path lies in a job folder does not protect that folder.
  TransferTask download = upload(own / "download" / "archive.zip", TransferStatus::Queued);
  download.direction = TransferDirection::Download;
  make(own / "download");
  const std::vector<TransferTask> tasks = {
      upload(paused, TransferStatus::Paused),
      upload(queued, TransferStatus::Queued),
      upload(failed, TransferStatus::Failed),
      upload(done, TransferStatus::Completed),
      upload(own / "cancelled" / "archive.zip", TransferStatus::Cancelled),
      download,
  };
  // The six removed entries are done, orphan, cancelled, download, stray.zip and link.
  EXPECT_EQ(sweep_temp_archives(own, tasks), 6u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(own)) left.push_back(e.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"failed", "paused", "queued"}));
  // What a link there pointed to is not touched.
  EXPECT_TRUE(fs::exists(outside));

  // A link in the folder's own place is never followed; no folder, nothing.
  const auto elsewhere = make(dir / "target" / "job");
  fs::remove_all(own);
  // With `own` replaced by a link, the sweep returns 0 and the target's contents survive.
  fs::create_directory_symlink(dir / "target", own);
  EXPECT_EQ(sweep_temp_archives(own, {}), 0u);
  EXPECT_TRUE(fs::exists(elsewhere));
  // A folder that does not exist gives 0 without error.
  EXPECT_EQ(sweep_temp_archives(dir / "none", {}), 0u);
}

}  // namespace
}  // namespace tessavon::upload
