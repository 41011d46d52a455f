// The options the window and the headless bridge take, for tests and the
// demo: another data folder and other Drive and OAuth addresses.
//   [--data-dir DIR] [--drive-api-base URL] [--upload-base URL]
//   [--oauth-token-url URL] [--oauth-auth-url URL]
// The bridge also takes an update server of its own, so the page's update
// flow can run against the real updater with test keys:
//   [--update-endpoint URL --update-pubkey BASE64 --update-executable PATH]
//   [--update-version VERSION] [--update-ca-file PEM]
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/setup_app.hpp"

namespace tessavon {

// The usage text for `program`.
std::string usage_text(std::string_view program);

// nullopt when --help or -h was asked for; the error says what is wrong.
// An explicit data folder is made absolute here, once.
std::expected<std::optional<SetupOptions>, std::string> parse_command_line(int argc, char** argv);

// The bridge's updater. Without an endpoint the bridge serves no updater.
struct BridgeUpdateOptions {
  std::string endpoint;
  std::string pubkey;      // Base64 of the minisign public-key file
  std::string executable;  // the file an update replaces
  std::string version;     // empty: the build's own
  std::string ca_file;     // trusted roots of the update server; empty: the system's
};

struct BridgeCommandLine {
  SetupOptions setup;
  BridgeUpdateOptions update;
};

std::string bridge_usage_text();

// As parse_command_line, with the update options; an endpoint needs the
// public key and the executable.
std::expected<std::optional<BridgeCommandLine>, std::string> parse_bridge_command_line(int argc,
                                                                                       char** argv);

}  // namespace tessavon
