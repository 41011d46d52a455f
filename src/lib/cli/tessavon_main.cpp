// The program people and scripts start: `tessavon VERB ...` talks to the
// engine of a data folder (see `tessavon --help`), `tessavon daemon` is that
// engine without a window, and `tessavon` alone opens the window.
//
// It links only what talking to an engine takes, so it starts fast: the
// window is a program of its own, and so is the command line with the
// engine linked in (tessavon-engine-cli), which runs `daemon` and the verbs
// that work in-process. Both are started in this process's place, with the
// same arguments, so what they print and answer is theirs.

#include "lib/cli/cli_options.hpp"
#include "lib/cli/program_launch.hpp"
#include "lib/cli/verbs.hpp"

int main(int argc, char** argv) {
  using namespace tessavon;
  auto parsed = cli::parse_cli(argc, argv);
  if (!parsed.request) return cli::answer_without_request(parsed);
  const cli::CliRequest& request = *parsed.request;
  if (request.verb.empty()) return cli::exec_window(argc, argv);
  if (request.verb == "daemon") return cli::exec_engine_cli(argc, argv);
  return cli::run_verb(request,
                       [&](const cli::CliRequest&) { return cli::exec_engine_cli(argc, argv); });
}
