#include "lib/engine_forwarding.hpp"

namespace tessavon {

void forward_commands(Dispatcher& dispatcher, std::shared_ptr<EngineConnection> engine) {
  for (const Lane lane : {Lane::Local, Lane::Network}) {
    auto names = dispatcher.names_on(lane);
    // The engine's account of itself, which only an engine in another
    // process answers: the page says so when it does.
    if (lane == Lane::Local) names.emplace_back(kEngineInfoMethod);
    for (const auto& name : names) {
      dispatcher.add_handler(name, lane, [engine, name](const CommandCall& call) {
        if (call.payload.bytes)
          return CommandReply::failure("binary arguments cannot reach the background service");
        return engine->call(name, call.payload.args);
      });
    }
  }
}

}  // namespace tessavon
