// What every door does with a request once its envelope is read: the
// socket's line and the HTTP listener's body both become the one request
// record of lib/socket/rpc_wire.hpp, and this executor decides what it may do and
// answers it. It looks the method up (an engine method of
// commands/engine_methods.hpp or a command of the table), holds the
// caller to its scope, puts in the arguments a remote caller may never
// choose, keeps the local paths a gated caller names inside the gate's
// roots, runs the command and gives back one answer record. Only the
// framing is left to the door: a line on the socket, a status and a body
// over HTTP. The event stream (subscribe) is the door's own: it is a
// connection's state, not an answer.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/engine_methods.hpp"
#include "lib/socket/local_path_gate.hpp"
#include "lib/socket/rpc_wire.hpp"

namespace tessavon {

// What a door knows of who calls.
struct RequestCaller {
  // A read-only caller calls only what is declared Read.
  Scope scope = Scope::Control;
  // How refusals and the log name the caller (an access token's name).
  std::string name;
  // A caller on another machine (the HTTP listener's): the engine methods
  // of that door are served (the folder picker, not the events), and each
  // command's remote values replace what the call sent.
  bool remote = false;
  // Non-null: every local path the call names must lie inside its roots.
  // Shared: a command's answer may come after the door has gone.
  std::shared_ptr<const LocalPathGate> gate;
  // Where the call comes from (a client's address, a socket connection):
  // the long lane's bound counts callers by it as well as by `name`.
  std::string source;
  // Asked to stop when the caller hangs up: the command's long work ends.
  std::stop_token stop;
};

// The long-lane calls running now, per caller and per source. Shared with
// the answers, which give their place back whenever they come.
class LongRuns : public std::enable_shared_from_this<LongRuns> {
 public:
  // A place for one call of `caller`, given back when the returned holder
  // goes; nullptr (with the refusal's text in `refusal`) when the caller or
  // its source already has all it may.
  std::shared_ptr<void> claim(const RequestCaller& caller, std::string& refusal);

 private:
  std::mutex mutex_;
  std::map<std::string, std::size_t, std::less<>> by_caller_;
  std::map<std::string, std::size_t, std::less<>> by_source_;
};

// The door's own facts, answered by engine_info and stop_engine.
struct RequestDoor {
  std::string host;  // "daemon", "window" or "bridge"
  std::filesystem::path data_dir;
  // stop_engine's effect; empty: this host cannot be stopped that way.
  std::function<void()> on_stop;
};

class RequestExecutor {
 public:
  RequestExecutor(Dispatcher& dispatcher, RequestDoor door)
      : dispatcher_(dispatcher), door_(std::move(door)) {}

  using Later = std::move_only_function<void(RpcAnswer)>;

  // Runs `request` for `caller`. What can be answered at once (an engine
  // method, an unknown name, a refusal) is returned; otherwise nullopt, and
  // `later` gets the answer exactly once, on a dispatcher worker, possibly
  // before this returns.
  std::optional<RpcAnswer> execute(RpcRequest request, const RequestCaller& caller, Later later);

 private:
  std::optional<RpcAnswer> engine_method_answer(const EngineMethodInfo& own, RpcRequest& request,
                                                const RequestCaller& caller, Later& later);
  Dispatcher& dispatcher_;
  RequestDoor door_;
  std::shared_ptr<LongRuns> long_runs_ = std::make_shared<LongRuns>();
};

}  // namespace tessavon
