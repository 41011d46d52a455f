// Pasted Drive links: which forms are recognised, and the command that looks
// them up and queues them.
#include "engine/download/drive_links.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/download_commands.hpp"
#include "support/download_fixture.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::DriveItem;
using testing::DriveState;
using ::testing::ElementsAre;

const std::string kId = "1AbCdEfGhIjKlMnOpQrStUv";  // 23 characters
const std::string kId2 = "0BzYxWvUtSrQpOnM_-9";

struct ParseCase {
  std::string text;
  std::vector<DriveLinkRef> expected;
};

// Each case pairs pasted text with the refs parse_drive_links should return, in order, with a
// resource key where the link carries one; an empty vector means nothing is recognised. The cases
// cover link forms, trailing punctuation, separators, duplicates, id length limits, repeated id=
// parameters and refused hosts and schemes.
TEST(ParseDriveLinksTest, RecognisesTheLinkForms) {
  // Paired lengths probe the limits: a bare id needs at least 15 characters (id15 passes, id14
  // fails), an id inside a link needs at least 10 (id10 passes, id9 fails), and 128 is the maximum
  // for both, so id129 is refused even after /file/d/.
  const std::string id10 = "abcdefghij";
  const std::string id9 = "abcdefghi";
  const std::string id15 = "abcdefghijklmno";
  const std::string id14 = "abcdefghijklmn";
  const std::string id128(128, 'x');
  const std::string id129(129, 'x');
  const std::vector<ParseCase> cases = {
      {"https://drive.google.com/file/d/" + kId + "/view?usp=sharing", {{kId, std::nullopt}}},
      {"https://drive.google.com/file/d/" + kId + "/view?usp=sharing&resourcekey=0-key_1",
       {{kId, "0-key_1"}}},
      {"https://docs.google.com/document/d/" + kId + "/edit", {{kId, std::nullopt}}},
      {"https://drive.google.com/drive/folders/" + kId, {{kId, std::nullopt}}},
      {"https://drive.google.com/drive/u/0/folders/" + kId, {{kId, std::nullopt}}},
      {"https://drive.google.com/open?id=" + kId, {{kId, std::nullopt}}},
      {"https://drive.google.com/uc?id=" + kId + "&export=download", {{kId, std::nullopt}}},
      {"http://lh3.googleusercontent.com/d/" + kId, {{kId, std::nullopt}}},
      {"HTTPS://DRIVE.GOOGLE.COM/file/d/" + kId, {{kId, std::nullopt}}},
      // Wrapped, then a full stop: the dot goes, the bracket stays on "view".
      {"(https://drive.google.com/file/d/" + kId + "/view).", {{kId, std::nullopt}}},
      {"(https://drive.google.com/file/d/" + kId + ").", {}},
      {"(https://drive.google.com/open?id=" + kId + ").", {}},
      {"<https://drive.google.com/file/d/" + kId + "/view>,", {{kId, std::nullopt}}},
      {"\"https://drive.google.com/file/d/" + kId + "/view\";", {{kId, std::nullopt}}},
      // Separators, duplicates (the first occurrence's key is kept) and bare ids.
      {"https://drive.google.com/file/d/" + kId + "/view?resourcekey=k1, " + kId + "\n" + kId2,
       {{kId, "k1"}, {kId2, std::nullopt}}},
      {id15, {{id15, std::nullopt}}},
      {id14, {}},
      {"https://drive.google.com/open?id=" + id10, {{id10, std::nullopt}}},
      {"https://drive.google.com/open?id=" + id9, {}},
      {"https://drive.google.com/file/d/" + id10, {{id10, std::nullopt}}},
      {"https://drive.google.com/file/d/" + id9, {}},
      {id128, {{id128, std::nullopt}}},
      {id129, {}},
      {"https://drive.google.com/file/d/" + id129, {}},
      // The first id= decides the query; an invalid one leaves it to the path.
      {"https://drive.google.com/open?id=bad!&id=" + kId, {}},
      {"https://drive.google.com/file/d/" + kId2 + "?id=short&id=" + kId, {{kId2, std::nullopt}}},
      // Hosts and schemes that are refused.
      {"https://example.com/file/d/" + kId, {}},
      {"https://drive.google.com.evil.net/file/d/" + kId, {}},
      {"ftp://drive.google.com/file/d/" + kId, {}},
      {"drive.google.com/file/d/" + kId, {}},
      {"", {}},
      {"   \n\t ", {}},
      {"hello world", {}},
  };
  // Streaming the input text names the failing case, since a single test runs every case.
  for (const auto& c : cases) EXPECT_EQ(parse_drive_links(c.text), c.expected) << c.text;
}

// Builds a real TransferEngine over the fixture's fake Drive server, database, settings and event
// sink, then points AppState at it, because the link command reaches the engine and Drive client
// only through that state.
class LinkCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineDeps deps;
    deps.db = f.drive.db;
    deps.drive = f.client;
    deps.settings = f.settings();
    deps.upload_worker = f.uploads;
    // Downloads get their own FakeWorker, while uploads use the fixture's worker.
    deps.download_worker = std::make_shared<testing::FakeWorker>();
    deps.events = f.sink;
    deps.clock = system_clock();
    // create returns a result that is unwrapped with value(), so fixture setup assumes engine
    // creation succeeds.
    f.engine = TransferEngine::create(std::move(deps)).value();
    state.engine = f.engine;
    state.drive = *f.client;
  }

  // Inserts an item straight into the fake server's Drive state and returns the id the server
  // assigned, so tests link to real server-side ids.
  std::string add(DriveItem item) {
    return f.drive.server.with_drive([&](DriveState& d) { return d.add(std::move(item)).id; });
  }

  DownloadFixture f;
  AppState state;
};

// The resource key from the link is sent only on the metadata lookup, in the
// X-Goog-Drive-Resource-Keys header as "id/key". The queued task records only the id, the size (10
// bytes from "0123456789") and the path target/shared.bin.
TEST_F(LinkCommandTest, LooksUpWithTheResourceKeyAndQueuesWithoutIt) {
  DriveItem shared;
  shared.name = "shared.bin";
  shared.parents = {"root"};
  shared.content = "0123456789";
  shared.resource_key = "0-secretkey";
  const std::string id = add(shared);

  const fs::path target = f.downloads.path() / "links";
  auto answer = commands::enqueue_download_from_links(
      state, "https://drive.google.com/file/d/" + id + "/view?resourcekey=0-secretkey",
      target.string());
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  // Exactly one request to this file's metadata path is expected, so the lookup is not repeated.
  auto lookups = f.drive.server.requests_to("/drive/v3/files/" + id);
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].header("X-Goog-Drive-Resource-Keys"), id + "/0-secretkey");

  auto tasks = f.engine->list_transfers();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].driveFileId, id);
  EXPECT_EQ(tasks[0].totalBytes, 10u);
  EXPECT_EQ(tasks[0].localPath, (target / "shared.bin").string());
  // The command's answer must serialise the same as the engine's own transfer list, so it reports
  // exactly what was queued.
  EXPECT_EQ(transfer_tasks_json(*answer), transfer_tasks_json(tasks));
}

// The link sits inside prose and carries a ?usp query. With no target given, the tree lands under
// the downloads directory, with the folder name as the top directory and subfolders nested inside
// it.
TEST_F(LinkCommandTest, FolderLinkQueuesTheWholeTree) {
  const std::string folder = f.drive.server.with_drive([](DriveState& d) {
    const auto top = d.add_folder("Shared folder");
    d.add_file("one.txt", top, "1");
    const auto sub = d.add_folder("sub", top);
    d.add_file("two.txt", sub, "22");
    return top;
  });
  auto answer = commands::enqueue_download_from_links(
      state, "see https://drive.google.com/drive/folders/" + folder + "?usp=sharing", std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  std::vector<std::string> paths;
  for (const auto& t : f.engine->list_transfers())
    paths.push_back(fs::path(t.localPath).lexically_relative(f.downloads.path()).string());
  // Sorting lets the check ignore the order in which the engine lists transfers.
  std::sort(paths.begin(), paths.end());
  EXPECT_THAT(paths, ElementsAre("Shared folder/one.txt", "Shared folder/sub/two.txt"));
}

// Covers three failures: text with no link, a batch where one id cannot be looked up, and a Drive
// error that is passed through unchanged.
TEST_F(LinkCommandTest, NothingRecognisedOrAnInaccessibleLinkQueuesNothing) {
  auto none = commands::enqueue_download_from_links(state, "hello world", std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(),
            "Dữ liệu đầu vào không hợp lệ: " + std::string(kNoDriveLinkText));
  // When parsing finds nothing, no request reaches the server at all.
  EXPECT_TRUE(f.drive.server.requests().empty());

  const std::string first = f.add_file("first.bin", "1");
  const std::string third = f.add_file("third.bin", "3");
  const std::string missing = "1MissingFileId000";
  const fs::path target = f.downloads.path() / "never";
  // The missing id sits between two good ids. Lookup stops at it: the third id is never requested,
  // nothing is queued, and the target directory is never created, so a batch is queued all or
  // nothing.
  auto answer = commands::enqueue_download_from_links(
      state, first + " https://drive.google.com/file/d/" + missing + "/view " + third,
      target.string());
  ASSERT_FALSE(answer.has_value());
  // The error names the id that failed, so the user can tell which link in the batch to check.
  EXPECT_EQ(answer.error().message(),
            "Dữ liệu đầu vào không hợp lệ: Không truy cập được link Google Drive (ID: " + missing +
                "). Hãy kiểm tra quyền chia sẻ 'Bất kỳ ai có đường liên kết' hoặc quyền tài "
                "khoản của bạn.");
  EXPECT_TRUE(f.drive.server.requests_to("/drive/v3/files/" + third).empty());
  EXPECT_TRUE(f.engine->list_transfers().empty());
  EXPECT_FALSE(fs::exists(target));

  // Other failures pass unchanged.
  f.drive.server.script("GET", "/drive/v3/files/" + first, testing::Fault::respond(400, ""));
  // A scripted 400 on an existing file does not become the inaccessible-link message. It surfaces
  // as a generic Drive API error carrying the status code.
  auto bad = commands::enqueue_download_from_links(state, first, std::nullopt);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "Lỗi Google Drive API (400): HTTP 400");
}

}  // namespace
}  // namespace tessavon
