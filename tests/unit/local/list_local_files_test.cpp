// The local folder listing: which folder, the order of its items, what is
// hidden, parent paths, times, and the shortcut row.
#include "local/list_local_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "support/temp_dir.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the parent folders first so a test can name a nested path directly. It then writes
// exactly `size` bytes of 'x' in binary mode, so the listed size is known: `touch(p, 12)` yields a
// 12-byte file, and the default of 0 yields an empty one.
void touch(const fs::path& p, std::size_t size = 0) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
}

// Reduces entries to their names in listing order, so a whole ordering can be checked in one
// assertion.
std::vector<std::string> names(const std::vector<LocalFileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Gives the text an error carries across the command boundary, which the tests compare in full.
std::string ipc(const AppError& e) {
  return ipc_error_text(e);
}

// A home folder with known folders and mounted media of its own.
struct LocalFolders {
  // The config file points the documents folder at "Docs", so the shortcut row later shows
  // "Documents" at home/Docs. Volume folders sit under the user "ann" in two bases. The third base
  // does not exist, and the shortcut test shows it adds no row.
  LocalFolders() {
    fs::create_directories(dir / "home" / "Desktop");
    fs::create_directories(dir / "home" / "Docs");
    fs::create_directories(dir / "home" / "Downloads");
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    fs::create_directories(dir / "media" / "ann" / "USB B");
    fs::create_directories(dir / "media" / "ann" / "CARD");
    fs::create_directories(dir / "run-media" / "ann" / "Phone");
    env.folders.home = (dir / "home").string();
    env.folders.xdg_config_home = (dir / "config").string();
    env.volumes.user = "ann";
    env.volumes.system_root = "/";
    env.volumes.media_bases = {dir / "media", dir / "run-media", dir / "missing"};
  }
  // Root of every folder this fixture makes; all paths in `env` point inside it.
  TempDir dir;
  LocalEnv env;
};

// Three blank forms of the path are tried: absent, empty, and whitespace only, including a
// non-ASCII space. Each lists the home folder, folders first, and its parent is the temporary root
// because home is `dir/home`.
TEST(ListLocalFilesTest, BlankOrMissingPathListsTheHomeFolder) {
  LocalFolders lf;
  touch(lf.dir / "home" / "a.txt", 3);
  const std::string home = (lf.dir / "home").string();
  for (const std::optional<std::string>& path :
       {std::optional<std::string>{}, std::optional<std::string>(""),
        std::optional<std::string>(" \t\u3000")}) {
    auto listing = list_local_files(lf.env, path, false);
    ASSERT_TRUE(listing) << listing.error().message();
    EXPECT_EQ(listing->currentPath, home);
    EXPECT_EQ(listing->homePath, home);
    EXPECT_EQ(listing->parentPath, lf.dir.path().string());
    EXPECT_EQ(names(listing->entries),
              (std::vector<std::string>{"Desktop", "Docs", "Downloads", "a.txt"}));
  }
}

// The path is given with surrounding blanks, and the listing answers the trimmed path. The folder
// "d" comes before the file because folders sort first, and a folder's size is reported as 0.
TEST(ListLocalFilesTest, PathIsTrimmedAndEntriesCarryTheirFields) {
  LocalFolders lf;
  touch(lf.dir / "w" / "f.bin", 12);
  fs::create_directories(lf.dir / "w" / "d");
  const std::string w = (lf.dir / "w").string();
  auto listing = list_local_files(lf.env, "  " + w + "  ", false);
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->currentPath, w);
  ASSERT_EQ(listing->entries.size(), 2u);
  const auto& d = listing->entries[0];
  EXPECT_EQ(d.name, "d");
  EXPECT_EQ(d.path, w + "/d");
  EXPECT_EQ(d.size, 0u);
  EXPECT_TRUE(d.isDir);
  const auto& f = listing->entries[1];
  EXPECT_EQ(f.path, w + "/f.bin");
  EXPECT_EQ(f.size, 12u);
  EXPECT_FALSE(f.isDir);
  // The expected time is mtime in whole milliseconds, with the nanoseconds truncated: 5 s plus
  // 987654321 ns gives 5987.
  struct stat st {};
  ASSERT_EQ(::stat((lf.dir / "w" / "f.bin").c_str(), &st), 0);
  EXPECT_EQ(f.modifiedMs, st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000);

  // A trailing separator is kept in the current path, and not doubled.
  auto slash = list_local_files(lf.env, w + "/", false);
  ASSERT_TRUE(slash);
  // The slash stays in `currentPath`, but entry paths are joined without a second one ("w/d", not
  // "w//d"), and the parent ignores the trailing separator.
  EXPECT_EQ(slash->currentPath, w + "/");
  EXPECT_EQ(slash->entries[0].path, w + "/d");
  EXPECT_EQ(slash->parentPath, lf.dir.path().string());
}

// A missing path and a path to a plain file fail with different texts, and each text ends with the
// path as given.
TEST(ListLocalFilesTest, MissingPathsAndFilesAreRefused) {
  LocalFolders lf;
  touch(lf.dir / "file.txt");
  const std::string missing = (lf.dir / "nope").string();
  auto a = list_local_files(lf.env, missing, false);
  ASSERT_FALSE(a);
  EXPECT_EQ(ipc(a.error()), "Dữ liệu đầu vào không hợp lệ: Thư mục không tồn tại: " + missing);
  const std::string file = (lf.dir / "file.txt").string();
  auto b = list_local_files(lf.env, file, false);
  ASSERT_FALSE(b);
  EXPECT_EQ(ipc(b.error()),
            "Dữ liệu đầu vào không hợp lệ: Đường dẫn không phải là thư mục: " + file);
}

// Names starting with a dot are dropped unless `showHidden` is true. When they are shown, the
// folder ".git" still sorts before the files ".env" and "seen.txt".
TEST(ListLocalFilesTest, DotNamesAreHiddenUnlessAskedFor) {
  LocalFolders lf;
  fs::create_directories(lf.dir / "w" / ".git");
  touch(lf.dir / "w" / ".env");
  touch(lf.dir / "w" / "seen.txt");
  const std::string w = (lf.dir / "w").string();
  auto hidden = list_local_files(lf.env, w, false);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(names(hidden->entries), std::vector<std::string>{"seen.txt"});
  auto shown = list_local_files(lf.env, w, true);
  ASSERT_TRUE(shown);
  EXPECT_EQ(names(shown->entries), (std::vector<std::string>{".git", ".env", "seen.txt"}));
}

// A download's partial file is the engine's: never listed, even with the
// hidden names, nor under the visible name older versions gave it.
TEST(ListLocalFilesTest, PartialDownloadsAreNeverListed) {
  LocalFolders lf;
  fs::create_directories(lf.dir / "w");
  touch(lf.dir / "w" / ".báo cáo 2.pdf.tessavon.part");
  touch(lf.dir / "w" / "cũ.pdf.tessavon.part");
  touch(lf.dir / "w" / "báo cáo 1.pdf");
  const std::string w = (lf.dir / "w").string();
  // Both settings of `showHidden` must drop both partial names, the dot-prefixed one and the
  // visible one.
  for (const bool show_hidden : {false, true}) {
    auto listed = list_local_files(lf.env, w, show_hidden);
    ASSERT_TRUE(listed);
    EXPECT_EQ(names(listed->entries), std::vector<std::string>{"báo cáo 1.pdf"});
  }
}

// Folders come first ("b" before "Z" once lower-cased), then files by lower-cased name. The
// expected order matches comparing the lower-cased UTF-8 bytes: ASCII names sort before accented
// ones, and "Ärger" lower-cases to a prefix of "ärger2", so it comes first.
TEST(ListLocalFilesTest, FoldersFirstThenUnicodeLowerCaseOrder) {
  LocalFolders lf;
  const fs::path w = lf.dir / "w";
  fs::create_directories(w / "b");
  fs::create_directories(w / "Z");
  for (const char* name : {"c.txt", "A.txt", "ärger2", "Ärger", "Éclair", "zeta"}) touch(w / name);
  auto listing = list_local_files(lf.env, w.string(), false);
  ASSERT_TRUE(listing);
  EXPECT_EQ(names(listing->entries), (std::vector<std::string>{"b", "Z", "A.txt", "c.txt", "zeta",
                                                               "Ärger", "ärger2", "Éclair"}));
}

TEST(ListLocalFilesTest, TheComparatorKeepsEqualNamesForAStableSort) {
  // Lower-casing maps the final sigma of "ΟΔΟΣ" to "ς" and the others to "σ".
  EXPECT_EQ(utf8::lowercase("ΟΔΟΣ"), "οδος");
  // A sigma that is not at the end lower-cases to the ordinary form, so lower-casing looks at the
  // position in the word, not just at each letter.
  EXPECT_EQ(utf8::lowercase("ΣΑ"), "σα");
  // Fields are name, path, size, modifiedMs, isDir. Only "a" is a folder, and "b" and "B" differ
  // only by case.
  std::vector<LocalFileEntry> entries = {
      {"b", "1", 0, {}, false}, {"B", "2", 0, {}, false}, {"a", "3", 0, {}, true}};
  // The folder goes first. "b" and "B" compare equal, so the stable sort keeps them in input order
  // ("1" before "2").
  std::stable_sort(entries.begin(), entries.end(), compare_local_entries);
  EXPECT_EQ(entries[0].path, "3");
  EXPECT_EQ(entries[1].path, "1");
  EXPECT_EQ(entries[2].path, "2");
  // Neither order holds either way, so the comparator treats names equal up to case as equivalent,
  // which lets `stable_sort` keep their order.
  EXPECT_FALSE(compare_local_entries(entries[1], entries[2]));
  EXPECT_FALSE(compare_local_entries(entries[2], entries[1]));
}

// A symbolic link to a folder is listed as a non-folder and sorts among the files. A file whose
// time lies before the epoch gets a null time.
TEST(ListLocalFilesTest, LinksAreNotFoldersAndOldTimesAreNull) {
  LocalFolders lf;
  const fs::path w = lf.dir / "w";
  fs::create_directories(w / "real");
  fs::create_symlink(w / "real", w / "link-to-folder");
  touch(w / "old.txt", 4);
  // Sets both the access and the modified time to 86400 seconds before the epoch.
  const struct timespec times[2] = {{-86'400, 0}, {-86'400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (w / "old.txt").c_str(), times, 0), 0);
  auto listing = list_local_files(lf.env, w.string(), false);
  ASSERT_TRUE(listing);
  ASSERT_EQ(names(listing->entries),
            (std::vector<std::string>{"real", "link-to-folder", "old.txt"}));
  const auto& link = listing->entries[1];
  EXPECT_FALSE(link.isDir);
  // The link is measured itself, not followed, so its size is the length of the target path
  // string.
  EXPECT_EQ(link.size, (w / "real").string().size());  // the link's own size
  EXPECT_EQ(listing->entries[2].modifiedMs, std::nullopt);
  EXPECT_EQ(listing->entries[0].size, 0u);
  // A link to a folder given as the path is listed as that folder.
  auto through = list_local_files(lf.env, (w / "link-to-folder").string(), false);
  ASSERT_TRUE(through) << through.error().message();
}

TEST(ListLocalFilesTest, ParentPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
  };
  // Each case pairs a path with its expected parent. Root and "//" have no parent. Repeated and
  // trailing separators collapse ("/home/ann///" gives "/home"). A single relative component gives
  // an empty parent, and an empty path gives none.
  const std::vector<Case> cases = {{"/", std::nullopt},     {"//", std::nullopt},
                                   {"/home", "/"},          {"/home/", "/"},
                                   {"/home/ann", "/home"},  {"/home/ann///", "/home"},
                                   {"/home//ann", "/home"}, {"docs", ""},
                                   {"docs/x", "docs"},      {".", ""},
                                   {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(local_parent_path(c.path), c.parent) << c.path;
}

// The roots are, in order: Home, the known folders that exist (Documents resolved through the
// config file), the system root, then each media base's volumes under the user. Within a base the
// names are sorted ("CARD" before "USB B"), and bases keep the order configured.
TEST(ListLocalFilesTest, ShortcutRowHasKnownFoldersThenVolumes) {
  LocalFolders lf;
  auto listing = list_local_files(lf.env, std::nullopt, false);
  ASSERT_TRUE(listing);
  const fs::path home = lf.dir / "home";
  std::vector<LocalFileEntry> expected = {
      {"Home", home.string(), 0, std::nullopt, true},
      {"Desktop", (home / "Desktop").string(), 0, std::nullopt, true},
      {"Documents", (home / "Docs").string(), 0, std::nullopt, true},
      {"Downloads", (home / "Downloads").string(), 0, std::nullopt, true},
      {"/", "/", 0, std::nullopt, true},
      {"CARD", (lf.dir / "media" / "ann" / "CARD").string(), 0, std::nullopt, true},
      {"USB B", (lf.dir / "media" / "ann" / "USB B").string(), 0, std::nullopt, true},
      {"Phone", (lf.dir / "run-media" / "ann" / "Phone").string(), 0, std::nullopt, true}};
  EXPECT_EQ(listing->roots, expected);
  // The JSON fields appear in the order name, path, size, modifiedMs, isDir, and a missing time is
  // written as null.
  const std::string json = local_listing_json(*listing);
  EXPECT_TRUE(json.starts_with(R"({"currentPath":")")) << json;
  EXPECT_NE(json.find(R"({"name":"Home","path":")" + home.string() +
                      R"(","size":0,"modifiedMs":null,"isDir":true})"),
            std::string::npos);
}

TEST(ListLocalFilesTest, MissingKnownFoldersAndHomeAreLeftOut) {
  LocalFolders lf;
  fs::remove_all(lf.dir / "home" / "Desktop");
  lf.env.volumes.user = "../ann";  // never used to build a path
  auto listing = list_local_files(lf.env, std::nullopt, false);
  ASSERT_TRUE(listing);
  // The removed Desktop is left out. The unusual user name also suppresses every volume row,
  // leaving only the known folders and "/".
  EXPECT_EQ(names(listing->roots),
            (std::vector<std::string>{"Home", "Documents", "Downloads", "/"}));

  // A default environment with no user and a system root that does not exist: home falls back to
  // ".", and no shortcut row is produced.
  LocalEnv none;
  none.volumes.user = std::nullopt;
  none.volumes.system_root = lf.dir / "no-root";
  auto bare = list_local_files(none, (lf.dir / "home").string(), false);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->homePath, ".");
  EXPECT_TRUE(bare->roots.empty());
}

// `showHidden` given as JSON null is accepted. The listed entry must serialize exactly as a direct
// call with the process environment would.
TEST(ListLocalFilesCommandTest, AnswersTheListingAndChecksArgumentTypes) {
  testing::LocalHarness h;
  fs::create_directories(h.local("x"));
  auto r = h.call("list_local_files", {{"path", h.local("").string()}, {"showHidden", nullptr}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["currentPath"], h.local("").string());
  ASSERT_EQ(r.value["entries"].size(), 1u);
  EXPECT_EQ(
      r.value["entries"][0].dump(),
      local_entry_json(
          list_local_files(LocalEnv::from_process(), h.local("").string(), false)->entries[0]));
  // A wrong argument type is refused with a text naming the argument, the command and the
  // offending value.
  auto bad = h.call("list_local_files", {{"path", 3}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value,
            "invalid args `path` for command `list_local_files`: invalid type: "
            "integer `3`, expected a string");
  auto missing = h.call("list_local_files", {{"path", h.local("gone").string()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "Dữ liệu đầu vào không hợp lệ: Thư mục không tồn tại: " + h.local("gone").string());
}

}  // namespace
}  // namespace tessavon
