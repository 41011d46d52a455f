// The program people and scripts start: `tessavon VERB ...` talks to the
// engine of a data folder (see `tessavon --help`), `tessavon daemon` is that
// engine without a window, and `tessavon` alone opens the window. None of it
// loads GTK: the window is its own program.

#include <cstdio>

#include "lib/app_config.hpp"
#include "lib/cli/cli_options.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/verbs.hpp"
#include "lib/cli/window_launch.hpp"

int main(int argc, char** argv) {
  using namespace tessavon;
  auto parsed = cli::parse_cli(argc, argv);
  if (!parsed.request) {
    if (parsed.out == "--version") {
      std::printf("tessavon %.*s\n", static_cast<int>(app_version().size()), app_version().data());
      return cli::kExitOk;
    }
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return parsed.exit_code;
  }
  const cli::CliRequest& request = *parsed.request;
  if (request.verb.empty()) return cli::exec_window(argc, argv);
  return cli::run_verb(request);
}
