// The commands every door serves, split by the scope a caller needs: each
// with the local paths it names and what it does with them, and what a
// caller on another machine gets of it, all read from the registrations.
#include <algorithm>
#include <string>
#include <vector>

#include "commands/command_catalog.hpp"
#include "commands/engine_methods.hpp"
#include "doc_lists.hpp"

namespace tessavon::doc_lists {

namespace {

// Any value outside the three cases also reads as "target".
std::string_view use_words(PathUse use) {
  switch (use) {
    case PathUse::Source:
      return "source";
    case PathUse::Shown:
      return "source, only shown";
    case PathUse::Target:
      return "target";
  }
  return "target";
}

// Served maps to an empty string, which the table shows as "as to the owner"; any value outside
// the switch does the same.
std::string remote_words(Remote remote) {
  switch (remote) {
    case Remote::Served:
      return "";
    case Remote::Refused:
      return "refused";
    case Remote::PickerRoots:
      return "answered with the upload roots as its places";
  }
  return "";
}

// Arguments without a path use are skipped. For key "src" with fields "a" and "b" used as Source,
// this writes "`src.a, .b` (source)"; an empty result shows as "none".
std::string paths_of(const CommandInfo& command) {
  std::string out;
  for (const ArgumentInfo& arg : command.arguments) {
    if (!arg.path_use) continue;
    if (!out.empty()) out += ", ";
    out += "`" + arg.key;
    for (std::size_t i = 0; i < arg.local_path_fields.size(); ++i)
      out += (i == 0 ? "." : ", .") + arg.local_path_fields[i];
    out += "` (" + std::string(use_words(*arg.path_use)) + ")";
  }
  return out;
}

std::string commands_table(Scope scope) {
  struct Row {
    std::string name;
    std::string paths;
    std::string remote;
  };
  std::vector<Row> rows;
  for (const CommandInfo& command : command_catalog())
    if (command.scope.value_or(Scope::Control) == scope)
      rows.push_back({command.name, paths_of(command), remote_words(command.remote)});
  for (const EngineMethodInfo& own : kEngineMethods) {
    if (own.scope != scope) continue;
    // An engine method names no paths; one not on the socket gets the listener's note instead of
    // the owner's answer.
    rows.push_back({std::string(own.name), "",
                    own.on_socket ? "" : "the listener's own: inside the upload roots only"});
  }
  // Rows are sorted by name, so catalog commands and engine methods interleave and registration
  // order never shows.
  std::ranges::sort(rows, {}, &Row::name);
  std::string out =
      "| command | local paths it names | from another machine (HTTP) |\n|---|---|---|\n";
  for (const Row& row : rows)
    out += "| `" + row.name + "` | " + (row.paths.empty() ? "none" : row.paths) + " | " +
           (row.remote.empty() ? "as to the owner" : row.remote) + " |\n";
  return out;
}

}  // namespace

std::string print_read_commands(const std::filesystem::path&) {
  return commands_table(Scope::Read);
}

// The root is unused: both tables come from registrations compiled in.
std::string print_control_commands(const std::filesystem::path&) {
  return commands_table(Scope::Control);
}

}  // namespace tessavon::doc_lists
