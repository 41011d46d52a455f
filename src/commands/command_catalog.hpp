// The program's commands and events as lists: what a front end enumerates
// (a command line's verbs, a socket's methods) and what the interface's
// generated names file (ui/src/ipc/backendNames.generated.ts) is written
// from, so the names live once, here and in the table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"

namespace tessavon {

// The events the window sends about files dragged over it from outside:
// enter and drop carry {"paths": [...], "position": {"x", "y"}}, over
// {"position"}, leave null. Only file:// items count, as local paths.
inline constexpr std::string_view kDragEnterEvent = "window:drag-enter";
inline constexpr std::string_view kDragOverEvent = "window:drag-over";
inline constexpr std::string_view kDragDropEvent = "window:drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "window:drag-leave";

// Every command of the table with what its registration declares (lane,
// scope, arguments), in name order.
std::vector<CommandInfo> command_catalog();

// The scope a caller needs for `name` where a door tells callers apart
// (the HTTP listener's tokens): an engine method's own (commands/
// engine_methods.hpp), else what the command's registration in `table`
// declares. A name declared with no scope, or not at all, needs Control.
Scope required_scope(const Dispatcher& table, std::string_view name);

// What a read-only caller may call: the table's commands declared Read and
// the engine's own methods declared Read, in name order.
std::vector<std::string> read_scope_commands();

// What a door answers to list_methods: every command of the table and every
// engine method the door serves (`on_socket`: the socket's, else the HTTP
// listener's), in name order, as
//   [{"name": "...", "scope": "read"|"control", "arguments":
//     [{"name": "...", "optional": bool}, ...]}, ...]
std::string method_list_json(bool on_socket);

// Every event the page may receive, in name order.
std::span<const std::string_view> event_names();

// The interface's module of these names: a TypeScript file that the test
// command compares with the one in ui/src.
std::string command_names_typescript();

// The command line's header of the same names (lib/cli/engine_commands.
// generated.hpp): a constant per command and per engine method the socket
// answers, each holding its argument keys, which the test suite compares
// with the one in src.
std::string command_names_cpp();

}  // namespace tessavon
