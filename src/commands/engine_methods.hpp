// The engine's own methods: the calls a door answers itself instead of
// handing them to the command table (what the wire is doing, the events,
// stopping, the browser's folder picker). Each is declared here once, with
// the scope a caller needs for it, and the socket, the HTTP listener and the
// command catalogue read their names and scopes from this table; how each
// answers is described at the top of lib/socket/rpc_wire.hpp.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace tessavon {

// What a window attached to an engine in another process tells its page
// about that link: lost, back again, or given up for an engine of its own
// (payload {"state":"lost"|"reconnected"|"hosting"|"failed", ...}).
inline constexpr std::string_view kEngineLinkEvent = "engine:link";

enum class EngineMethod {
  EngineInfo,
  ListMethods,
  Subscribe,
  Unsubscribe,
  StopEngine,
  ListServerFolder
};

struct EngineMethodInfo {
  EngineMethod method;
  std::string_view name;
  Scope scope;
  // Whether the socket answers it. The folder picker is the HTTP listener's
  // alone: the socket's callers are the owner's own programs, which have
  // the desktop's file dialog.
  bool on_socket = true;
  // The one argument it reads, always optional (empty: none).
  std::string_view argument = {};
};

inline constexpr auto kEngineMethods = std::to_array<EngineMethodInfo>({
    {EngineMethod::EngineInfo, "engine_info", Scope::Read},
    {EngineMethod::ListMethods, "list_methods", Scope::Read},
    {EngineMethod::Subscribe, "subscribe", Scope::Read, true, "since"},
    {EngineMethod::Unsubscribe, "unsubscribe", Scope::Read},
    {EngineMethod::StopEngine, "stop_engine", Scope::Control},
    {EngineMethod::ListServerFolder, "list_server_folder", Scope::Read, false, "path"},
});

constexpr const EngineMethodInfo& engine_method(EngineMethod method) {
  for (const auto& info : kEngineMethods)
    if (info.method == method) return info;
  return kEngineMethods.front();  // every enumerator has a row above
}

// The method named `name` exactly, or nullopt.
constexpr std::optional<EngineMethodInfo> find_engine_method(std::string_view name) {
  for (const auto& info : kEngineMethods)
    if (info.name == name) return info;
  return std::nullopt;
}

// An event the engine sends, with the scope a caller needs to receive it:
// a read-only stream (a read-only token's) gets only the Read ones.
struct EventInfo {
  std::string_view name;
  Scope scope;
};

// Every event, in name order (command_catalog.hpp's event_names() lists
// the same names).
std::span<const EventInfo> engine_events();

// The scope an event named `name` needs; one not declared needs Control.
Scope event_scope(std::string_view name);

}  // namespace tessavon
