// The program's command table: every command the interface may invoke, with
// what it declares of itself at its registration: the lane its workers come
// from, the scope a caller needs (Read or Control) and what a remote caller
// gets, and the keys of its arguments in decoding order, those naming local
// paths declared as such with what the command does with them
// (args::local_path and its kin: a source or a target). Nothing about a command is kept in a list
// beside the table. A command whose body this build does not have is not
// registered, so its name answers "Command {name} not found".
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "store/settings.hpp"

namespace tessavon {

// `state` must outlive `dispatcher`.
void register_commands(Dispatcher& dispatcher, ManagedState<AppState>& state);

// Registers a command that takes the application state after its declared
// arguments, on the workers of `lane`, for the callers `access` allows.
// `body(AppState&, args...)` returns Status, Result<V> or V as
// Dispatcher::add takes them:
//
//   add_state_command(d, state, "switch_google_account", Lane::Network, Scope::Control,
//                     with_args(args::text("email")),
//                     [](AppState& s, std::string email) { return ...; });
template <typename... T, typename Body>
void add_state_command(Dispatcher& dispatcher, ManagedState<AppState>& state, std::string name,
                       Lane lane, Access access, std::tuple<Arg<T>...> declared, Body body) {
  dispatcher.add(std::move(name), lane, access,
                 std::tuple_cat(std::move(declared), std::tuple(args::state(state))),
                 [body = std::move(body)](T... values, std::shared_ptr<AppState> s) {
                   return body(*s, std::move(values)...);
                 });
}

// The same for a command without arguments of its own.
template <typename Body>
void add_state_command(Dispatcher& dispatcher, ManagedState<AppState>& state, std::string name,
                       Lane lane, Access access, Body body) {
  add_state_command(dispatcher, state, std::move(name), lane, access, std::tuple<>{},
                    std::move(body));
}

// Reads the `settings` argument of update_settings by the settings record's
// strict rules.
std::expected<AppSettings, std::string> read_settings_arg(const nlohmann::json& value);

}  // namespace tessavon
