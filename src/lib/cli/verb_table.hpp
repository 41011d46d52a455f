// The command line's verbs, each declared once: its name, its help, its
// arguments and the field of CliRequest each fills, the engine commands it
// calls and the function that runs it. The argv reader, `--help`, the man
// page and the shell completion are all made from this table, so none of
// them can name a verb or an option the others do not know.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/cli/cli_options.hpp"
#include "lib/cli/engine_command.hpp"
#include "lib/cli/engine_link.hpp"
#include "lib/cli/exit_codes.hpp"

namespace tessavon::cli {

class EngineSession;

// One argument of a verb: a positional (NAME in capitals), an option that
// takes a value ("--to") or a flag ("--all"), bound to the request's field.
struct VerbArgument {
  std::string_view name;
  std::string_view help;
  std::variant<std::string CliRequest::*, std::vector<std::string> CliRequest::*,
               bool CliRequest::*, std::optional<double> CliRequest::*>
      field;
  bool required = false;
  // How many values a positional takes: at least `min_count`, at most
  // `max_count` (-1: any number).
  int min_count = 0;
  int max_count = -1;
  // Another argument of the same verb that may not be given with this one.
  std::string_view excludes = {};
  // Where a shell completes this argument's value from.
  enum class Completes { Nothing, Files, Folders } completes = Completes::Nothing;
};

// The engine's commands a verb calls, by what each does for it. Its session
// refuses any other, so this is the one place a verb's commands are named.
struct VerbCommands {
  // One task or pair by its id (pause_transfer).
  std::optional<EngineCommand> single = std::nullopt;
  // Every task at once, for --all (pause_all).
  std::optional<EngineCommand> bulk = std::nullopt;
  // Reads the whole queue (list_transfers).
  std::optional<EngineCommand> listing = std::nullopt;
  // Every other command it calls, in the order it may call them.
  std::vector<EngineCommand> others = {};

  // All of the above.
  std::vector<EngineCommand> all() const;
  bool declares(EngineCommand command) const;
};

// What a verb makes sure of on this computer before it asks the engine.
enum class PathCheck {
  None,
  Existing,  // every PATH exists (upload)
  Folder,    // the LOCAL_DIR is a folder (sync, sync add)
};

using SessionVerb = int (*)(EngineSession&, const CliRequest&);
using OwnVerb = int (*)(const CliRequest&);
// A verb that does its work in the command line's own process with the
// engine's code (`accounts authorize` signs in here, `token` writes the
// data folder's token file). The table only marks it: the program that has
// that code linked runs it (lib/cli/local), the lean `tessavon` hands it to
// that program, so a verb that only talks to the engine never loads it.
struct InProcessVerb {};

struct Verb {
  // "upload", or a sub-verb's whole path: "sync add".
  std::string_view name;
  std::string_view help;
  std::vector<VerbArgument> arguments = {};
  VerbCommands commands = {};
  // Nothing: a group whose sub-verbs run (`token`), or that falls back to
  // `default_action` (`settings` reads them, `accounts` lists them).
  std::variant<std::monostate, SessionVerb, OwnVerb, InProcessVerb> run = {};
  // The exit codes it may end with besides 0, 1 and 2 (every verb's), each
  // in the one meaning exit_codes.hpp gives it.
  std::vector<ExitCode> exits = {};
  std::string_view default_action = {};
  // Whether its session starts a background engine when none runs. A verb
  // that only follows what an engine does (`wait`, `watch`) never does: the
  // engine it would start is not the one that held the tasks.
  StartPolicy start = StartPolicy::IfNoneRuns;
  // What a task verb says it did ("Đã tạm dừng 2 tác vụ.").
  std::string_view done = {};
  PathCheck paths = PathCheck::None;
  // Prints records one per line with --ndjson.
  bool ndjson = false;
  // A rule of use the arguments alone cannot state: the usage error's text
  // (without "tessavon: "), or nullopt.
  std::optional<std::string> (*check)(const CliRequest&) = nullptr;
  // Everything after the verb is passed on whole, in order, to a program of
  // its own (`daemon`: the engine reads its options itself).
  bool takes_rest = false;
  // What its --help says after the arguments (`settings set`: every key).
  std::string (*help_footer)() = nullptr;
};

// Every verb, groups before their sub-verbs, in the order `--help` lists them.
std::span<const Verb> verb_table();

// The verb a request names: `verb` and, for a sub-verb, `action`.
const Verb* find_verb(std::string_view verb, std::string_view action);

// The first word of a verb's name, and the rest ("" for a top verb).
std::string_view verb_head(std::string_view name);
std::string_view verb_action(std::string_view name);

// The man page tessavon(1), in roff, and the bash completion script, both
// made from the table (and the program's options and exit codes).
std::string man_page();
std::string bash_completion();

}  // namespace tessavon::cli
