#include "commands/command_catalog.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "commands/account_commands.hpp"
#include "commands/command_table.hpp"
#include "commands/engine_methods.hpp"
#include "engine/events.hpp"
#include "files/drive_item_commands.hpp"
#include "local/sync_pairs.hpp"
#include "local/zip_progress.hpp"

namespace tessavon {

namespace {

// A name as a TypeScript string literal; names are plain ASCII words, so
// only the quotes need care.
std::string ts_string(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

}  // namespace

std::vector<CommandInfo> command_catalog() {
  // A table of its own, without state: registering runs no body.
  ManagedState<AppState> no_state;
  Dispatcher table(1, 1);
  register_commands(table, no_state);
  return table.catalog();
}

Scope required_scope(const Dispatcher& table, std::string_view name) {
  if (auto own = find_engine_method(name)) return own->scope;
  auto info = table.info(name);
  return info && info->scope ? *info->scope : Scope::Control;
}

std::vector<std::string> read_scope_commands() {
  std::vector<std::string> names;
  for (const CommandInfo& command : command_catalog())
    if (command.scope == Scope::Read) names.push_back(command.name);
  for (const EngineMethodInfo& own : kEngineMethods)
    if (own.scope == Scope::Read) names.emplace_back(own.name);
  std::ranges::sort(names);
  return names;
}

std::string method_list_json(bool on_socket) {
  struct Listed {
    std::string name;
    Scope scope;
    nlohmann::ordered_json arguments;
  };
  std::vector<Listed> methods;
  for (const CommandInfo& command : command_catalog()) {
    auto arguments = nlohmann::ordered_json::array();
    for (const ArgumentInfo& arg : command.arguments)
      arguments.push_back({{"name", arg.key}, {"optional", arg.optional}});
    methods.push_back({command.name, command.scope.value_or(Scope::Control), arguments});
  }
  for (const EngineMethodInfo& own : kEngineMethods) {
    if (on_socket && !own.on_socket) continue;
    auto arguments = nlohmann::ordered_json::array();
    if (!own.argument.empty())
      arguments.push_back({{"name", std::string(own.argument)}, {"optional", true}});
    methods.push_back({std::string(own.name), own.scope, arguments});
  }
  std::ranges::sort(methods, {}, &Listed::name);
  auto out = nlohmann::ordered_json::array();
  for (Listed& m : methods)
    out.push_back({{"name", m.name},
                   {"scope", m.scope == Scope::Read ? "read" : "control"},
                   {"arguments", std::move(m.arguments)}});
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string command_names_typescript() {
  const std::vector<CommandInfo> commands = command_catalog();
  std::string out =
      "// The back end's command and event names, written from its command table by\n"
      "// tessavon-command-names; do not edit. After a change to the table:\n"
      "//   build/tessavon-command-names --write ui/src/ipc/backendNames.generated.ts\n"
      "// The test command fails while this file and the table disagree.\n"
      "\n"
      "/** The arguments each command reads from its call, by key. */\n"
      "export interface CommandArguments {\n";
  for (const CommandInfo& command : commands) {
    out += "  " + command.name + ": ";
    if (command.arguments.empty()) {
      out += "Record<string, never>;\n";
      continue;
    }
    out += "{\n";
    for (const ArgumentInfo& arg : command.arguments)
      out += "    " + arg.key + (arg.optional ? "?" : "") + ": unknown;\n";
    out += "  };\n";
  }
  out +=
      "}\n"
      "\n"
      "export type CommandName = keyof CommandArguments;\n"
      "\n"
      "/** A call of one command of the table, with the arguments it reads. */\n"
      "export interface TableInvoke {\n";
  for (const CommandInfo& command : commands) {
    const bool all_optional = std::ranges::all_of(
        command.arguments, [](const ArgumentInfo& arg) { return arg.optional; });
    const std::string name = "name: " + ts_string(command.name);
    const std::string args = std::string(all_optional ? "args?" : "args") + ": CommandArguments[" +
                             ts_string(command.name) + "]";
    const std::string line = "  <T>(" + name + ", " + args + "): Promise<T>;";
    // As the formatter lays it out: on one line when it fits in 100 columns.
    if (line.size() <= 100)
      out += line + "\n";
    else
      out += "  <T>(\n    " + name + ",\n    " + args + ",\n  ): Promise<T>;\n";
  }
  out +=
      "}\n"
      "\n"
      "/** The events the back end sends to the page. */\n"
      "export const EVENT_NAMES = [\n";
  for (std::string_view name : event_names()) out += "  " + ts_string(name) + ",\n";
  out +=
      "] as const;\n"
      "\n"
      "export type EventName = (typeof EVENT_NAMES)[number];\n"
      "\n"
      "/** What a read-only access token may call; everything else needs control. */\n"
      "export const READ_SCOPE_COMMANDS = [\n";
  for (const std::string& name : read_scope_commands()) out += "  " + ts_string(name) + ",\n";
  out += "] as const;\n";
  return out;
}

std::string command_names_cpp() {
  struct Named {
    std::string name;
    std::vector<std::string> keys;
  };
  std::vector<Named> all;
  for (const CommandInfo& command : command_catalog()) {
    Named named{command.name, {}};
    for (const ArgumentInfo& arg : command.arguments) named.keys.push_back(arg.key);
    all.push_back(std::move(named));
  }
  for (const EngineMethodInfo& method : kEngineMethods) {
    if (!method.on_socket) continue;
    Named named{std::string(method.name), {}};
    if (!method.argument.empty()) named.keys.emplace_back(method.argument);
    all.push_back(std::move(named));
  }
  std::ranges::sort(all, {}, &Named::name);
  std::string out =
      "// The engine's commands as the command line calls them, written from its\n"
      "// command table by tessavon-command-names; do not edit. After a change to\n"
      "// the table:\n"
      "//   build/tessavon-command-names --write "
      "src/lib/cli/engine_commands.generated.hpp\n"
      "// The test cli.EngineCommandNamesMatchTheTable fails while they disagree.\n"
      "#pragma once\n"
      "\n"
      "#include <string_view>\n"
      "\n"
      "#include \"lib/cli/engine_command.hpp\"\n"
      "\n"
      "namespace tessavon::cli::cmd {\n"
      "\n"
      "// clang-format off\n"
      "// Each command, with the keys of the arguments it reads as its members.\n";
  for (const Named& named : all) {
    const std::string type = named.name + "_command";
    if (named.keys.empty()) {
      out += "struct " + type + " : EngineCommand {};\n";
    } else {
      out += "struct " + type + " : EngineCommand {\n";
      for (const std::string& key : named.keys)
        out += "  static constexpr std::string_view " + key + " = \"" + key + "\";\n";
      out += "};\n";
    }
    out += "inline constexpr " + type + " " + named.name + "{EngineCommand(\"" + named.name +
           "\")};\n";
  }
  out += "// clang-format on\n\n}  // namespace tessavon::cli::cmd\n";
  return out;
}

}  // namespace tessavon
