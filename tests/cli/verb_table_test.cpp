// The verb table is the command line's one list of verbs: argv is read with
// it, and the man page and the bash completion are written from it. These
// tests hold the three to the table and the table to the engine's commands.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_catalog.hpp"
#include "commands/engine_methods.hpp"
#include "lib/cli/cli_options.hpp"
#include "lib/cli/engine_commands.generated.hpp"
#include "lib/cli/queue_verbs.hpp"
#include "lib/cli/verb_table.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

namespace tessavon::cli {
namespace {

using Completes = VerbArgument::Completes;

ParseResult parse_args(std::vector<std::string> args) {
  args.insert(args.begin(), "tessavon");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parse_cli(static_cast<int>(argv.size()), argv.data());
}

std::vector<std::string> words_of(std::string_view name) {
  std::vector<std::string> words = {std::string(verb_head(name))};
  if (!verb_action(name).empty()) words.emplace_back(verb_action(name));
  return words;
}

TEST(VerbTable, EveryCommandAVerbCallsIsOneTheEngineAnswers) {
  std::set<std::string> known;
  for (const CommandInfo& command : command_catalog()) known.insert(command.name);
  // The engine's own methods, answered by the socket rather than the table.
  for (const EngineMethodInfo& own : kEngineMethods)
    if (own.on_socket) known.insert(std::string(own.name));
  for (const Verb& verb : verb_table())
    for (EngineCommand command : verb.commands.all())
      EXPECT_TRUE(known.contains(std::string(command.name())))
          << verb.name << " calls " << command.name();
}

// A row holds what its verb's function reads from it: the task verbs their
// command for one task, for every task (or the listing to take each from)
// and the words they print; a path check has a path to check.
TEST(VerbTable, EachRowHoldsWhatItsRunReads) {
  const auto task_verb = SessionVerb{run_task_verb};
  for (const Verb& verb : verb_table()) {
    const auto* session = std::get_if<SessionVerb>(&verb.run);
    const bool has_all = std::ranges::any_of(
        verb.arguments, [](const VerbArgument& a) { return a.name == "--all"; });
    if (session && *session == task_verb) {
      EXPECT_TRUE(verb.commands.single) << verb.name;
      EXPECT_FALSE(verb.done.empty()) << verb.name;
      EXPECT_TRUE(has_all) << verb.name;
      EXPECT_TRUE(verb.commands.bulk || verb.commands.listing) << verb.name << " --all";
    } else {
      EXPECT_TRUE(verb.done.empty()) << verb.name << " prints no task verb's words";
    }
    if (verb.paths != PathCheck::None) {
      EXPECT_TRUE(std::ranges::any_of(
          verb.arguments, [](const VerbArgument& a) { return a.completes != Completes::Nothing; }))
          << verb.name << " checks a path it does not take";
    }
    // A verb that only follows what an engine does never starts one.
    if (verb.name == "wait" || verb.name == "watch" || verb.name == "status" ||
        verb.name == "stop") {
      EXPECT_EQ(verb.start, StartPolicy::Never) << verb.name;
    }
    // A verb without a session of its own calls nothing through one.
    if (std::holds_alternative<std::monostate>(verb.run) ||
        std::holds_alternative<InProcessVerb>(verb.run)) {
      EXPECT_TRUE(verb.commands.all().empty()) << verb.name;
    }
  }
}

// The session asks the row before each call: a declared command by any role
// goes through, any other is refused.
TEST(VerbTable, ARowDeclaresItsCommandsInEveryRoleAndNoOther) {
  const Verb& remove = *find_verb("remove", "");
  EXPECT_TRUE(remove.commands.declares(cmd::remove_transfer));
  EXPECT_TRUE(remove.commands.declares(cmd::list_transfers)) << "remove --all reads the queue";
  EXPECT_FALSE(remove.commands.declares(cmd::pause_transfer));
  const Verb& pause = *find_verb("pause", "");
  EXPECT_TRUE(pause.commands.declares(cmd::pause_all));
  EXPECT_FALSE(pause.commands.declares(cmd::list_transfers));
  const Verb& upload = *find_verb("upload", "");
  EXPECT_TRUE(upload.commands.declares(cmd::enqueue_uploads));
  EXPECT_FALSE(upload.commands.declares(cmd::stop_engine));
  for (const Verb& verb : verb_table()) {
    if (verb.name != "stop") {
      EXPECT_FALSE(verb.commands.declares(cmd::stop_engine)) << verb.name;
    }
  }
}

TEST(VerbTable, EveryVerbAndArgumentIsInItsHelpTheManPageAndTheCompletion) {
  const std::string page = man_page();
  const std::string completion = bash_completion();
  auto roff_text = [](std::string_view text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  for (const Verb& verb : verb_table()) {
    ASSERT_FALSE(verb.help.empty()) << verb.name;
    std::vector<std::string> args = words_of(verb.name);
    args.push_back("--help");
    const ParseResult help = parse_args(args);
    if (verb.takes_rest) {
      // Its --help is the program's it hands over to (tessavon daemon --help
      // is the daemon's option table).
      ASSERT_TRUE(help.request) << verb.name << help.err;
      EXPECT_EQ(help.request->daemon_args, std::vector<std::string>{"--help"}) << verb.name;
    } else {
      EXPECT_EQ(help.exit_code, 0) << verb.name << help.err;
      EXPECT_NE(help.out.find(std::string(verb.help)), std::string::npos) << verb.name;
    }
    EXPECT_NE(page.find(".B tessavon " + roff_text(verb.name)), std::string::npos) << verb.name;
    EXPECT_NE(completion.find("\"" + std::string(verb.name) + "\")"), std::string::npos)
        << verb.name;
    for (const VerbArgument& arg : verb.arguments) {
      EXPECT_NE(help.out.find(std::string(arg.name)), std::string::npos)
          << verb.name << " " << arg.name;
      EXPECT_NE(page.find(roff_text(arg.name)), std::string::npos) << verb.name << " " << arg.name;
    }
  }
}

TEST(VerbTable, TheManPageIsRoffWithOnlyTheMacrosItMeansToUse) {
  const std::string page = man_page();
  ASSERT_TRUE(page.starts_with(".TH TESSAVON 1 ")) << page.substr(0, 80);
  const std::set<std::string> macros = {".TH", ".SH", ".TP", ".B", ".br", ".nf", ".fi"};
  std::size_t start = 0;
  while (start < page.size()) {
    const auto end = page.find('\n', start);
    const std::string line = page.substr(start, end - start);
    start = end == std::string::npos ? page.size() : end + 1;
    if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
    EXPECT_TRUE(macros.contains(line.substr(0, line.find(' ')))) << line;
  }
  EXPECT_NE(page.find(".SH MÃ THOÁT"), std::string::npos);
}

// The completion as bash runs it: the script is sourced and asked what may
// follow the words typed so far.
std::vector<std::string> complete(const std::string& script, std::vector<std::string> words) {
  testing::TempDir dir;
  const auto path = dir.path() / "tessavon";
  std::ofstream(path) << script;
  std::string array;
  for (const auto& w : words) array += " '" + w + "'";
  const std::string program = "source '" + path.string() + "'; COMP_WORDS=(" + array +
                              "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                              "; _tessavon; printf '%s\\n' \"${COMPREPLY[@]}\"";
  testing::Subprocess bash({{"/bin/bash", "-c", program}});
  std::vector<std::string> out;
  while (auto line = bash.read_line(std::chrono::seconds(30))) out.push_back(*line);
  EXPECT_EQ(bash.wait(std::chrono::seconds(30)), 0) << bash.stderr_text();
  return out;
}

TEST(VerbTable, TheCompletionOffersWhatMayFollowTheWordsTyped) {
  const std::string script = bash_completion();
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  };
  const std::vector<Case> cases = {
      {{"tessavon", "sy"}, {"sync"}},
      {{"tessavon", "sync", ""}, {"add", "list", "run", "pause", "remove", "--to"}},
      {{"tessavon", "sync", "add", "--k"}, {"--keep-in-sync"}},
      {{"tessavon", "pause", "--a"}, {"--all"}},
      {{"tessavon", "accounts", "s"}, {"switch", "sign-in", "sign-out"}},
      {{"tessavon", "--data-dir", "/tmp/x", "settings", ""}, {"get", "set"}},
      {{"tessavon", "--js"}, {"--json"}},
  };
  for (const auto& c : cases) {
    const auto offered = complete(script, c.words);
    for (const auto& word : c.offered)
      EXPECT_NE(std::find(offered.begin(), offered.end(), word), offered.end())
          << ::testing::PrintToString(c.words) << " should offer " << word << ", offered "
          << ::testing::PrintToString(offered);
  }
  // Words of another verb are not offered.
  const auto after_pause = complete(script, {"tessavon", "pause", "--"});
  EXPECT_EQ(std::find(after_pause.begin(), after_pause.end(), "--keep-in-sync"), after_pause.end());
}

}  // namespace
}  // namespace tessavon::cli
