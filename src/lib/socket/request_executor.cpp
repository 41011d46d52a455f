#include "lib/socket/request_executor.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/json_value.hpp"
#include "base/logging.hpp"
#include "commands/command_catalog.hpp"
#include "lib/socket/server_folders.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kRequestsLog = "tessavon_lib::requests";

RpcAnswer refusal(std::optional<std::string> id, std::string text) {
  RpcAnswer answer = RpcAnswer::error(std::move(id), kRpcForbidden, std::move(text));
  answer.refused = true;
  return answer;
}

// Runs the command; its answer goes to `later`. A command declared answered
// with the picker's roots (the local pane's listing) has its answer's places
// made the gate's roots, as the folder picker's are.
void run(Dispatcher& dispatcher, const CommandInfo& command, RpcRequest request,
         std::shared_ptr<const LocalPathGate> gate, std::stop_token stop,
         RequestExecutor::Later later) {
  if (command.remote != Remote::PickerRoots) gate.reset();
  dispatcher.invoke(
      request.method, CommandPayload{std::move(request.params), false, std::move(stop)},
      [id = std::move(request.id_json), gate = std::move(gate),
       later = std::move(later)](CommandReply reply) mutable {
        if (gate && reply.ok)
          later(RpcAnswer::result(std::move(id), server_folder_listing(*gate, reply.json)));
        else
          later(RpcAnswer::from_reply(std::move(id), reply));
      });
}

}  // namespace

std::shared_ptr<void> LongRuns::claim(const RequestCaller& caller, std::string& refusal) {
  const std::string who = caller.remote ? "token " + caller.name : caller.source;
  auto count = [](const auto& counts, std::string_view key) {
    auto it = counts.find(key);
    return it == counts.end() ? std::size_t{0} : it->second;
  };
  std::lock_guard lock(mutex_);
  if (count(by_caller_, who) >= kLongRunsPerCaller) {
    refusal = caller.remote ? fmt::format(
                                  "Mã truy cập \"{}\" đang chạy {} việc dài cùng lúc; hãy đợi một "
                                  "việc xong rồi thử lại.",
                                  caller.name, kLongRunsPerCaller)
                            : fmt::format(
                                  "Kết nối này đang chạy {} việc dài cùng lúc; hãy đợi một việc "
                                  "xong rồi thử lại.",
                                  kLongRunsPerCaller);
    return nullptr;
  }
  if (count(by_source_, caller.source) >= kLongRunsPerSource) {
    refusal = fmt::format(
        "Địa chỉ này đang chạy {} việc dài cùng lúc; hãy đợi một việc xong rồi thử lại.",
        kLongRunsPerSource);
    return nullptr;
  }
  ++by_caller_[who];
  ++by_source_[caller.source];
  // The holder keeps the counts alive: an answer may come after the door
  // (and its executor) has gone. It points at them (never null, so it
  // tests true) and deletes nothing.
  return std::shared_ptr<void>(static_cast<void*>(this),
                               [self = shared_from_this(), who, source = caller.source](void*) {
                                 std::lock_guard held(self->mutex_);
                                 if (--self->by_caller_[who] == 0) self->by_caller_.erase(who);
                                 if (--self->by_source_[source] == 0)
                                   self->by_source_.erase(source);
                               });
}

std::optional<RpcAnswer> RequestExecutor::execute(RpcRequest request, const RequestCaller& caller,
                                                  Later later) {
  // A door serves the engine methods meant for it: the socket's callers are
  // the owner's programs, the listener's may be anywhere.
  auto own = find_engine_method(request.method);
  if (own && !caller.remote && !own->on_socket) own.reset();
  const auto command = own ? std::nullopt : dispatcher_.info(request.method);
  if (!own && !command) {
    return RpcAnswer::error(std::move(request.id_json), kRpcMethodNotFound,
                            command_error_text(command_not_found(request.method)));
  }
  if (caller.scope == Scope::Read && required_scope(dispatcher_, request.method) != Scope::Read) {
    return refusal(std::move(request.id_json),
                   fmt::format("Mã truy cập \"{}\" chỉ được xem; {} cần quyền điều khiển.",
                               caller.name, request.method));
  }
  if (own) return engine_method_answer(*own, request, caller, later);
  if (command->lane == Lane::Long) {
    // Work that may last minutes (hashing whole folders) is bounded per
    // caller and per source, so no caller can keep every long worker, and
    // the place goes back with the answer, or when the call is refused or
    // its answer dropped.
    std::string text;
    auto place = long_runs_->claim(caller, text);
    if (!place) {
      RpcAnswer busy = RpcAnswer::error(std::move(request.id_json), kRpcRefused, std::move(text));
      busy.busy = true;
      return busy;
    }
    later = [place = std::move(place), later = std::move(later)](RpcAnswer answer) mutable {
      // Given back before the answer goes: a caller that sends its next
      // call as soon as it reads this answer finds its place free.
      place.reset();
      later(std::move(answer));
    };
  }
  if (caller.remote) apply_remote_values(*command, request.params);
  if (caller.gate && LocalPathGate::needs_current_settings(*command)) {
    // The settings now in force first: a field left as it is passes the
    // gate even when it lies outside the roots.
    dispatcher_.invoke("get_settings", CommandPayload{nlohmann::json::object()},
                       [&dispatcher = dispatcher_, command = *command, request = std::move(request),
                        gate = caller.gate, stop = caller.stop,
                        later = std::move(later)](CommandReply settings) mutable {
                         auto value = json::parse_value(settings.json);
                         const nlohmann::json current = settings.ok && value && value->is_object()
                                                            ? std::move(*value)
                                                            : nlohmann::json();
                         if (auto refused = gate->check(command, request.params, current)) {
                           later(refusal(std::move(request.id_json), std::move(*refused)));
                           return;
                         }
                         run(dispatcher, command, std::move(request), std::move(gate),
                             std::move(stop), std::move(later));
                       });
    return std::nullopt;
  }
  if (caller.gate) {
    if (auto refused = caller.gate->check(*command, request.params, nlohmann::json()))
      return refusal(std::move(request.id_json), std::move(*refused));
  }
  run(dispatcher_, *command, std::move(request), caller.gate, caller.stop, std::move(later));
  return std::nullopt;
}

std::optional<RpcAnswer> RequestExecutor::engine_method_answer(const EngineMethodInfo& own,
                                                               RpcRequest& request,
                                                               const RequestCaller& caller,
                                                               Later& later) {
  auto& id = request.id_json;
  switch (own.method) {
    case EngineMethod::EngineInfo:
      return RpcAnswer::result(std::move(id),
                               engine_info_json(door_.host, door_.data_dir.string()));
    case EngineMethod::ListMethods:
      return RpcAnswer::result(std::move(id), method_list_json(!caller.remote));
    case EngineMethod::StopEngine:
      if (!door_.on_stop)
        return RpcAnswer::error(std::move(id), kRpcCommandFailed, std::string(kCannotStopText));
      if (caller.remote) log_info(kRequestsLog, "{} from token \"{}\"", own.name, caller.name);
      door_.on_stop();
      return RpcAnswer::result(std::move(id), "null");
    case EngineMethod::ListServerFolder: {
      if (!caller.gate) break;
      auto listing_call = server_folder_call(*caller.gate, std::move(request.params));
      if (auto* refused = std::get_if<ServerFolderRefusal>(&listing_call))
        return refusal(std::move(id), std::move(refused->text));
      dispatcher_.invoke(
          kServerFolderListing, CommandPayload{std::move(std::get<nlohmann::json>(listing_call))},
          [id = std::move(id), gate = caller.gate,
           later = std::move(later)](CommandReply reply) mutable {
            if (!reply.ok)
              later(RpcAnswer::from_reply(std::move(id), reply));
            else
              later(RpcAnswer::result(std::move(id), server_folder_listing(*gate, reply.json)));
          });
      return std::nullopt;
    }
    case EngineMethod::Subscribe:
    case EngineMethod::Unsubscribe:
      break;
  }
  // The event stream is the door's own; over HTTP it is GET /events.
  return RpcAnswer::error(std::move(id), kRpcMethodNotFound,
                          "Over HTTP the events come from GET /events");
}

}  // namespace tessavon
