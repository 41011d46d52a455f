// The options the window and the headless bridge take, for tests and the
// demo: another data folder and other Drive and OAuth addresses.
//   [--data-dir DIR] [--drive-api-base URL] [--upload-base URL]
//   [--oauth-token-url URL] [--oauth-auth-url URL]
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

}  // namespace tessavon
