// The command line's reading of argv: which verb, which arguments, and the
// usage errors that end with exit code 2 and the usage line.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/cli/cli_format.hpp"
#include "lib/cli/cli_options.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {
namespace {

// parse_cli expects argv[0] to be the program name, so one is put in front. The pointers borrow
// from `args`, which lives until parse_cli returns.
ParseResult parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tessavon");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parse_cli(static_cast<int>(argv.size()), argv.data());
}

// The listener's options are the engine's own: they reach it whole and in
// order, wherever the global options stand.
TEST(CliOptions, DaemonPassesTheEnginesOwnOptionsOnInOrder) {
  const std::vector<std::string> listener = {
      "--listen",   "0.0.0.0:8080", "--allow-host", "nas.lan",   "--upload-root",
      "/srv/share", "--tls-cert",   "c.pem",        "--tls-key", "k.pem"};
  // Global options given before the verb must not end up in daemon_args, and the listener options
  // that come after must not be taken as global ones.
  for (const bool data_dir_first : {true, false}) {
    std::vector<std::string> args = {"daemon"};
    args.insert(args.end(), listener.begin(), listener.end());
    if (data_dir_first) args.insert(args.begin(), {"--data-dir", "/tmp/x"});
    auto r = parse(args);
    ASSERT_TRUE(r.request) << r.err;
    EXPECT_EQ(r.request->verb, "daemon");
    EXPECT_EQ(r.request->daemon_args, listener);
  }
}

TEST(CliOptions, VerbsAndTheirArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string verb;
    std::string action;
    std::vector<std::string> items;
  };
  // An empty command line, or one with only global options, parses to no verb at all. "settings"
  // and "accounts" with no action default to "get" and "list". Option values such as "--to F1" or
  // "--timeout 2.5" do not count as items.
  const std::vector<Case> cases = {
      {{}, "", "", {}},
      {{"--data-dir", "/tmp/x"}, "", "", {}},
      {{"status"}, "status", "", {}},
      {{"upload", "a b.txt", "c", "--to", "F1"}, "upload", "", {"a b.txt", "c"}},
      {{"download", "https://drive.google.com/file/d/X/view"},
       "download",
       "",
       {"https://drive.google.com/file/d/X/view"}},
      {{"pause", "t1", "t2"}, "pause", "", {"t1", "t2"}},
      {{"wait", "t1", "--timeout", "2.5"}, "wait", "", {"t1"}},
      {{"watch"}, "watch", "", {}},
      {{"ls"}, "ls", "", {}},
      {{"settings"}, "settings", "get", {}},
      {{"settings", "set", "maxConcurrentUploads=3"},
       "settings",
       "set",
       {"maxConcurrentUploads=3"}},
      {{"accounts"}, "accounts", "list", {}},
      {{"accounts", "switch", "a@b.c"}, "accounts", "switch", {"a@b.c"}},
      {{"accounts", "sign-out"}, "accounts", "sign-out", {}},
      {{"stop"}, "stop", "", {}},
  };
  for (const auto& c : cases) {
    auto r = parse(c.args);
    ASSERT_TRUE(r.request) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.request->verb, c.verb) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.request->action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.request->items, c.items) << ::testing::PrintToString(c.args);
  }
}

TEST(CliOptions, GlobalOptionsGoBeforeOrAfterTheVerb) {
  // The global options --data-dir and --json are read the same whether they come before or after
  // the verb, and so is the verb's own --status.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--data-dir", "rel/dir", "--json", "list", "--status", "failed"},
           {"list", "--data-dir", "rel/dir", "--status", "failed", "--json"}}) {
    auto r = parse(args);
    ASSERT_TRUE(r.request) << r.err;
    EXPECT_TRUE(r.request->global.json);
    // A relative --data-dir is made absolute, with its last part kept.
    EXPECT_TRUE(r.request->global.data_dir.is_absolute()) << r.request->global.data_dir;
    EXPECT_EQ(r.request->global.data_dir.filename(), "dir");
    EXPECT_EQ(r.request->status, "failed");
  }
  auto r = parse({"upload", "x", "--to", "F", "--account", "me@example.com", "--no-start",
                  "--drive-api-base", "http://127.0.0.1:1/drive/v3"});
  ASSERT_TRUE(r.request) << r.err;
  EXPECT_EQ(r.request->to, "F");
  EXPECT_EQ(r.request->account, "me@example.com");
  EXPECT_TRUE(r.request->global.no_start);
  // Of all the options given, only --drive-api-base is passed on to a started engine. --to,
  // --account and --no-start stay with the command line.
  const auto passed = engine_arguments(r.request->global);
  EXPECT_EQ(passed, (std::vector<std::string>{"--drive-api-base", "http://127.0.0.1:1/drive/v3"}));
}

// Each task verb needs exactly one of ids or --all. Giving neither, or both, is a usage error, and
// the error for neither shows that verb's own usage line.
TEST(CliOptions, TaskVerbsTakeIdsOrAll) {
  for (const char* verb : {"pause", "resume", "cancel", "retry", "remove"}) {
    auto all = parse({verb, "--all"});
    ASSERT_TRUE(all.request) << verb << all.err;
    EXPECT_TRUE(all.request->all);
    auto none = parse({verb});
    EXPECT_FALSE(none.request) << verb;
    EXPECT_EQ(none.exit_code, kExitUsage) << verb;
    EXPECT_NE(none.err.find("Usage: tessavon " + std::string(verb)), std::string::npos) << none.err;
    auto both = parse({verb, "t1", "--all"});
    EXPECT_EQ(both.exit_code, kExitUsage) << verb;
  }
}

TEST(CliOptions, WrongInputIsAUsageErrorWithTheUsageLine) {
  // These cover unknown verbs and options, a missing or extra argument, a --timeout that is
  // negative or not a number, an unknown or incomplete subcommand, --json together with --ndjson,
  // and --ndjson on status.
  const std::vector<std::vector<std::string>> cases = {
      {"frobnicate"},
      {"--frobnicate"},
      {"list", "--frobnicate"},
      {"upload"},
      {"show"},
      {"show", "a", "b"},
      {"sync", "dir"},
      {"wait", "t1", "--timeout", "-3"},
      {"wait", "t1", "--timeout", "soon"},
      {"accounts", "switch"},
      {"accounts", "dance"},
      {"settings", "set"},
      {"--json", "--ndjson", "list"},
      {"--ndjson", "status"},
  };
  for (const auto& args : cases) {
    auto r = parse(args);
    EXPECT_FALSE(r.request) << ::testing::PrintToString(args);
    EXPECT_EQ(r.exit_code, kExitUsage) << ::testing::PrintToString(args);
    // Every usage error starts with the program name prefix and includes a usage line.
    EXPECT_TRUE(r.err.starts_with("tessavon: ")) << r.err;
    EXPECT_NE(r.err.find("Usage: tessavon"), std::string::npos) << r.err;
  }
}

TEST(CliOptions, HelpOfTheProgramAndOfEachVerb) {
  // Help is not a request: it fills `out` and exits with kExitOk. The top help lists every verb
  // and the exit codes.
  auto top = parse({"--help"});
  EXPECT_FALSE(top.request);
  EXPECT_EQ(top.exit_code, kExitOk);
  for (const char* verb :
       {"status", "upload", "download", "list", "show", "pause", "resume", "cancel", "retry",
        "remove", "wait", "watch", "ls", "sync", "settings", "accounts", "stop", "daemon"})
    EXPECT_NE(top.out.find(verb), std::string::npos) << verb;
  EXPECT_NE(top.out.find(exit_codes_help()), std::string::npos) << top.out;

  auto upload = parse({"upload", "--help"});
  EXPECT_EQ(upload.exit_code, kExitOk);
  EXPECT_NE(upload.out.find("--account"), std::string::npos) << upload.out;
  // Help works for a verb's subcommand too, showing that subcommand's own options.
  auto sign_in = parse({"accounts", "sign-in", "--help"});
  EXPECT_EQ(sign_in.exit_code, kExitOk);
  EXPECT_NE(sign_in.out.find("--no-browser"), std::string::npos) << sign_in.out;
}

// A verb's --help is whole in itself: the options of the whole program are
// there too, the parser's own words are the reader's, and every size and
// speed names the unit the engine counts in.
TEST(CliOptions, AVerbsHelpNamesTheCommonOptionsAndTheUnitsInTheReadersWords) {
  // Verbs marked takes_rest are skipped. For a verb name made of a head and an action, both words
  // are given before --help.
  for (const Verb& verb : verb_table()) {
    if (verb.takes_rest) continue;
    std::vector<std::string> args = {std::string(verb_head(verb.name))};
    if (!verb_action(verb.name).empty()) args.emplace_back(verb_action(verb.name));
    args.push_back("--help");
    const auto help = parse(args);
    ASSERT_EQ(help.exit_code, kExitOk) << verb.name;
    for (const char* common : {"--json", "--ndjson", "--data-dir", "--no-start"})
      EXPECT_NE(help.out.find(common), std::string::npos) << verb.name << " " << common;
    // None of these English labels may show up in help text: they are the parser's default words,
    // not the reader's.
    for (const char* english : {"TEXT", "FLOAT", "OPTIONS", "Options", "Positionals", "REQUIRED",
                                "Excludes", "Print this help", "Subcommands"})
      EXPECT_EQ(help.out.find(english), std::string::npos) << verb.name << " " << english << "\n"
                                                           << help.out;
  }
  const auto top = parse({"--help"});
  EXPECT_NE(top.out.find(std::string(kUnitsHelp)), std::string::npos) << top.out;
  // "speedLimitMbps" is only the setting's key. Its description must give the unit as MB/s, so
  // "Mbps" followed by a comma or a closing parenthesis must not appear anywhere.
  const auto set = parse({"settings", "set", "--help"});
  EXPECT_NE(set.out.find("speedLimitMbps"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("Giới hạn tốc độ (MB/s"), std::string::npos) << set.out;
  EXPECT_EQ(set.out.find("Mbps,"), std::string::npos) << set.out;
  EXPECT_EQ(set.out.find("Mbps)"), std::string::npos) << set.out;
}

}  // namespace
}  // namespace tessavon::cli
