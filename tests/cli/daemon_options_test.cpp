// The daemon's option table as its command line and daemon.conf read it.

#include "lib/daemon/daemon_options.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/command_line.hpp"
#include "lib/web/web_options.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using Args = std::vector<DaemonArg>;

// The daemon reads its command line as daemon_main does: the table's
// reader, then the listener's options taken out, `--paused` taken, and the
// engine's options read from the rest. Every option of the table, given a
// value, must be taken by one of them and land where it is meant: an option
// in the table that no reader takes would stop every start that names it.
TEST(DaemonOptionsTest, EveryOptionOfTheTableIsTakenByTheDaemonsReaders) {
  // The certificate and key must exist as files because the listener reads their contents: the
  // checks below expect tls_cert to be "certificate" and tls_key to be "key", the file text rather
  // than the path.
  testing::TempDir dir;
  const auto cert = dir / "cert.pem";
  const auto key = dir / "key.pem";
  std::ofstream(cert) << "certificate";
  std::ofstream(key) << "key";
  // There is one sample value per option that takes a value. If a valued option is added to the
  // table without an entry here, the loop below stops with a message naming it.
  const std::map<std::string_view, std::string> sample = {
      {"data-dir", "/srv/data"},
      {"listen", "127.0.0.1:8080"},
      {"allow-host", "tessavon.example"},
      {"upload-root", "/srv/files"},
      {"tls-cert", cert.string()},
      {"tls-key", key.string()},
      {"head-deadline", "30"},
      {"connections-per-source", "8"},
      {"trusted-proxy", "10.0.0.0/8"},
      {"base-path", "/tv"},
      {"drive-api-base", "http://127.0.0.1:9/drive"},
      {"upload-base", "http://127.0.0.1:9/upload"},
      {"oauth-token-url", "http://127.0.0.1:9/token"},
      {"oauth-auth-url", "http://127.0.0.1:9/auth"},
  };
  std::vector<std::string> words;
  for (const DaemonOption& option : daemon_options()) {
    words.push_back("--" + std::string(option.name));
    // An option whose value field is empty is a flag, such as paused, so only its name word is
    // pushed.
    if (option.value.empty()) continue;
    ASSERT_TRUE(sample.contains(option.name)) << "give --" << option.name << " a sample value";
    words.push_back(sample.at(option.name));
  }
  // The words become name/value pairs. daemon_argv then rebuilds an argv with the program name
  // first, which the listener's splitter takes.
  auto given = read_daemon_argv(words);
  ASSERT_TRUE(given) << given.error();
  auto split = split_web_options(daemon_argv("tessavon daemon", given->args));
  ASSERT_TRUE(split) << split.error().message();
  // std::erase returns how many elements it removed, so exactly one "--paused" must be left after
  // the listener's options are taken out. The engine's parser then sees the rest without it.
  EXPECT_EQ(std::erase(split->rest, std::string("--paused")), 1u);
  std::vector<char*> rest;
  // parse_command_line takes a C-style argv: pointers into the strings of split->rest, which must
  // stay alive for the call, ended by a null pointer.
  for (auto& word : split->rest) rest.push_back(word.data());
  rest.push_back(nullptr);
  // argc counts the program name and the words but not the trailing null pointer.
  auto parsed = parse_command_line(static_cast<int>(split->rest.size()), rest.data());
  ASSERT_TRUE(parsed) << parsed.error();
  // The first assertion rejects a parse error. The second requires that the result also holds
  // options.
  ASSERT_TRUE(*parsed);
  const SetupOptions& setup = **parsed;
  EXPECT_EQ(setup.data_dir, std::filesystem::path("/srv/data"));
  EXPECT_EQ(setup.drive_api_base, sample.at("drive-api-base"));
  EXPECT_EQ(setup.upload_base, sample.at("upload-base"));
  EXPECT_EQ(setup.oauth_token_url, sample.at("oauth-token-url"));
  EXPECT_EQ(setup.oauth_auth_url, sample.at("oauth-auth-url"));
  ASSERT_TRUE(split->web);
  const WebListenerOptions& web = *split->web;
  EXPECT_EQ(web.allowed_hosts, std::vector<std::string>{"tessavon.example"});
  EXPECT_EQ(web.upload_roots, std::vector<std::filesystem::path>{"/srv/files"});
  EXPECT_EQ(web.tls_cert, "certificate");
  EXPECT_EQ(web.tls_key, "key");
  EXPECT_EQ(web.head_deadline, std::chrono::seconds(30));
  EXPECT_EQ(web.max_connections_per_source, 8u);
  EXPECT_EQ(web.trusted_proxies.size(), 1u);
  EXPECT_EQ(web.base_path, "/tv");
}

// What a person configures may live in the file; the data folder and the
// addresses the tokens are sent to are the command line's alone, and a file
// naming one is refused with its line (a download that planted one must not
// redirect the next start's refresh token).
TEST(DaemonOptionsTest, TheFileHoldsOnlyWhatAPersonConfigures) {
  // Names whose in_file flag is false are gathered in table order, so the expected list also fixes
  // the order of these five in the table.
  std::vector<std::string_view> command_line_only;
  for (const DaemonOption& option : daemon_options())
    if (!option.in_file) command_line_only.push_back(option.name);
  EXPECT_EQ(command_line_only,
            (std::vector<std::string_view>{"data-dir", "drive-api-base", "upload-base",
                                           "oauth-token-url", "oauth-auth-url"}));
  for (std::string_view name : command_line_only) {
    SCOPED_TRACE(name);
    const std::string line = fmt::format("--{} http://127.0.0.1:9/x", name);
    auto read = read_daemon_conf("listen 127.0.0.1:8080\n# hers\n" + line.substr(2) + "\n");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
              fmt::format("daemon.conf dòng 3: {} không đặt được trong daemon.conf", name));
    // The command line's spelling is refused the same way.
    auto dashed = read_daemon_conf(line);
    ASSERT_FALSE(dashed);
    EXPECT_TRUE(dashed.error().starts_with("daemon.conf dòng 1: ")) << dashed.error();
    // And the command line still takes it.
    auto given = read_daemon_argv(std::vector<std::string>{"--" + std::string(name), "/x"});
    EXPECT_TRUE(given) << given.error();
  }
  // Every other option that takes a value here, and the flag paused, may appear in the file.
  auto listed = read_daemon_conf(
      "listen 127.0.0.1:8080\nupload-root /srv/x\ntrusted-proxy 10.0.0.1\nbase-path /tv\n"
      "tls-cert /etc/c.pem\ntls-key /etc/k.pem\npaused\n");
  EXPECT_TRUE(listed) << listed.error();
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
  // Blanks around a line, runs of spaces between name and value and a trailing \r are dropped,
  // while spaces inside a value are kept. A leading "--" is accepted, the last line needs no
  // newline, and a repeated option gives one pair per line in file order.
  EXPECT_EQ(*read, (Args{{"listen", "127.0.0.1:8080"},
                         {"upload-root", "/srv/my files"},
                         {"upload-root", "/srv/other"},
                         {"allow-host", "tessavon.example"},
                         {"head-deadline", "30"}}));
  // An empty text is no error and gives no pairs.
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
  // Only the prefix is checked, since the address reader's own message follows it.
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
  // When the command line names an option, every file line of that name is dropped: both
  // upload-root lines go and /c replaces them. The file's surviving lines come first in their
  // order, then the command line's pairs in theirs.
  const Args merged = merge_daemon_args(file, command_line);
  EXPECT_EQ(merged,
            (Args{{"head-deadline", "30"}, {"upload-root", "/c"}, {"listen", "127.0.0.1:9090"}}));
  // daemon_arg gives the value of the named option, or nullopt when no pair has that name.
  EXPECT_EQ(daemon_arg(merged, "listen"), "127.0.0.1:9090");
  EXPECT_EQ(daemon_arg(merged, "tls-cert"), std::nullopt);
  // The program name comes first, then "--name value" for each pair in order.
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

  // Each of these is refused: an unknown option, a missing value, an empty value, a name without
  // dashes, and a head-deadline below 1.
  for (const auto& wrong : std::vector<std::vector<std::string>>{{"--frobnicate", "1"},
                                                                 {"--listen"},
                                                                 {"--listen", ""},
                                                                 {"listen"},
                                                                 {"--head-deadline", "0"}})
    EXPECT_FALSE(read_daemon_argv(wrong)) << wrong.front();
}

TEST(DaemonOptionsTest, TheUsageListsEveryOptionOfTheTable) {
  // The usage must name every option of the table and the file daemon.conf. The five
  // command-line-only options must appear in table order, followed on the next line by the note
  // that marks them as taken only on the command line.
  const std::string usage = daemon_usage("tessavon daemon");
  for (const DaemonOption& option : daemon_options())
    EXPECT_NE(usage.find("--" + std::string(option.name)), std::string::npos) << option.name;
  EXPECT_NE(usage.find("daemon.conf"), std::string::npos);
  EXPECT_NE(usage.find("--data-dir, --drive-api-base, --upload-base, --oauth-token-url, "
                       "--oauth-auth-url\n(chỉ nhận trên dòng lệnh)"),
            std::string::npos)
      << usage;
}

}  // namespace
}  // namespace tessavon
