#include "lib/engine_client/engine_forwarding.hpp"

#include "commands/engine_methods.hpp"

namespace tessavon {

void forward_commands(Dispatcher& dispatcher, std::shared_ptr<AttachedEngine> engine) {
  std::vector<CommandInfo> commands = dispatcher.catalog();
  // The engine's account of itself, which only an engine in another process
  // answers: the page says so when it does.
  const EngineMethodInfo& info = engine_method(EngineMethod::EngineInfo);
  commands.push_back({std::string(info.name), Lane::Local, info.scope, {}});
  for (CommandInfo& command : commands) {
    std::string name = command.name;
    dispatcher.add_handler(std::move(command), [engine, name](const CommandCall& call) {
      if (call.payload.bytes)
        return CommandReply::failure("binary arguments cannot reach the background service");
      return engine->call(name, call.payload.args);
    });
  }
}

}  // namespace tessavon
