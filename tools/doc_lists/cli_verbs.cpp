// The command line's verbs and exit codes, printed from its verb table and
// its table of exit codes: each verb with its arguments, the engine's
// commands it calls by role, whether it starts an engine, and the exit codes
// it may end with.
#include <optional>
#include <string>
#include <variant>

#include "doc_lists.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::doc_lists {

namespace {

using cli::Verb;
using cli::VerbArgument;

std::string synopsis(const Verb& verb) {
  std::string out = "`" + std::string(verb.name);
  for (const VerbArgument& arg : verb.arguments) {
    std::string word(arg.name);
    const bool positional = !arg.name.starts_with("-");
    const bool flag = std::holds_alternative<bool cli::CliRequest::*>(arg.field);
    if (positional && arg.max_count != 1) word += "…";
    if (!positional && !flag) word += " VALUE";
    out += " " + (arg.required ? word : "[" + word + "]");
  }
  return out + "`";
}

std::string commands(const Verb& verb) {
  std::string out;
  auto add = [&](std::string_view role, std::optional<cli::EngineCommand> command) {
    if (!command) return;
    if (!out.empty()) out += "; ";
    out += std::string(role) + " `" + std::string(command->name()) + "`";
  };
  add("one:", verb.commands.single);
  add("all:", verb.commands.bulk);
  add("queue:", verb.commands.listing);
  std::string others;
  for (cli::EngineCommand command : verb.commands.others)
    others += (others.empty() ? "`" : ", `") + std::string(command.name()) + "`";
  if (!others.empty()) out += (out.empty() ? "" : "; ") + others;
  if (std::holds_alternative<cli::InProcessVerb>(verb.run)) return "in this process";
  return out.empty() ? "—" : out;
}

std::string exits(const Verb& verb) {
  std::string out = "0, 1, 2";
  for (cli::ExitCode code : verb.exits) out += ", " + std::to_string(static_cast<int>(code));
  return out;
}

}  // namespace

std::string print_cli_verbs(const std::filesystem::path&) {
  std::string out =
      "| verb | engine commands | starts an engine | exit codes |\n|---|---|---|---|\n";
  for (const Verb& verb : cli::verb_table()) {
    // A group that only names its sub-verbs, and the engine itself, are
    // described in the prose.
    if (std::holds_alternative<std::monostate>(verb.run)) continue;
    const bool connects = std::holds_alternative<cli::SessionVerb>(verb.run) ||
                          std::holds_alternative<cli::OwnVerb>(verb.run);
    const std::string starts = !connects                                    ? "—"
                               : verb.start == cli::StartPolicy::IfNoneRuns ? "yes"
                                                                            : "no";
    out += "| " + synopsis(verb) + " | " + commands(verb) + " | " + starts + " | " + exits(verb) +
           " |\n";
  }
  return out;
}

std::string print_cli_exit_codes(const std::filesystem::path&) {
  std::string out = "| code | meaning |\n|---|---|\n";
  for (const cli::ExitCodeRow& row : cli::exit_code_table())
    out += "| " + std::to_string(static_cast<int>(row.code)) + " | " + std::string(row.meaning) +
           " |\n";
  return out + "| 128+N | " + std::string(cli::kSignalExitMeaning) + " |\n";
}

}  // namespace tessavon::doc_lists
