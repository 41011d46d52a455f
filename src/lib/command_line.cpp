/*
 * Reads `--name value` pairs into SetupOptions and, for the bridge, into BridgeUpdateOptions.
 * parse_options maps each option name to the string field it fills, and callers add their own
 * names through `extra`. parse_bridge_command_line then checks that the update options fit
 * together. Every option takes exactly one nonempty value, and --help or -h anywhere gives
 * nullopt.
 */
#include "lib/command_line.hpp"

#include <map>

namespace tessavon {

namespace {

using ValueTable = std::map<std::string_view, std::string*>;

// Reads `--name value` pairs into the setup options and the `extra` table.
std::expected<std::optional<SetupOptions>, std::string> parse_options(int argc, char** argv,
                                                                      const ValueTable& extra) {
  SetupOptions options;
  ValueTable values = {
      {"--drive-api-base", &options.drive_api_base},
      {"--upload-base", &options.upload_base},
      {"--oauth-token-url", &options.oauth_token_url},
      {"--oauth-auth-url", &options.oauth_auth_url},
  };
  // insert keeps keys already present, so an extra entry cannot replace a setup option's field.
  values.insert(extra.begin(), extra.end());
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help" || name == "-h") return std::nullopt;
    // --data-dir stays out of the table because its value is made absolute, not copied; any other
    // word not in the table is refused, including a bare argument.
    const bool known = name == "--data-dir" || values.contains(name);
    if (!known) return std::unexpected("unknown option " + std::string(name));
    if (i + 1 >= argc) return std::unexpected(std::string(name) + " needs a value");
    const std::string value = argv[++i];
    if (value.empty()) return std::unexpected(std::string(name) + " needs a value");
    if (name == "--data-dir") {
      std::error_code ec;
      options.data_dir = std::filesystem::absolute(value, ec);
      if (ec) return std::unexpected("--data-dir: " + ec.message());
    } else {
      *values.at(name) = value;
    }
  }
  return options;
}

}  // namespace

std::string usage_text(std::string_view program) {
  // Eight is the length of "usage: " plus the space after the program name, so the second line
  // starts under the first option.
  const std::string pad(program.size() + 8, ' ');
  return "usage: " + std::string(program) +
         " [--data-dir DIR] [--drive-api-base URL] [--upload-base URL]\n" + pad +
         "[--oauth-token-url URL] [--oauth-auth-url URL]\n";
}

std::expected<std::optional<SetupOptions>, std::string> parse_command_line(int argc, char** argv) {
  return parse_options(argc, argv, {});
}

std::string bridge_usage_text() {
  return usage_text("tessavon-bridge") +
         "                       [--update-endpoint URL --update-pubkey BASE64"
         " --update-executable PATH]\n"
         "                       [--update-version VERSION] [--update-ca-file PEM]\n";
}

std::expected<std::optional<BridgeCommandLine>, std::string> parse_bridge_command_line(
    int argc, char** argv) {
  BridgeUpdateOptions update;
  const ValueTable extra = {
      {"--update-endpoint", &update.endpoint},     {"--update-pubkey", &update.pubkey},
      {"--update-executable", &update.executable}, {"--update-version", &update.version},
      {"--update-ca-file", &update.ca_file},
  };
  auto setup = parse_options(argc, argv, extra);
  if (!setup) return std::unexpected(setup.error());
  if (!*setup) return std::nullopt;
  // For example, `--update-version 1` alone fails the next check, while an endpoint with pubkey
  // and executable passes and leaves version and ca_file empty.
  const bool any = !update.pubkey.empty() || !update.executable.empty() ||
                   !update.version.empty() || !update.ca_file.empty();
  if (update.endpoint.empty() && any)
    return std::unexpected("the update options need --update-endpoint");
  if (!update.endpoint.empty() && (update.pubkey.empty() || update.executable.empty()))
    return std::unexpected("--update-endpoint needs --update-pubkey and --update-executable");
  return BridgeCommandLine{std::move(**setup), std::move(update)};
}

}  // namespace tessavon
