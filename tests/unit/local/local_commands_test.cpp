// Folder creation, the file-name rule, local image previews and reveal.
#include "local/local_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "local/file_name_rule.hpp"
#include "support/temp_dir.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace local_commands_test {

namespace fs = std::filesystem;
using testing::TempDir;

// The data URL a local preview answers (as one JSON string), its place
// given back at once.
Result<std::string> local_preview_text(const std::string& path) {
  // One limit of 4 places is shared by every call in this file, and each result is released at
  // once, so it is never exhausted.
  static const auto places = std::make_shared<ConcurrencyLimit>(4);
  auto held = get_local_image_preview(path, places);
  if (!held) return fail(held.error());
  // The command answers a JSON-encoded string; parsing it gives back the bare data URL.
  return nlohmann::json::parse(held->json).get<std::string>();
}

std::string ipc(const AppError& e) {
  return ipc_error_text(e);
}

// A single text covers every refused folder name, whatever the reason.
constexpr const char* kFolderNameMessage =
    "Dữ liệu đầu vào không hợp lệ: Tên thư mục máy tính không hợp lệ (không được chứa ký tự đặc "
    "biệt như / \\ : * ? \" < > | hoặc kết thúc bằng dấu chấm).";

// Binary mode keeps the bytes exact, so the encoded preview is predictable.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Refused names include: empty, "." and "..", a trailing dot, reserved punctuation, tab, DEL and
// C1 control characters. Reserved device names, a leading dot or space, non-ASCII letters and a
// no-break space are all accepted.
TEST(FileNameRuleTest, RefusedAndAcceptedNames) {
  for (const char* name : {"", ".", "..", "abc.", "a/b", "a:b", "a|b", "a\tb", "a*b", "a?b", "a<b",
                           "a>b", "a\"b", "a\\b", "a\x7f", "a\u0085b", "a\u009fb"})
    EXPECT_TRUE(is_invalid_file_name(name)) << name;
  for (const char* name : {"CON", "NUL", ".hidden", "Ảnh 2024", "a\u00a0b", "x.zip", " lead"})
    EXPECT_FALSE(is_invalid_file_name(name)) << name;
}

TEST(CreateLocalFolderTest, CreatesOneTrimmedFolder) {
  TempDir dir;
  // Both the parent and the name are trimmed before the folder is made, and the returned entry
  // carries the trimmed name.
  auto made = create_local_folder("  " + dir.path().string() + " ", "  Ảnh 2024  ");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->name, "Ảnh 2024");
  EXPECT_EQ(made->path, (dir.path() / "Ảnh 2024").string());
  EXPECT_EQ(made->size, 0u);
  EXPECT_TRUE(made->isDir);
  EXPECT_TRUE(made->modifiedMs.has_value());
  EXPECT_TRUE(fs::is_directory(dir.path() / "Ảnh 2024"));
  EXPECT_EQ(local_entry_json(*made), R"({"name":"Ảnh 2024","path":")" + made->path +
                                         R"(","size":0,"modifiedMs":)" +
                                         std::to_string(*made->modifiedMs) + R"(,"isDir":true})");
  // A parent with a trailing separator gets no second one.
  auto again = create_local_folder(dir.path().string() + "/", "b");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, dir.path().string() + "/b");
}

// Every bad name (a blank one trims to empty) is refused before anything is written, as the empty
// folder shows. Creating a folder that already exists reports the system error, and a missing
// parent is not created along the way.
TEST(CreateLocalFolderTest, RefusesBadNamesAndExistingOrOrphanFolders) {
  TempDir dir;
  for (const char* name : {"", "   ", ".", "..", "abc.", "a/b", "a:b", "a|b", "a\tb"}) {
    auto r = create_local_folder(dir.path().string(), name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(ipc(r.error()), kFolderNameMessage) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  ASSERT_TRUE(create_local_folder(dir.path().string(), "x"));
  auto twice = create_local_folder(dir.path().string(), "x");
  ASSERT_FALSE(twice);
  EXPECT_EQ(ipc(twice.error()), "Lỗi đọc/ghi tệp: File exists (os error 17)");
  auto orphan = create_local_folder((dir.path() / "no" / "parent").string(), "x");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(ipc(orphan.error()), "Lỗi đọc/ghi tệp: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST(LocalImagePreviewTest, AnswersDataUrlsByExtension) {
  TempDir dir;
  write(dir / "a.PNG", "png!");
  write(dir / "a.jpeg", "jp");
  write(dir / "e.gif", "");
  // The type comes from the extension regardless of case, and the path is trimmed. An empty file
  // yields the prefix with no payload.
  auto png = local_preview_text(" " + (dir / "a.PNG").string() + " ");
  ASSERT_TRUE(png) << png.error().message();
  EXPECT_EQ(*png, "data:image/png;base64," + base64_encode(std::string("png!")));
  EXPECT_EQ(*local_preview_text((dir / "a.jpeg").string()), "data:image/jpeg;base64,anA=");
  EXPECT_EQ(*local_preview_text((dir / "e.gif").string()), "data:image/gif;base64,");
}

// The extension is judged from the path text alone, so each of these names fails with the format
// error even though its folder does not exist. ".png" has no extension, and "a.png/.." ends in
// "..".
TEST(LocalImagePreviewTest, RefusesOtherTypesBeforeLookingAtTheFile) {
  TempDir dir;
  for (const std::string name : {".png", "photo", "a.tiff", "a.png/..", "dir.png/"}) {
    auto r = local_preview_text((dir / "missing" / name).string());
    if (name == "dir.png/") {
      // The last component is "dir.png": a supported name, so the file is looked at.
      ASSERT_FALSE(r);
      EXPECT_TRUE(ipc(r.error()).starts_with("Lỗi đọc/ghi tệp: "));
      continue;
    }
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(ipc(r.error()),
              "Dữ liệu đầu vào không hợp lệ: Định dạng tệp không hỗ trợ xem trước "
              "ảnh.")
        << name;
  }
}

TEST(LocalImagePreviewTest, FoldersPipesMissingFilesAndTheSizeLimit) {
  TempDir dir;
  // A folder and a named pipe with image extensions are both refused as not being a regular file,
  // while a missing file gives the system I/O error.
  fs::create_directories(dir / "x.png");
  auto folder = local_preview_text((dir / "x.png").string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(ipc(folder.error()), "Dữ liệu đầu vào không hợp lệ: Đường dẫn không phải tệp hợp lệ.");
  ASSERT_EQ(::mkfifo((dir / "p.png").c_str(), 0600), 0);
  auto pipe = local_preview_text((dir / "p.png").string());
  ASSERT_FALSE(pipe);
  EXPECT_EQ(ipc(pipe.error()), "Dữ liệu đầu vào không hợp lệ: Đường dẫn không phải tệp hợp lệ.");
  auto missing = local_preview_text((dir / "gone.webp").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(ipc(missing.error()), "Lỗi đọc/ghi tệp: No such file or directory (os error 2)");

  // The comma expression first creates the empty file and then resizes it to exactly the limit.
  // The resize fills it with zero bytes.
  fs::resize_file((write(dir / "max.bmp", ""), dir / "max.bmp"), kLocalPreviewLimit);
  auto at_limit = local_preview_text((dir / "max.bmp").string());
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), std::string("data:image/bmp;base64,").size() +
                                  base64_encode(std::string(kLocalPreviewLimit, '\0')).size());
  // One byte over the limit is refused, so the limit itself is inclusive.
  fs::resize_file(dir / "max.bmp", kLocalPreviewLimit + 1);
  auto over = local_preview_text((dir / "max.bmp").string());
  ASSERT_FALSE(over);
  EXPECT_EQ(ipc(over.error()),
            "Dữ liệu đầu vào không hợp lệ: Ảnh vượt quá giới hạn xem trước trực tiếp (15 MB).");
}

// Exercises the command table end to end. `parentPath` and `name` are required, and the name is
// trimmed. ".svg" maps to "image/svg+xml". A successful reveal answers null, and an opener failure
// becomes an I/O error text.
TEST(LocalCommandsTest, ThroughTheCommandTable) {
  testing::LocalHarness h;
  fs::create_directories(h.local(""));
  auto made =
      h.call("create_local_folder", {{"parentPath", h.local("").string()}, {"name", " n "}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  EXPECT_EQ(made.value["name"], "n");
  EXPECT_EQ(made.value["isDir"], true);
  auto no_name = h.call("create_local_folder", {{"parentPath", "/tmp"}});
  EXPECT_FALSE(no_name.ok);
  EXPECT_EQ(no_name.value,
            "invalid args `name` for command `create_local_folder`: command "
            "create_local_folder missing required key name");

  write(h.local("i.svg"), "<svg/>");
  auto preview = h.call("get_local_image_preview", {{"path", h.local("i.svg").string()}});
  ASSERT_TRUE(preview.ok);
  EXPECT_EQ(preview.value, "data:image/svg+xml;base64," + base64_encode(std::string("<svg/>")));

  // The path goes to the opener as given, blanks and all.
  const std::string odd = " " + h.local("i.svg").string();
  auto revealed = h.call("reveal_in_folder", {{"path", odd}});
  ASSERT_TRUE(revealed.ok);
  EXPECT_EQ(revealed.value, nullptr);
  EXPECT_EQ(h.opener->revealed(), std::vector<fs::path>{odd});
  h.opener->fail_with("no file manager");
  auto refused = h.call("reveal_in_folder", {{"path", "/x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Lỗi đọc/ghi tệp: no file manager");
}

// Names that are not valid UTF-8 are listed in a readable form; every
// command handed that form back refuses it with one text that names it, and
// nothing is queued for it.
TEST(LocalCommandsTest, NamesThatAreNotUtf8AreListedReadablyAndRefusedByName) {
  testing::LocalHarness h;
  fs::create_directories(h.local("F"));
  write(h.local("F/ok.png"), "png");
  // The raw invalid bytes are written to disk. The readable forms below are what the listing and
  // error texts show in their place.
  write(h.local("photo\xff.png"), "png");
  fs::create_directories(h.local("dir\xfe"));
  write(h.local("dir\xfe/in.txt"), "in");
  write(h.local("F/inner\xfd.txt"), "in");
  const std::string photo = h.local("photo\xef\xbf\xbd.png").string();
  const std::string dir = h.local("dir\xef\xbf\xbd").string();
  const std::string prefix =
      "Dữ liệu đầu vào không hợp lệ: Tên không phải UTF-8 hợp lệ nên không thể dùng (hãy đổi "
      "tên): ";

  auto listed = h.call("list_local_files", {{"path", h.local("").string()}, {"showHidden", false}});
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  std::vector<std::string> paths;
  for (const auto& e : listed.value["entries"]) paths.push_back(e["path"].get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{h.local("dir\xef\xbf\xbd").string(),
                                             h.local("F").string(), photo}));

  struct Case {
    const char* command;
    nlohmann::json args;
    std::string named;
  };
  const Case cases[] = {
      {"get_local_image_preview", {{"path", photo}}, photo},
      {"reveal_in_folder", {{"path", photo}}, photo},
      {"sync_local_folder_to_drive", {{"localDir", dir}, {"driveParentId", "root"}}, dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    auto r = h.call(c.command, c.args);
    ASSERT_FALSE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, prefix + c.named);
  }
  // A refused call must leave no trace: no transfer, no reveal and no Drive request.
  EXPECT_TRUE(h.fx.engine->list_transfers().empty());
  EXPECT_TRUE(h.opener->revealed().empty());
  EXPECT_TRUE(h.fx.f.server.requests_to("/drive/v3/files").empty());
}

// An upload of folders and files queues everything whose name is valid
// UTF-8 and answers the rest by their readable paths, as a sync does: one
// bad name no longer holds back the whole drop.
TEST(LocalCommandsTest, AnUploadLeavesOutNamesThatAreNotUtf8AndQueuesTheRest) {
  testing::LocalHarness h;
  // Each file's content is its own relative path.
  const auto put = [&](const std::string& relative) {
    fs::create_directories(h.local(relative).parent_path());
    write(h.local(relative), relative);
  };
  put("up/ok.png");
  put("up/bad\xff.txt");
  put("up/sub\xfe/in.txt");  // a folder of such a name: left out whole
  put("up/good/a.txt");
  put("up/good/b\xfd.txt");
  put("photo\xff.png");
  put("plain.txt");
  const auto readable = [&](const std::string& relative) { return h.local(relative).string(); };

  struct Case {
    std::vector<std::string> paths;
    std::set<std::string> queued;
    std::set<std::string> left_out;
  };
  // Dropping the folder queues "ok.png" and "a.txt" and reports three readable paths: a bad file,
  // a bad folder with everything in it, and a bad file nested in a good folder. Given paths are
  // judged the same way, and a drop with only bad names still succeeds with nothing queued.
  const Case cases[] = {
      {{readable("up")},
       {"ok.png", "a.txt"},
       {readable("up/bad\xef\xbf\xbd.txt"), readable("up/sub\xef\xbf\xbd"),
        readable("up/good/b\xef\xbf\xbd.txt")}},
      // A path given that is itself the readable form of such a name.
      {{readable("photo\xef\xbf\xbd.png"), readable("plain.txt")},
       {"plain.txt"},
       {readable("photo\xef\xbf\xbd.png")}},
      {{readable("photo\xef\xbf\xbd.png")}, {}, {readable("photo\xef\xbf\xbd.png")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nlohmann::json(c.paths).dump());
    const std::size_t before = h.fx.engine->list_transfers().size();
    auto r = h.call("enqueue_uploads", {{"paths", c.paths}, {"driveParentId", "root"}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    std::set<std::string> queued, left_out;
    for (const auto& t : r.value["tasks"]) queued.insert(t["fileName"].get<std::string>());
    for (const auto& n : r.value["invalidNames"]) left_out.insert(n.get<std::string>());
    EXPECT_EQ(queued, c.queued);
    EXPECT_EQ(left_out, c.left_out);
    // Comparing against the set size shows `invalidNames` has no duplicates.
    EXPECT_EQ(r.value["invalidNames"].size(), c.left_out.size());
    // The engine gains exactly one transfer per queued file.
    EXPECT_EQ(h.fx.engine->list_transfers().size(), before + c.queued.size());
  }
  // The folders made on Drive are the valid ones only.
  h.fx.f.server.with_drive([&](testing::DriveState& d) {
    std::string up;
    for (const auto* item : d.children(d.resolve("root")))
      if (item->name == "up") up = item->id;
    // The "up" folder must have been made on Drive, and only its valid subfolder "good" inside it.
    ASSERT_FALSE(up.empty());
    std::set<std::string> names;
    for (const auto* item : d.children(up)) names.insert(item->name);
    EXPECT_EQ(names, (std::set<std::string>{"good"}));
  });
}

TEST(LocalCommandsTest, RevealOfAMissingPathIsAnIoError) {
  TempDir dir;
  // With no default handler and an empty launcher, a missing path still fails with the system "no
  // such file" I/O error.
  DesktopOpener opener(DesktopOpenerOptions{.use_default_handler = false, .launcher = ""});
  auto r = reveal_in_folder(opener, (dir / "gone.txt").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(ipc(r.error()), "Lỗi đọc/ghi tệp: No such file or directory (os error 2)");
}

}  // namespace local_commands_test
}  // namespace tessavon
