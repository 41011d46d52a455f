// The one command table of the program. The window, the headless bridge and
// the tests hand every invocation to `Dispatcher::invoke`, which matches the
// name exactly, starts the command on a worker thread and returns at once;
// the command decodes its arguments by key, runs its body and answers once.
//
// Arguments are never logged: some carry secrets (an OAuth client secret).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/ipc_error.hpp"
#include "base/json_record.hpp"
#include "base/json_text.hpp"
#include "base/worker_pool.hpp"
#include "commands/command_args.hpp"

namespace tessavon {

// A command's answer as JSON text: the result value, or the error value (for
// a body's AppError the text of app_error_to_ipc). The table writes it once
// from what the body returned (records keep their fields in declaration
// order), and the window and the bridge send it as it is.
struct CommandReply {
  bool ok = true;
  std::string json = "null";
  // What the answer holds on to until it has been written out (a place
  // among the image previews, so no number of finished answers can wait in
  // memory at once): every responder drops it once the answer is sent on.
  std::shared_ptr<void> held;

  // `json` must be one JSON value, as our writers produce it.
  static CommandReply success_json(std::string json) { return {true, std::move(json)}; }
  // An untyped value, written compactly (invalid UTF-8 replaced).
  static CommandReply success(const nlohmann::ordered_json& value);
  // A plain error text, answered as one JSON string.
  static CommandReply failure(std::string_view text);
  static CommandReply failure(const AppError& e) { return {false, app_error_to_ipc(e)}; }
};

// Which workers run a command. Commands that only read or change local state
// (the settings, the queue, the local files) have workers of their own, so
// they answer at once even while every network worker waits on Drive. Long
// is work one call may keep going for minutes (hashing whole folders): it
// has a few workers of its own, so it never holds up the short commands of
// the network lane, and a door runs at most kLongRunsPerCaller of one
// caller's at once (see RequestExecutor).
enum class Lane { Network, Local, Long };

// Long-lane calls one caller (one token, one connection) may have running
// at once, and those of all callers from one source (an address) together.
inline constexpr std::size_t kLongRunsPerCaller = 2;
inline constexpr std::size_t kLongRunsPerSource = 4;

// What a caller must be allowed to do to call a command, where a door tells
// callers apart (the HTTP listener's tokens): Read for what only looks,
// Control for whatever changes something.
enum class Scope { Read, Control };

// What a caller on another machine (the HTTP listener's) gets of a command,
// besides what its scope allows.
enum class Remote {
  // The same as the owner's own programs.
  Served,
  // Refused to remote callers: it acts on the server's own desktop (a file
  // manager opened there), which no browser sees.
  Refused,
  // Answered with the picker's roots: a remote caller walks the owner's
  // upload roots as the browser's folder picker does; a call without a
  // folder opens the first root, and the answer's places are the roots.
  PickerRoots,
};

// Who may call a command: the scope a caller needs and what a remote caller
// gets. A plain Scope means a command served alike to every door.
struct Access {
  constexpr Access(Scope s, Remote r = Remote::Served) : scope(s), remote(r) {}
  Scope scope;
  Remote remote;
};

// One argument a command reads from its call's object.
struct ArgumentInfo {
  std::string key;
  bool optional = false;  // may be absent or null
  LocalPath local_path = LocalPath::None;
  // For a record: which of its fields are local paths.
  std::vector<std::string> local_path_fields;
  // What a remote caller's call carries here whatever it sent.
  std::optional<nlohmann::json> remote_value;
  // For a local path (or a record's path fields): what the command does
  // with it.
  std::optional<PathUse> path_use;

  bool operator==(const ArgumentInfo&) const = default;
};

// A registered command as a front end lists it: its name, its lane, its
// scope and the arguments it reads, in decoding order. The program's table
// declares a scope for every command; a table a test builds may leave it
// out, and a command without one needs Control.
struct CommandInfo {
  std::string name;
  Lane lane = Lane::Network;
  std::optional<Scope> scope;
  std::vector<ArgumentInfo> arguments;
  Remote remote = Remote::Served;

  bool operator==(const CommandInfo&) const = default;
};

// Puts in the arguments that `command` declares forced for remote callers
// (args::forced_for_remote), over whatever `params` held there. A door that
// serves other machines calls it on every call before dispatching; a call
// whose arguments are not an object becomes an object of those values.
void apply_remote_values(const CommandInfo& command, nlohmann::json& params);

// Receives the answer, exactly once, on the thread that ran the command.
// Move-only, so a responder may own what answering needs (a pending reply to
// the page) without sharing it.
using Responder = std::move_only_function<void(CommandReply)>;

// "Command {name} not found", quoting a long name only in part.
CommandReply command_not_found(std::string_view name);

// A command as the table stores it: from the call to the answer.
using CommandHandler = std::function<CommandReply(const CommandCall&)>;

// A check of a call's arguments by what its command declares of them, made
// on the worker before they are decoded; an error answers the call and the
// body does not run.
using ArgumentCheck = std::function<Status(const CommandInfo&, const nlohmann::json& args)>;

// The arguments a command declares, in decoding order.
template <typename... T>
std::tuple<Arg<T>...> with_args(Arg<T>... a) {
  return std::tuple<Arg<T>...>(std::move(a)...);
}

namespace detail {

template <typename R>
struct is_result : std::false_type {};
template <typename V>
struct is_result<std::expected<V, AppError>> : std::true_type {};

// The JSON text of a body's value, written by the table: a record by its
// field table, a std::string as a JSON string, JsonText as it is.
template <typename V>
std::string answer_json(const V& value) {
  static_assert(json::Writable<V>,
                "a command body's value is a record, a JSON-writable value or JsonText");
  return json::write_json(value);
}

// Turns what a body returns into the answer: Status (null on success),
// Result<V> or a plain V.
template <typename R>
CommandReply to_reply(R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, CommandReply>) {
    // An answer that holds something until it is written (CommandReply::held).
    return std::forward<R>(r);
  } else if constexpr (std::is_same_v<D, Status>) {
    if (!r) return CommandReply::failure(r.error());
    return CommandReply::success_json("null");
  } else if constexpr (is_result<D>::value) {
    if (!r) return CommandReply::failure(r.error());
    return CommandReply::success_json(answer_json(*r));
  } else {
    return CommandReply::success_json(answer_json(r));
  }
}

}  // namespace detail

class Dispatcher {
 public:
  // `max_workers` network workers, `max_local_workers` local ones and
  // `max_long_workers` for the long lane.
  explicit Dispatcher(std::size_t max_workers = 64, std::size_t max_local_workers = 16,
                      std::size_t max_long_workers = 8);
  // Waits for the commands that are running; queued ones are dropped.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Registers a command with what it declares of itself (its lane, its
  // scope, the arguments it reads); a second registration of a name
  // replaces the first, declaration included.
  void add_handler(CommandInfo info, CommandHandler handler);
  // The lane a command was registered with (a name not registered answers
  // the network lane, where an unknown name would run).
  Lane lane_of(std::string_view name) const;
  // What a registered command declares, or nullopt.
  std::optional<CommandInfo> info(std::string_view name) const;
  // The registered names on `lane`, in name order.
  std::vector<std::string> names_on(Lane lane) const;
  // Every registered command, in name order.
  std::vector<CommandInfo> catalog() const;

  // Registers a command whose arguments are decoded in the order given and
  // passed to `body`, which returns Status, Result<V> or V; the table writes
  // the answer (see detail::to_reply).
  template <typename... T, typename Body>
  void add(std::string name, Lane lane, Access access, std::tuple<Arg<T>...> declared, Body body) {
    add_declared(std::move(name), lane, access.scope, std::move(declared), std::move(body),
                 access.remote);
  }
  template <typename Body>
  void add(std::string name, Lane lane, Access access, Body body) {
    add_declared(std::move(name), lane, access.scope, std::tuple<>{}, std::move(body),
                 access.remote);
  }

  // Every call of a command that declares a local path passes `check`
  // first, whichever door it came through (set by the program's table: the
  // data folder's check).
  void set_argument_check(ArgumentCheck check);

  // The forms without a scope, for the small tables of tests: such a
  // command needs Control wherever scopes count.
  template <typename... T, typename Body>
  void add(std::string name, Lane lane, std::tuple<Arg<T>...> declared, Body body) {
    add_declared(std::move(name), lane, std::nullopt, std::move(declared), std::move(body));
  }

  // The same on the network lane, and the forms for a command without
  // arguments.
  template <typename... T, typename Body>
  void add(std::string name, std::tuple<Arg<T>...> declared, Body body) {
    add(std::move(name), Lane::Network, std::move(declared), std::move(body));
  }
  template <typename Body>
  void add(std::string name, Lane lane, Body body) {
    add(std::move(name), lane, std::tuple<>{}, std::move(body));
  }
  template <typename Body>
  void add(std::string name, Body body) {
    add(std::move(name), Lane::Network, std::tuple<>{}, std::move(body));
  }

  bool contains(std::string_view name) const;

  // Matches `name` exactly (case and blanks count) and, when it is a
  // command, starts it on a worker and answers true; `respond` is then called
  // once, from the worker. Otherwise answers false and `respond` is dropped.
  bool dispatch(std::string_view name, CommandPayload payload, Responder respond);

  // As dispatch, but an unknown name is answered at once, on the calling
  // thread, with the error "Command {name} not found" (a name longer than
  // any command is quoted cut short, so the answer stays small).
  void invoke(std::string_view name, CommandPayload payload, Responder respond);

  // Runs other background work (the tray's actions) on the network workers.
  void spawn(std::move_only_function<void()> job);

 private:
  struct Registration {
    CommandHandler handler;
    CommandInfo info;
    // Whether it declares a local path, and so passes the argument check.
    bool checked = false;
  };

  // Reads what the declared arguments say of themselves, then stores the
  // command with a handler that decodes them in order and runs `body`.
  template <typename... T, typename Body>
  void add_declared(std::string name, Lane lane, std::optional<Scope> scope,
                    std::tuple<Arg<T>...> declared, Body body, Remote remote = Remote::Served) {
    CommandInfo info{std::move(name), lane, scope, {}, remote};
    std::apply(
        [&](const auto&... arg) {
          ((arg.key.empty() ? void()
                            : info.arguments.push_back({arg.key, arg.optional, arg.local_path,
                                                        arg.local_path_fields, arg.remote_value,
                                                        arg.path_use})),
           ...);
        },
        declared);
    add_handler(std::move(info),
                [declared = std::move(declared),
                 body = std::move(body)](const CommandCall& call) -> CommandReply {
                  std::tuple<std::optional<T>...> values;
                  std::optional<std::string> error;
                  [&]<std::size_t... I>(std::index_sequence<I...>) {
                    [[maybe_unused]] auto step = [&]<std::size_t J>() {
                      if (error) return;
                      auto v = std::get<J>(declared).decode(call);
                      if (!v)
                        error = std::move(v).error();
                      else
                        std::get<J>(values).emplace(std::move(*v));
                    };
                    (step.template operator()<I>(), ...);
                  }
                  (std::index_sequence_for<T...>{});
                  if (error) return CommandReply::failure(*error);
                  return detail::to_reply(
                      std::apply([&](auto&... v) { return body(std::move(*v)...); }, values));
                });
  }

  // Starts the command when `name` is one, taking `respond`; otherwise
  // leaves `respond` with the caller.
  bool start(std::string_view name, CommandPayload& payload, Responder& respond);

  mutable std::shared_mutex mutex_;
  std::map<std::string, Registration, std::less<>> commands_;
  ArgumentCheck check_;
  std::atomic<std::uint64_t> received_{0};
  WorkerPool pool_;
  WorkerPool local_pool_;
  WorkerPool long_pool_;
};

}  // namespace tessavon
