#include "lib/engine_forwarding.hpp"

namespace tessavon {

void forward_commands(Dispatcher& dispatcher, std::shared_ptr<EngineConnection> engine) {
  for (const Lane lane : {Lane::Local, Lane::Network}) {
    for (const auto& name : dispatcher.names_on(lane)) {
      dispatcher.add_handler(name, lane, [engine, name](const CommandCall& call) {
        if (call.payload.bytes)
          return CommandReply::failure("binary arguments cannot reach the background service");
        return engine->call(name, call.payload.args);
      });
    }
  }
}

}  // namespace tessavon
