#include "lib/command_line.hpp"

#include <map>

namespace tessavon {

std::string usage_text(std::string_view program) {
  const std::string pad(program.size() + 8, ' ');
  return "usage: " + std::string(program) +
         " [--data-dir DIR] [--drive-api-base URL] [--upload-base URL]\n" + pad +
         "[--oauth-token-url URL] [--oauth-auth-url URL]\n";
}

std::expected<std::optional<SetupOptions>, std::string> parse_command_line(int argc, char** argv) {
  SetupOptions options;
  const std::map<std::string_view, std::string*> values = {
      {"--drive-api-base", &options.drive_api_base},
      {"--upload-base", &options.upload_base},
      {"--oauth-token-url", &options.oauth_token_url},
      {"--oauth-auth-url", &options.oauth_auth_url},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help" || name == "-h") return std::nullopt;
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

}  // namespace tessavon
