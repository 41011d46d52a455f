// The back end without a window: the same start-up and commands, spoken as
// JSON lines on the standard input and output (see lib/bridge/bridge_loop.hpp).
// Logs go to the error output so they never mix with the protocol.
//
//   tessavon-bridge [--data-dir DIR] [--drive-api-base URL] [--upload-base URL]
//                   [--oauth-token-url URL] [--oauth-auth-url URL]
//                   [--update-endpoint URL --update-pubkey BASE64
//                    --update-executable PATH] [--update-version VERSION]
//                   [--update-ca-file PEM]
// With an update endpoint it also serves the window's updater facilities,
// so tests can drive the page's update flow against a test release server.

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "base/logging.hpp"
#include "commands/command_table.hpp"
#include "http_client/pool.hpp"
#include "lib/app/app_config.hpp"
#include "lib/bridge/bridge_loop.hpp"
#include "lib/command_line.hpp"
#include "lib/engine_host.hpp"
#include "lib/facilities/update_facilities.hpp"
#include "lib/process_exit.hpp"
#include "lib/setup_app.hpp"

namespace tessavon {
namespace {

std::expected<std::shared_ptr<Updater>, std::string> make_updater(
    const BridgeUpdateOptions& options, const AppState& state) {
  UpdaterConfig config;
  config.endpoints = {options.endpoint};
  config.pubkey = options.pubkey;
  config.executable = options.executable;
  config.current_version =
      options.version.empty() ? std::string(app_config().version) : options.version;
  std::shared_ptr<http::HttpClient> client = http::primary_client(state.drive.clients);
  if (!options.ca_file.empty()) {
    auto made = http::HttpClient::create(http::ClientConfig{.ca_file = options.ca_file});
    if (!made) return std::unexpected("the update client: " + made.error().message);
    client = std::move(*made);
  }
  return std::make_shared<Updater>(std::move(config), std::move(client));
}

[[noreturn]] void run(int argc, char** argv) {
  init_logging(stderr);
  auto parsed = parse_bridge_command_line(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "tessavon-bridge: %s\n%s", parsed.error().c_str(),
                 bridge_usage_text().c_str());
    end_process(2);
  }
  if (!*parsed) {
    std::fputs(bridge_usage_text().c_str(), stdout);
    end_process(0);
  }
  SetupOptions options = std::move((*parsed)->setup);
  const BridgeUpdateOptions update = std::move((*parsed)->update);

  // One engine per data folder: with another one running, this one must not
  // open the database.
  auto data_dir = prepare_data_dir(options);
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    end_process(1);
  }
  options.data_dir = *data_dir;
  auto claimed = EngineHost::claim(*data_dir);
  if (!claimed) {
    std::fprintf(stderr, "tessavon-bridge: %s\n", claimed.error().text.c_str());
    end_process(claimed.error().held ? kEngineRunningExitCode : 1);
  }
  // Never destroyed: the process ends with running tasks (end_process).
  auto* host = claimed->release();
  auto* dispatcher = new Dispatcher();
  auto* slot = new ManagedState<AppState>();
  register_commands(*dispatcher, *slot);
  auto bridge = std::make_shared<BridgeLoop>(*dispatcher, std::cout);

  options.events = host->event_hub(bridge);
  use_desktop_services(options);
  // Requests are read only once start-up has finished, as the window
  // handles none before its start-up hook has returned.
  auto state = setup_app(std::move(options), *slot);
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    end_process(1);
  }
  if (!update.endpoint.empty()) {
    auto updater = make_updater(update, **state);
    if (!updater) {
      std::fprintf(stderr, "tessavon-bridge: %s\n", updater.error().c_str());
      end_process(2);
    }
    auto* facilities = new Facilities();
    auto* updates = new UpdateFacilities(
        *dispatcher, [updater = *updater] { return updater; },
        [bridge](long long channel, std::string message) {
          bridge->send_channel(channel, std::move(message));
        });
    updates->add_to(*facilities);
    bridge->serve_facilities(facilities);
  }
  host->serve(*dispatcher, RpcServerOptions{.host = "bridge"});
  bridge->run(std::cin);
  host->stop_serving();
  end_process(0);
}

}  // namespace
}  // namespace tessavon

int main(int argc, char** argv) {
  tessavon::run(argc, argv);
}
