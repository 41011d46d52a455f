/*
 * Implements the command table as a name-ordered map guarded by a shared mutex. Lookups take the
 * lock shared, while registering a command and setting the argument check take it exclusively.
 * start copies the handler, the lane and, for a command that declares a local path, its info and
 * the check out under the lock. It then posts a job to the lane's pool, which checks, runs the
 * handler, catches any exception and responds exactly once. dispatch and invoke differ only in
 * what happens to an unknown name.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/logging.hpp"
#include "base/utf8.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kLogTarget = "tessavon_lib::commands";

// A name is echoed in "Command {name} not found"; no command name is longer
// than 27 bytes, so a longer one is quoted only in part.
constexpr std::size_t kEchoedNameLimit = 64;

std::string echoed_name(std::string_view name) {
  // A 100-byte name is quoted as what utf8::truncate keeps within 64 bytes, followed by an
  // ellipsis. A 64-byte name is quoted whole.
  if (name.size() <= kEchoedNameLimit) return std::string(name);
  return std::string(utf8::truncate(name, kEchoedNameLimit)) + "…";
}

}  // namespace

CommandReply command_not_found(std::string_view name) {
  return CommandReply::failure(fmt::format("Command {} not found", echoed_name(name)));
}

CommandReply CommandReply::success(const nlohmann::ordered_json& value) {
  return {true, dump_json(value)};
}

CommandReply CommandReply::failure(std::string_view text) {
  // The text is escaped into one JSON string, so `json` stays a single valid JSON value.
  std::string json;
  append_json_string(json, text);
  return {false, std::move(json)};
}

Dispatcher::Dispatcher(std::size_t max_workers, std::size_t max_local_workers,
                       std::size_t max_long_workers)
    : pool_(max_workers), local_pool_(max_local_workers), long_pool_(max_long_workers) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::add_handler(CommandInfo info, CommandHandler handler) {
  std::unique_lock lock(mutex_);
  // The name is copied before `info` is moved into the Registration, because the order in which
  // the two arguments are evaluated is unspecified.
  std::string name = info.name;
  // Computed once at registration, so start reads a flag instead of scanning the arguments on
  // every call.
  const bool checked = std::ranges::any_of(
      info.arguments, [](const ArgumentInfo& arg) { return arg.path_use.has_value(); });
  commands_.insert_or_assign(std::move(name),
                             Registration{std::move(handler), std::move(info), checked});
}

void Dispatcher::set_argument_check(ArgumentCheck check) {
  std::unique_lock lock(mutex_);
  check_ = std::move(check);
}

Lane Dispatcher::lane_of(std::string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = commands_.find(name);
  return it == commands_.end() ? Lane::Network : it->second.info.lane;
}

std::optional<CommandInfo> Dispatcher::info(std::string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  // A copy is returned, so the caller holds nothing that a later registration could change under
  // it.
  return it->second.info;
}

std::vector<std::string> Dispatcher::names_on(Lane lane) const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, registration] : commands_)
    if (registration.info.lane == lane) names.push_back(name);
  return names;
}

std::vector<CommandInfo> Dispatcher::catalog() const {
  std::shared_lock lock(mutex_);
  std::vector<CommandInfo> commands;
  commands.reserve(commands_.size());
  for (const auto& [name, registration] : commands_) commands.push_back(registration.info);
  return commands;
}

bool Dispatcher::contains(std::string_view name) const {
  std::shared_lock lock(mutex_);
  return commands_.find(name) != commands_.end();
}

bool Dispatcher::start(std::string_view name, CommandPayload& payload, Responder& respond) {
  CommandHandler handler;
  std::string command;
  Lane lane = Lane::Network;
  // Set only for a call that passes the argument check.
  std::optional<CommandInfo> info;
  ArgumentCheck check;
  {
    std::shared_lock lock(mutex_);
    auto it = commands_.find(name);
    // Returning before anything is moved leaves `respond` valid for invoke to answer "not found".
    if (it == commands_.end()) return false;
    // Copies are taken so the job never touches the map after the lock is released, even if the
    // name is registered again while the job runs.
    command = it->first;
    handler = it->second.handler;
    lane = it->second.info.lane;
    // Both conditions must hold: a command without a local path, or a table with no check set,
    // runs unchecked.
    if (it->second.checked && check_) {
      info = it->second.info;
      check = check_;
    }
  }
  // The atomic increment numbers calls from 1 in the order they reach this line, across every
  // thread.
  const std::uint64_t received = ++received_;
  auto job = [command = std::move(command), handler = std::move(handler),
              payload = std::move(payload), respond = std::move(respond), received,
              info = std::move(info), check = std::move(check)]() mutable {
    CommandReply reply;
    try {
      // A payload whose `bytes` is set skips the check; otherwise the check runs on the worker,
      // before any argument is decoded.
      Status allowed = info && !payload.bytes ? check(*info, payload.args) : Status{};
      reply = allowed ? handler(CommandCall{command, payload, received})
                      : CommandReply::failure(allowed.error());
    } catch (...) {
      // A library threw past the body. The exception text may quote the
      // arguments, so only the command's name is logged and answered.
      log_error(kLogTarget, "command {} ended with an exception", command);
      reply = CommandReply::failure(fmt::format("command {} failed unexpectedly", command));
    }
    // Reached after a success, a refusal or an exception alike, so the responder is called once in
    // each case.
    respond(std::move(reply));
  };
  (lane == Lane::Local  ? local_pool_
   : lane == Lane::Long ? long_pool_
                        : pool_)
      .post(std::move(job));
  return true;
}

bool Dispatcher::dispatch(std::string_view name, CommandPayload payload, Responder respond) {
  return start(name, payload, respond);
}

void Dispatcher::invoke(std::string_view name, CommandPayload payload, Responder respond) {
  // An unknown name is answered on the calling thread, since no job was posted.
  if (!start(name, payload, respond)) respond(command_not_found(name));
}

void Dispatcher::spawn(std::move_only_function<void()> job) {
  pool_.post(std::move(job));
}

void apply_remote_values(const CommandInfo& command, nlohmann::json& params) {
  for (const ArgumentInfo& arg : command.arguments) {
    // Arguments without a forced value keep what the caller sent. When no argument is forced, a
    // non-object `params` is left as it is.
    if (!arg.remote_value) continue;
    // For example, params null and one forced key "x" give {"x": forced value}.
    if (!params.is_object()) params = nlohmann::json::object();
    params[arg.key] = *arg.remote_value;
  }
}

}  // namespace tessavon
