// The daemon's option table as its command line and daemon.conf read it.

#include "lib/daemon/daemon_options.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/web/web_options.hpp"

namespace tessavon {
namespace {

using Args = std::vector<DaemonArg>;

// The listener reads its own options from what the table lets through: an
// option it takes that the table lacks could be given neither on the command
// line nor in daemon.conf.
TEST(DaemonOptionsTest, EveryOptionOfTheListenerIsInTheTable) {
  const std::string usage(kWebUsage);
  const std::regex option("--([a-z-]+)");
  std::size_t seen = 0;
  for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it) {
    ++seen;
    EXPECT_NE(find_daemon_option((*it)[1].str()), nullptr) << (*it)[0];
  }
  EXPECT_GE(seen, 8u);
}

TEST(DaemonOptionsTest, TheFileHoldsOneOptionALineWithCommentsAndBlankLines) {
  auto read = read_daemon_conf(
      "# the listener\n"
      "\n"
      "listen 127.0.0.1:8080\n"
      "  upload-root   /srv/my files  \n"
      "upload-root /srv/other\r\n"
      "--allow-host tessavon.example\n"
      "   # indented comment\n"
      "head-deadline 30");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (Args{{"listen", "127.0.0.1:8080"},
                         {"upload-root", "/srv/my files"},
                         {"upload-root", "/srv/other"},
                         {"allow-host", "tessavon.example"},
                         {"head-deadline", "30"}}));
  auto empty = read_daemon_conf("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(DaemonOptionsTest, ABadLineIsNamedByItsNumber) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"listen 127.0.0.1:8080\nfrobnicate 1\n", "daemon.conf dòng 2: không có tùy chọn frobnicate"},
      {"# one\n\nlisten\n", "daemon.conf dòng 3: listen cần một giá trị (ADDRESS:PORT)"},
      {"head-deadline 999",
       "daemon.conf dòng 1: head-deadline: cần một số nguyên từ 1 đến 300, "
       "không phải 999"},
      {"\n\nupload-root srv/x",
       "daemon.conf dòng 3: upload-root: cần đường dẫn tuyệt đối (bắt "
       "đầu bằng /), không phải srv/x"},
      {"data-dir /tmp/x", "daemon.conf dòng 1: data-dir không đặt được trong daemon.conf"},
  };
  for (const auto& c : cases) {
    auto read = read_daemon_conf(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
  auto listen = read_daemon_conf("listen nowhere");
  ASSERT_FALSE(listen);
  EXPECT_TRUE(listen.error().starts_with("daemon.conf dòng 1: listen: ")) << listen.error();
}

TEST(DaemonOptionsTest, TheCommandLineReplacesTheFilesLinesOfTheSameName) {
  const Args file = {{"listen", "127.0.0.1:8080"},
                     {"upload-root", "/a"},
                     {"upload-root", "/b"},
                     {"head-deadline", "30"}};
  const Args command_line = {{"upload-root", "/c"}, {"listen", "127.0.0.1:9090"}};
  const Args merged = merge_daemon_args(file, command_line);
  EXPECT_EQ(merged,
            (Args{{"head-deadline", "30"}, {"upload-root", "/c"}, {"listen", "127.0.0.1:9090"}}));
  EXPECT_EQ(daemon_arg(merged, "listen"), "127.0.0.1:9090");
  EXPECT_EQ(daemon_arg(merged, "tls-cert"), std::nullopt);
  EXPECT_EQ(daemon_argv("tessavon daemon", merged),
            (std::vector<std::string>{"tessavon daemon", "--head-deadline", "30", "--upload-root",
                                      "/c", "--listen", "127.0.0.1:9090"}));
}

TEST(DaemonOptionsTest, TheCommandLineKnowsOnlyTheTablesOptions) {
  auto read = read_daemon_argv(std::vector<std::string>{
      "--data-dir", "/d", "--listen", "127.0.0.1:0", "--drive-api-base", "http://x"});
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->help);
  EXPECT_EQ(read->args,
            (Args{{"data-dir", "/d"}, {"listen", "127.0.0.1:0"}, {"drive-api-base", "http://x"}}));
  EXPECT_TRUE(read_daemon_argv(std::vector<std::string>{"--help"})->help);

  for (const auto& wrong : std::vector<std::vector<std::string>>{{"--frobnicate", "1"},
                                                                 {"--listen"},
                                                                 {"--listen", ""},
                                                                 {"listen"},
                                                                 {"--head-deadline", "0"}})
    EXPECT_FALSE(read_daemon_argv(wrong)) << wrong.front();
}

TEST(DaemonOptionsTest, TheUsageListsEveryOptionOfTheTable) {
  const std::string usage = daemon_usage("tessavon daemon");
  for (const DaemonOption& option : daemon_options())
    EXPECT_NE(usage.find("--" + std::string(option.name)), std::string::npos) << option.name;
  EXPECT_NE(usage.find("daemon.conf"), std::string::npos);
}

}  // namespace
}  // namespace tessavon
