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
#include "lib/process_exit.hpp"
#include "lib/setup_app.hpp"
#include "platform/dbus_keep_awake.hpp"
#include "platform/secret_service_store.hpp"

namespace tessavon {
namespace {

constexpr const char* kUsage =
    "usage: tessavon-bridge [--data-dir DIR] [--drive-api-base URL] [--upload-base URL]\n"
    "                       [--oauth-token-url URL] [--oauth-auth-url URL]\n";

[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "tessavon-bridge: %s\n%s", why.c_str(), kUsage);
  end_process(2);
}

SetupOptions parse_options(int argc, char** argv) {
  SetupOptions options;
  const std::map<std::string_view, std::string*> values = {
      {"--drive-api-base", &options.drive_api_base},
      {"--upload-base", &options.upload_base},
      {"--oauth-token-url", &options.oauth_token_url},
      {"--oauth-auth-url", &options.oauth_auth_url},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      end_process(0);
    }
    if (i + 1 >= argc) usage_error(std::string(name) + " needs a value");
    const std::string value = argv[++i];
    if (value.empty()) usage_error(std::string(name) + " needs a value");
    if (name == "--data-dir") {
      // An explicit folder is taken as given, made absolute once here.
      std::error_code ec;
      options.data_dir = std::filesystem::absolute(value, ec);
      if (ec) usage_error("--data-dir: " + ec.message());
    } else if (auto it = values.find(name); it != values.end()) {
      *it->second = value;
    } else {
      usage_error("unknown option " + std::string(name));
    }
  }
  return options;
}

[[noreturn]] void run(int argc, char** argv) {
  init_logging(stderr);
  SetupOptions options = parse_options(argc, argv);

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
