#include "platform/opener.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "dbus_fixture.hpp"
#include "support/eventually.hpp"

namespace tessavon {
namespace {

using testing::FakeDbusService;
using testing::PrivateBus;
using testing::TempDir;

// A launcher that appends its argument count and arguments, one record per
// line, to "calls" beside itself.
class RecordingLauncher {
 public:
  RecordingLauncher() {
    std::ofstream(script()) << "#!/bin/sh\n"
                               "out=\"$(dirname \"$0\")/calls\"\n"
                               "line=\"$#\"\n"
                               "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                               "printf '%s\\n' \"$line\" >> \"$out\"\n";
    ::chmod(script().c_str(), 0700);
  }
  std::string script() const { return (dir_ / "launcher").string(); }

  // Waits until `count` launches were recorded (the launcher runs detached).
  std::vector<std::string> wait_for_calls(std::size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
      lines.clear();
      std::ifstream in(dir_ / "calls");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

 private:
  TempDir dir_;
};

TEST(OpenerTest, OnlyWebUrlsAreOpenable) {
  struct Case {
    std::string_view url;
    bool ok;
  };
  const Case cases[] = {
      {"https://accounts.google.com/o/oauth2/v2/auth?client_id=x&state=y", true},
      {"http://127.0.0.1:8080/callback", true},
      {"HTTPS://example.com", true},
      {"https://example.com/a?b=$(touch%20x);c|d", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"https://", false},
      {"https:///path", false},
      {"example.com", false},
      {"-https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"https://example.com/\t", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_web_url(c.url), c.ok) << c.url;
}

TEST(OpenerTest, OpenUrlPassesTheUrlAsOneArgumentWithoutAShell) {
  RecordingLauncher launcher;
  DesktopOpener opener({.use_default_handler = false, .launcher = launcher.script()});

  for (std::string_view bad : {"file:///etc/passwd", "javascript:x", "https://a.b/ c"}) {
    auto r = opener.open_url(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().is(AppError::Kind::InvalidInput));
    EXPECT_EQ(r.error().text(), "Chỉ mở được địa chỉ http hoặc https.");
  }
  const std::string url = "https://accounts.example.com/auth?a=1&b=$(id);c`id`|d";
  ASSERT_TRUE(opener.open_url(url));
  // One launch only: the refused ones started nothing.
  EXPECT_EQ(launcher.wait_for_calls(1), std::vector<std::string>{"1|" + url});
}

TEST(OpenerTest, NoHandlerIsAnIoErrorWithTheCause) {
  DesktopOpener opener({.use_default_handler = false, .launcher = "/nonexistent/launcher"});
  auto r = opener.open_url("https://example.com/");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Io));
  ASSERT_NE(r.error().library_error(), nullptr);
  EXPECT_EQ(r.error().library_error()->causes.size(), 1u);

  DesktopOpener none({.use_default_handler = false, .launcher = ""});
  EXPECT_FALSE(none.open_url("https://example.com/"));
}

// A launcher that finds no application exits with a failure: the call says
// so instead of passing for an opened address. One that is still running
// when the watch ends has started something and is not waited for.
TEST(OpenerTest, TheLaunchersExitDecides) {
  TempDir dir;
  const auto write_launcher = [&](const std::string& name, const std::string& body) {
    const std::string path = (dir.path() / name).string();
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
  };
  const std::string failing = write_launcher("failing", "exit 3");
  const std::string fine = write_launcher("fine", "exit 0");
  // Stays until the test writes into its pipe.
  const std::string fifo = (dir.path() / "hold").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string staying = write_launcher("staying", "read x < '" + fifo + "'");

  PrivateBus bus;  // no FileManager1 on it
  DesktopOpener fails(
      {.use_default_handler = false, .launcher = failing, .session_bus_address = bus.address()});
  auto r = fails.reveal(dir.path());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Io));
  ASSERT_NE(r.error().library_error(), nullptr);
  EXPECT_EQ(r.error().library_error()->causes.back(), failing + " exited with status 3");

  DesktopOpener opens({.use_default_handler = false, .launcher = fine});
  EXPECT_TRUE(opens.open_url("https://example.com/"));

  DesktopOpener stays({.use_default_handler = false,
                       .launcher = staying,
                       .launcher_watch = std::chrono::milliseconds(50)});
  EXPECT_TRUE(stays.open_url("https://example.com/"));
  std::ofstream(fifo) << "go\n";
}

// Showing a folder follows the launcher to its end: one that gives up only
// after trying its handlers for a while is reported, where the sign-in's
// browser is taken as started once its short watch is over.
TEST(OpenerTest, ShowingAFolderWaitsForALauncherThatFailsLate) {
  TempDir dir;
  const std::string fifo = (dir.path() / "hold").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string started = (dir.path() / "started").string();
  const std::string late = (dir.path() / "late").string();
  // Says it started, then fails once the test lets it go on.
  std::ofstream(late) << "#!/bin/sh\ntouch '" << started << "'\nread x < '" << fifo
                      << "'\nexit 4\n";
  ::chmod(late.c_str(), 0700);

  PrivateBus bus;  // no FileManager1 on it
  DesktopOpener opener({.use_default_handler = false,
                        .launcher = late,
                        .session_bus_address = bus.address(),
                        .launcher_watch = std::chrono::milliseconds(1)});
  // The sign-in's browser: a launcher still running after the short watch
  // counts as started.
  EXPECT_TRUE(opener.open_url("https://example.com/"));
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(started); }));
  std::ofstream(fifo) << "go\n";
  std::filesystem::remove(started);

  // The folder: the call is still waiting when the launcher starts, and its
  // late failure is the answer.
  auto revealed = std::async(std::launch::async, [&] { return opener.reveal(dir.path()); });
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(started); }));
  std::ofstream(fifo) << "go\n";
  const auto r = revealed.get();
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().library_error(), nullptr);
  EXPECT_EQ(r.error().library_error()->causes.back(), late + " exited with status 4");
}

constexpr const char* kFileManagerXml = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

TEST(OpenerTest, RevealAsksTheFileManagerToShowTheItem) {
  PrivateBus bus;
  FakeDbusService file_manager(bus.address(), "org.freedesktop.FileManager1",
                               "/org/freedesktop/FileManager1", kFileManagerXml,
                               [](const std::string&, GVariant*, GDBusMethodInvocation* inv) {
                                 g_dbus_method_invocation_return_value(inv, nullptr);
                               });
  ASSERT_TRUE(file_manager.ok());
  RecordingLauncher launcher;
  TempDir dir;
  const auto file = dir / "Báo cáo 1.pdf";
  std::ofstream(file) << "x";

  DesktopOpener opener({.use_default_handler = false,
                        .launcher = launcher.script(),
                        .session_bus_address = bus.address()});
  ASSERT_TRUE(opener.reveal(file));
  ASSERT_EQ(file_manager.methods(), std::vector<std::string>{"ShowItems"});
  EXPECT_EQ(file_manager.arguments(0),
            "(['file://" + dir.path().string() + "/B%C3%A1o%20c%C3%A1o%201.pdf'], '')");
}

TEST(OpenerTest, RevealWithoutAFileManagerOpensTheFolder) {
  PrivateBus bus;  // no FileManager1 on it
  RecordingLauncher launcher;
  TempDir dir;
  std::filesystem::create_directory(dir / "sub dir");
  std::ofstream(dir / "sub dir" / "a.txt") << "x";

  DesktopOpener opener({.use_default_handler = false,
                        .launcher = launcher.script(),
                        .session_bus_address = bus.address()});
  ASSERT_TRUE(opener.reveal(dir / "sub dir" / "a.txt"));
  EXPECT_EQ(launcher.wait_for_calls(1),
            std::vector<std::string>{"1|file://" + dir.path().string() + "/sub%20dir"});
}

// With no file manager service and no application for folders, the folder
// is not handed to the launcher (which would try every browser it knows for
// seconds): the answer says so at once, naming the folder.
TEST(OpenerTest, RevealWithNoApplicationForFoldersSaysSoWithoutTheLauncher) {
  PrivateBus bus;  // no FileManager1 on it
  RecordingLauncher launcher;
  TempDir dir;
  std::ofstream(dir / "a.txt") << "x";
  DesktopOpener opener({.use_default_handler = true,
                        .launcher = launcher.script(),
                        .session_bus_address = bus.address(),
                        .folder_application_known = [] { return false; }});
  auto r = opener.reveal(dir / "a.txt");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().library_error(), nullptr);
  EXPECT_EQ(r.error().library_error()->message, kNoFileManagerText);
  EXPECT_NE(r.error().library_error()->causes.back().find(dir.path().string()), std::string::npos);
  // Nothing was started: the launcher's record is still empty.
  std::ofstream(launcher.script(), std::ios::app) << "";
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(launcher.script()).parent_path() / "calls"));
}

TEST(OpenerTest, RevealOfAMissingPathFails) {
  TempDir dir;
  DesktopOpener opener({.use_default_handler = false, .launcher = ""});
  auto r = opener.reveal(dir / "gone.txt");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Io));
}

TEST(OpenerTest, RecordingOpenerRecordsAndFailsOnRequest) {
  RecordingOpener opener;
  EXPECT_TRUE(opener.open_url("https://a.example/"));
  opener.fail_with("no browser");
  auto r = opener.reveal("/tmp/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().library_error()->message, "no browser");
  EXPECT_EQ(opener.urls(), std::vector<std::string>{"https://a.example/"});
  EXPECT_EQ(opener.revealed(), std::vector<std::filesystem::path>{"/tmp/x"});
}

}  // namespace
}  // namespace tessavon
