// The back end without a window: the same start-up and commands, spoken as
// JSON lines on the standard input and output (see lib/bridge_loop.hpp).
// Logs go to the error output so they never mix with the protocol.
//
//   tessavon-bridge [--data-dir DIR] [--drive-api-base URL] [--upload-base URL]
//                   [--oauth-token-url URL] [--oauth-auth-url URL]

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "base/logging.hpp"
#include "commands/command_table.hpp"
#include "lib/bridge_loop.hpp"
#include "lib/command_line.hpp"
#include "lib/process_exit.hpp"
#include "lib/setup_app.hpp"
#include "platform/dbus_keep_awake.hpp"
#include "platform/secret_service_store.hpp"

namespace tessavon {
namespace {

[[noreturn]] void run(int argc, char** argv) {
  init_logging(stderr);
  auto parsed = parse_command_line(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "tessavon-bridge: %s\n%s", parsed.error().c_str(),
                 usage_text("tessavon-bridge").c_str());
    end_process(2);
  }
  if (!*parsed) {
    std::fputs(usage_text("tessavon-bridge").c_str(), stdout);
    end_process(0);
  }
  SetupOptions options = std::move(**parsed);

  // Never destroyed: the process ends with running tasks (end_process).
  auto* dispatcher = new Dispatcher();
  auto* slot = new ManagedState<AppState>();
  register_commands(*dispatcher, *slot);
  auto bridge = std::make_shared<BridgeLoop>(*dispatcher, std::cout);

  options.events = bridge;
  options.credentials = std::make_shared<SecretServiceStore>();
  options.keep_awake = std::make_shared<DbusKeepAwake>();
  options.opener = std::make_shared<DesktopOpener>();
  // Requests are read only once start-up has finished, as the window
  // handles none before its start-up hook has returned.
  auto state = setup_app(std::move(options), *slot);
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    end_process(1);
  }
  bridge->run(std::cin);
  end_process(0);
}

}  // namespace
}  // namespace tessavon

int main(int argc, char** argv) {
  tessavon::run(argc, argv);
}
