// The program people and scripts start: `tessavon VERB ...` talks to the
// engine of a data folder (see `tessavon --help`), `tessavon daemon` is that
// engine without a window, and `tessavon` alone opens the window.
//
// It links only what talking to an engine takes, so it starts fast: the
// window is a program of its own, and so is the command line with the
// engine linked in (tessavon-engine-cli), which runs `daemon` and the verbs
// that work in-process. Both are started in this process's place, with the
// same arguments, so what they print and answer is theirs.

#include <cstdio>

#include "lib/app/app_config.hpp"
#include "lib/cli/cli_options.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/program_launch.hpp"
#include "lib/cli/verbs.hpp"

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
  if (request.verb == "daemon") return cli::exec_engine_cli(argc, argv);
  return cli::run_verb(request,
                       [&](const cli::CliRequest&) { return cli::exec_engine_cli(argc, argv); });
}
