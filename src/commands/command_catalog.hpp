// The program's commands and events as lists: what a front end enumerates
// (a command line's verbs, a socket's methods) and what the interface's
// generated names file (ui/src/ipc/backendNames.generated.ts) is written
// from, so the names live once, here and in the table.
#pragma once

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

// Every command of the table with its lane and the arguments it reads, in
// name order.
std::vector<CommandInfo> command_catalog();

// The commands a read-only caller of the engine's HTTP listener may call:
// the lists, the status, the get_* readers and the event stream. Every
// command not named here changes something and needs the control scope.
std::span<const std::string_view> read_scope_commands();
bool is_read_scope_command(std::string_view name);

// Every event the page may receive, in name order.
std::span<const std::string_view> event_names();

// The interface's module of these names: a TypeScript file that the test
// command compares with the one in ui/src.
std::string command_names_typescript();

}  // namespace tessavon
