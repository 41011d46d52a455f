// The archive builder: what goes into the archive, under which names, in
// which order and how; its reports; cancellation; what is left on failure.
// Archives are read back with minizip's reader.
#include "local/zip_builder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "local/zip_scan.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_content.hpp"
#include "support/zip_reader.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace zip_builder_test {

namespace fs = std::filesystem;
using testing::read_zip;
using testing::TempDir;
using testing::zip_names;

constexpr unsigned long kDos1980 = 0x00210000;

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string ipc(const AppError& e) {
  return ipc_error_text(e);
}

// A monotonic clock that moves on by a fixed step each time it is read, so
// every block of a file comes after the report interval.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {}
  Instant now() override { return Instant{} + (elapsed_ += step_); }
  std::chrono::nanoseconds elapsed() const { return elapsed_; }
  std::int64_t unix_millis() override { return 0; }
  bool sleep_for(std::chrono::nanoseconds, std::stop_token) override { return true; }

 private:
  std::chrono::milliseconds step_;
  std::chrono::nanoseconds elapsed_{0};
};

struct Build {
  TempDir dir;
  std::vector<ZipReport> reports;
  std::stop_source stop;
  std::shared_ptr<Clock> clock = std::make_shared<testing::FakeClock>();
  std::function<void(const ZipReport&)> on_report;

  fs::path archive() const { return dir / "out" / "a.zip"; }
  Result<std::uint64_t> run(std::vector<std::string> inputs, std::string level = "balanced") {
    ZipBuildRequest r;
    r.archive_path = archive();
    r.inputs = std::move(inputs);
    r.compression_level = std::move(level);
    r.stop = stop.get_token();
    r.clock = clock;
    r.report = [this](const ZipReport& report) {
      reports.push_back(report);
      if (on_report) on_report(report);
    };
    return build_zip_archive(std::move(r));
  }
  std::string p(const std::string& relative) const { return (dir / "in" / relative).string(); }
};

TEST(ZipBuilderTest, FolderEntriesComeFirstInWalkOrderThenFiles) {
  Build b;
  write(b.p("F/x.txt"), "hello hello hello");
  fs::create_directories(b.p("F/sub"));
  write(b.p("G"), "gg");  // a file named like a folder entry without its "/"
  auto size = b.run({b.p("F"), b.p("G")});
  ASSERT_TRUE(size) << size.error().message();
  EXPECT_EQ(*size, fs::file_size(b.archive()));
  auto entries = read_zip(b.archive());
  ASSERT_TRUE(entries);
  const auto names = zip_names(*entries);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "F/");
  EXPECT_EQ(names[1], "F/sub/");
  // The two files follow the folders, in the order found.
  EXPECT_EQ(names[2], "F/x.txt");
  EXPECT_EQ(names[3], "G");
  for (const auto& e : *entries) {
    EXPECT_EQ(e.dos_date, kDos1980) << e.name;
    EXPECT_TRUE(e.flag & 0x800) << e.name;  // UTF-8 names
    EXPECT_TRUE(e.crc_ok) << e.name;
    EXPECT_FALSE(e.zip64_extra) << e.name;
  }
  EXPECT_EQ((*entries)[0].method, 0);
  EXPECT_EQ((*entries)[0].external_attributes & 0x10, 0x10u);
  EXPECT_EQ((*entries)[2].method, 8);
  EXPECT_EQ((*entries)[2].content, "hello hello hello");
  EXPECT_EQ((*entries)[3].content, "gg");

  // First report before any file; time stands still, so the next is the
  // last, with every file done.
  ASSERT_EQ(b.reports.size(), 2u);
  EXPECT_EQ(b.reports[0].processed_bytes, 0u);
  EXPECT_EQ(b.reports[0].total_bytes, 19u);
  EXPECT_EQ(b.reports[0].total_files, 2u);
  EXPECT_EQ(b.reports[0].current_file, std::nullopt);
  EXPECT_EQ(b.reports[1].processed_bytes, 19u);
  EXPECT_EQ(b.reports[1].files_done, 2u);
  EXPECT_EQ(b.reports[1].current_file, "G");
}

// Many small files: reports at most one per interval of the clock, the first
// and the last always; the last names every file and byte.
TEST(ZipBuilderTest, ManySmallFilesAreReportedAtMostOncePerInterval) {
  struct Case {
    const char* what;
    std::chrono::milliseconds step;  // per reading of the clock
  };
  constexpr int kFiles = 600;
  for (const Case& c : {Case{"time stands still", std::chrono::milliseconds(0)},
                        Case{"10 ms per reading", std::chrono::milliseconds(10)},
                        Case{"50 ms per reading", std::chrono::milliseconds(50)}}) {
    SCOPED_TRACE(c.what);
    Build b;
    auto clock = std::make_shared<SteppingClock>(c.step);
    b.clock = clock;
    std::vector<std::chrono::nanoseconds> at;
    b.on_report = [&](const ZipReport&) { at.push_back(clock->elapsed()); };
    for (int i = 0; i < kFiles; ++i) write(b.p(fmt::format("D/f{:03}.txt", i)), "abc");
    ASSERT_TRUE(b.run({b.p("D")}));
    ASSERT_GE(b.reports.size(), 2u);
    EXPECT_EQ(b.reports.front().files_done, 0u);
    EXPECT_EQ(b.reports.back().files_done, static_cast<std::uint64_t>(kFiles));
    EXPECT_EQ(b.reports.back().processed_bytes, 3u * kFiles);
    // Between the first and the last, reports are an interval apart.
    for (std::size_t i = 2; i + 1 < at.size(); ++i)
      EXPECT_GE(at[i] - at[i - 1], kZipReportInterval) << i;
    EXPECT_LE(b.reports.size(),
              2 + static_cast<std::size_t>(clock->elapsed() / kZipReportInterval));
    if (c.step.count() == 0) {
      EXPECT_EQ(b.reports.size(), 2u);
    } else {
      EXPECT_GT(b.reports.size(), 2u);
    }
  }
}

// A stop request ends the walk of the inputs at the next item, so a cancel
// never waits for the scan of a huge tree.
TEST(ZipBuilderTest, TheScanStopsAtAStopRequest) {
  TempDir dir;
  for (int i = 0; i < 2000; ++i) write((dir / "in" / "T" / fmt::format("f{:04}", i)).string(), "x");
  const std::vector<std::string> inputs = {(dir / "in" / "T").string(),
                                           (dir / "in" / "T").string() + "/f0001"};
  std::stop_source running;
  const ZipPlan whole = scan_zip_inputs(inputs, std::nullopt, running.get_token());
  EXPECT_EQ(whole.files.size(), 2001u);

  std::stop_source stopped;
  stopped.request_stop();
  const ZipPlan none = scan_zip_inputs(inputs, std::nullopt, stopped.get_token());
  EXPECT_TRUE(none.files.empty());
  EXPECT_TRUE(none.seen.empty());
}

TEST(ZipBuilderTest, CompressionLevelsMapByExactText) {
  struct Case {
    std::string level;
    int method;
    unsigned long level_flags;  // general-purpose bits 1-2
  };
  const std::vector<Case> cases = {{"store", 0, 0}, {"max", 8, 2},   {"balanced", 8, 0},
                                   {"", 8, 0},      {"Store", 8, 0}, {"MAX", 8, 0}};
  for (const auto& c : cases) {
    Build b;
    write(b.p("t.txt"), std::string(5000, 'a'));
    ASSERT_TRUE(b.run({b.p("t.txt")}, c.level)) << c.level;
    auto entries = read_zip(b.archive());
    ASSERT_TRUE(entries && entries->size() == 1u) << c.level;
    EXPECT_EQ((*entries)[0].method, c.method) << c.level;
    EXPECT_EQ((*entries)[0].flag & 0x6, c.level_flags) << c.level;
    EXPECT_EQ((*entries)[0].content, std::string(5000, 'a'));
  }
}

TEST(ZipBuilderTest, LargeFileRecordsFromTheDecimalThreshold) {
  EXPECT_TRUE(zip_entry_options("balanced", 4'000'000'000).large_file);
  EXPECT_FALSE(zip_entry_options("balanced", 3'999'999'999).large_file);
  EXPECT_TRUE(zip_entry_options("store", 5'000'000'000).large_file);
}

TEST(ZipBuilderTest, NamesThatCollideOnceCleanedTakeANumberAndNoFileIsDropped) {
  Build b;
  write(b.p("a/x.txt"), "from a");
  write(b.p("b/x.txt"), "from b");
  const std::vector<std::pair<std::string, std::string>> inside = {
      {"a\\b", "backslash"},
      {"a_b", "underscore"},
      {"c\x01", "control"},
      {"c_", "plain"},
      {"n\xff", "not text 1"},
      {"n\xfe", "not text 2"},
      {"e\\f/inner.txt", "in a folder"},
      {"e_f", "a file"},
      {"Case.txt", "upper"},
  };
  for (const auto& [name, content] : inside) write(b.p("F/" + name), content);
  // The same folder given twice is archived once.
  auto size = b.run({b.p("a/x.txt"), b.p("b/x.txt"), b.p("F"), b.p("F") + "/"});
  ASSERT_TRUE(size);
  auto entries = read_zip(b.archive());
  ASSERT_TRUE(entries);
  std::map<std::string, std::string> files;
  for (const auto& e : *entries)
    if (!e.name.ends_with('/')) files[e.name] = e.content;
  EXPECT_EQ(files.size(), inside.size() + 2);
  EXPECT_EQ(files["x.txt"], "from a");
  EXPECT_EQ(files["x (1).txt"], "from b");
  // Which of a colliding pair the folder lists first is the file system's
  // choice: the pair holds both names and both contents either way.
  auto pair_of = [&](const std::string& first, const std::string& second) {
    std::multiset<std::string> got{files[first], files[second]};
    return got;
  };
  EXPECT_EQ(pair_of("F/a_b", "F/a_b (1)"), (std::multiset<std::string>{"backslash", "underscore"}));
  EXPECT_EQ(pair_of("F/c_", "F/c_ (1)"), (std::multiset<std::string>{"control", "plain"}));
  EXPECT_EQ(pair_of("F/n\uFFFD", "F/n\uFFFD (1)"),
            (std::multiset<std::string>{"not text 1", "not text 2"}));
  EXPECT_EQ(files["F/Case.txt"], "upper");
  // A folder and a file of one cleaned name: one of them is numbered.
  const bool folder_first = files.contains("F/e_f/inner.txt");
  EXPECT_EQ(files[folder_first ? "F/e_f/inner.txt" : "F/e_f (1)/inner.txt"], "in a folder");
  EXPECT_EQ(files[folder_first ? "F/e_f (1)" : "F/e_f"], "a file");
  EXPECT_EQ(b.reports[0].total_files, inside.size() + 2);
}

TEST(ZipBuilderTest, TheArchiveIsNeverReadIntoItself) {
  Build b;
  write(b.dir / "out" / "notes.txt", "notes");
  // The folder being zipped is the one the archive is written into.
  auto size = b.run({(b.dir / "out").string()});
  ASSERT_TRUE(size) << size.error().message();
  auto entries = read_zip(b.archive());
  ASSERT_TRUE(entries);
  EXPECT_EQ(zip_names(*entries), (std::vector<std::string>{"out/", "out/notes.txt"}));
  EXPECT_EQ(fs::file_size(b.archive()), *size);
}

TEST(ZipBuilderTest, EntryNamesCannotLeaveTheArchive) {
  EXPECT_EQ(zip_name_component("a\\..\\b"), "a_.._b");
  EXPECT_EQ(zip_name_component("c\x01\x1f\x7f"
                               "d"),
            "c___d");
  EXPECT_EQ(zip_name_component("e\u0085f"), "e_f");
  EXPECT_EQ(zip_name_component("\xff.txt"), "\uFFFD.txt");
  EXPECT_EQ(zip_name_component("Ảnh"), "Ảnh");

  Build b;
  write(b.p("F/..\\..\\evil.txt"), "x");
  write(b.p("F/tab\there"), "y");
  write(b.p("F/bad\xff"), "z");
  write(b.p("lone\xfe"), "w");  // a file input whose name is not text: its readable form
  ASSERT_TRUE(b.run({b.p("F"), b.p("lone\xfe")}));
  auto names = zip_names(*read_zip(b.archive()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"F/", "F/.._.._evil.txt", "F/bad\uFFFD", "F/tab_here",
                                             "lone\uFFFD"}));
}

TEST(ZipBuilderTest, LinksMissingInputsAndSpecialFilesAreSkipped) {
  Build b;
  write(b.p("real.txt"), "r");
  fs::create_symlink(b.p("real.txt"), b.p("link.txt"));
  write(b.p("F/in.txt"), "i");
  fs::create_directories(b.p("elsewhere/deep"));
  write(b.p("elsewhere/deep/secret"), "s");
  fs::create_symlink(b.p("elsewhere"), b.p("F/dirlink"));
  fs::create_symlink(b.p("real.txt"), b.p("F/filelink"));
  ASSERT_EQ(::mkfifo(b.p("F/pipe").c_str(), 0600), 0);
  ASSERT_TRUE(b.run({b.p("missing"), b.p("link.txt"), b.p("F")}));
  EXPECT_EQ(zip_names(*read_zip(b.archive())), (std::vector<std::string>{"F/", "F/in.txt"}));
}

TEST(ZipBuilderTest, NothingUsableFailsWithoutAnArchive) {
  Build b;
  write(b.p("real.txt"), "r");
  fs::create_symlink(b.p("real.txt"), b.p("link.txt"));
  auto r = b.run({b.p("missing"), b.p("link.txt"), std::string()});
  ASSERT_FALSE(r);
  EXPECT_EQ(ipc(r.error()),
            "Dữ liệu đầu vào không hợp lệ: Không tìm thấy tệp hoặc thư mục hợp lệ để nén.");
  EXPECT_FALSE(fs::exists(b.archive()));
  EXPECT_TRUE(fs::is_directory(b.archive().parent_path()));  // made by the build, left
  EXPECT_TRUE(b.reports.empty());
}

TEST(ZipBuilderTest, AnEmptyFolderAloneAndEmptyFiles) {
  Build b;
  fs::create_directories(b.p("E"));
  ASSERT_TRUE(b.run({b.p("E")}));
  EXPECT_EQ(zip_names(*read_zip(b.archive())), std::vector<std::string>{"E/"});
  ASSERT_EQ(b.reports.size(), 1u);
  EXPECT_EQ(b.reports[0].total_files, 0u);

  Build z;
  write(z.p("zero.bin"), "");
  ASSERT_TRUE(z.run({z.p("zero.bin")}));
  auto entries = read_zip(z.archive());
  ASSERT_TRUE(entries && entries->size() == 1u);
  EXPECT_EQ((*entries)[0].size, 0u);
  ASSERT_EQ(z.reports.size(), 2u);
  EXPECT_EQ(z.reports[1].files_done, 1u);
  EXPECT_EQ(z.reports[1].current_file, "zero.bin");
}

TEST(ZipBuilderTest, AFolderWithoutANameGivesNamesFromBelowIt) {
  // Like the root of a file system: the folder itself has no entry.
  Build b;
  write(b.p("Photos/a.jpg"), "j");
  fs::create_directories(b.p("Photos/sub"));
  ASSERT_TRUE(b.run({b.p("Photos/sub/..")}));
  EXPECT_EQ(zip_names(*read_zip(b.archive())), (std::vector<std::string>{"sub/", "a.jpg"}));
  // A trailing "." names the folder it stands in.
  Build c;
  write(c.p("Photos/a.jpg"), "j");
  ASSERT_TRUE(c.run({c.p("Photos") + "/."}));
  EXPECT_EQ(zip_names(*read_zip(c.archive())),
            (std::vector<std::string>{"Photos/", "Photos/a.jpg"}));
}

TEST(ZipBuilderTest, ProgressWithinAFileEveryInterval) {
  Build b;
  b.clock = std::make_shared<SteppingClock>(std::chrono::milliseconds(130));
  const std::string content = testing::test_content(0, 3 * kZipBlockSize + 10);
  write(b.p("big.bin"), content);
  ASSERT_TRUE(b.run({b.p("big.bin")}, "store"));
  // First, one per block (each read comes 130 ms later), one at the end.
  ASSERT_EQ(b.reports.size(), 6u);
  EXPECT_EQ(b.reports[1].processed_bytes, kZipBlockSize);
  EXPECT_EQ(b.reports[1].files_done, 0u);
  EXPECT_EQ(b.reports[1].current_file, "big.bin");
  EXPECT_EQ(b.reports[4].processed_bytes, content.size());
  EXPECT_EQ(b.reports[5].files_done, 1u);
  EXPECT_EQ((*read_zip(b.archive()))[0].content, content);

  Build quiet;  // time stands still: no report inside the file
  write(quiet.p("big.bin"), content);
  ASSERT_TRUE(quiet.run({quiet.p("big.bin")}));
  EXPECT_EQ(quiet.reports.size(), 2u);
}

TEST(ZipBuilderTest, CancellingStopsAtTheNextBlockAndDeletesTheArchive) {
  Build b;
  b.clock = std::make_shared<SteppingClock>(std::chrono::milliseconds(130));
  write(b.p("big.bin"), testing::test_content(0, 8 * kZipBlockSize));
  b.on_report = [&](const ZipReport& r) {
    if (r.processed_bytes >= 2 * kZipBlockSize) b.stop.request_stop();
  };
  auto r = b.run({b.p("big.bin")});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled));
  EXPECT_EQ(b.reports.back().processed_bytes, 2 * kZipBlockSize);
  EXPECT_FALSE(fs::exists(b.archive()));

  Build early;  // cancelled before it starts: no report, no file
  write(early.p("x"), "x");
  early.stop.request_stop();
  auto e = early.run({early.p("x")});
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is(AppError::Kind::Cancelled));
  EXPECT_TRUE(early.reports.empty());
  EXPECT_FALSE(fs::exists(early.archive()));
}

TEST(ZipBuilderTest, NeverWritesOverAFileAtTheArchivePath) {
  Build b;
  write(b.p("x"), "x");
  write(b.archive(), "precious");
  auto r = b.run({b.p("x")});
  ASSERT_FALSE(r);
  EXPECT_EQ(ipc(r.error()), "Lỗi đọc/ghi tệp: File exists (os error 17)");
  std::ifstream in(b.archive());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
}

TEST(ZipBuilderTest, FilesThatVanishOrAreSwappedMidJobAreSkippedAndNamed) {
  enum class Change { Removed, Link, Fifo };
  for (Change change : {Change::Removed, Change::Link, Change::Fifo}) {
    SCOPED_TRACE(static_cast<int>(change));
    Build b;
    // Each reading of the clock passes the report interval: a report per file.
    b.clock = std::make_shared<SteppingClock>(std::chrono::milliseconds(130));
    write(b.p("a"), "aaa");
    write(b.p("b"), "bbb");
    write(b.p("c"), "ccc");
    // "b" changes after the scan, while "a" is written: it is never read
    // through a link and never waited on.
    b.on_report = [&](const ZipReport& r) {
      if (r.files_done != 1) return;
      fs::remove(b.p("b"));
      if (change == Change::Link) fs::create_symlink(b.p("a"), b.p("b"));
      if (change == Change::Fifo) ::mkfifo(b.p("b").c_str(), 0600);
    };
    auto r = b.run({b.p("a"), b.p("b"), b.p("c")});
    ASSERT_TRUE(r) << r.error().message();
    auto entries = read_zip(b.archive());
    ASSERT_TRUE(entries);
    EXPECT_EQ(zip_names(*entries), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(b.reports.back().skipped_files, std::vector<std::string>{"b"});
    EXPECT_EQ(b.reports.back().files_done, 3u);
  }
}

TEST(ZipBuilderTest, AFolderMountedBelowItselfIsNotEnteredAgain) {
  Build b;
  write(b.p("T/file.txt"), "t");
  fs::create_directories(b.p("T/loop"));
  testing::BindMount mount(b.p("T"), b.p("T/loop"));
  if (!mount.mounted()) GTEST_SKIP() << "no bind mounts here";
  ASSERT_TRUE(b.run({b.p("T")}));
  auto names = zip_names(*read_zip(b.archive()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"T/", "T/file.txt"}));
}

TEST(ZipWriterTest, AnEntryWithoutLargeFileRecordsStopsBelowFourGiB) {
  TempDir dir;
  UniqueFd fd(::open((dir / "w.zip").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  ASSERT_TRUE(fd);
  auto writer = ZipWriter::create(std::move(fd), 4096, /*max_small_entry=*/10);
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->start_file("small", {.deflate = false}));
  ASSERT_TRUE((*writer)->write("0123456789", 10));
  auto over = (*writer)->write("x", 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(ipc(over.error().as_io()), "Lỗi đọc/ghi tệp: File too large (os error 27)");
  ASSERT_TRUE((*writer)->start_file("large", {.deflate = false, .large_file = true}));
  ASSERT_TRUE((*writer)->write("0123456789abc", 13));
  ASSERT_TRUE((*writer)->finish());
  ASSERT_TRUE((*writer)->close_file());
  auto entries = read_zip(dir / "w.zip");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_FALSE((*entries)[0].zip64_extra);
  EXPECT_EQ((*entries)[0].content, "0123456789");
  EXPECT_TRUE((*entries)[1].zip64_extra);
  EXPECT_EQ((*entries)[1].content, "0123456789abc");
}

}  // namespace zip_builder_test
}  // namespace tessavon
