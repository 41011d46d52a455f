// The command line with the engine linked in: what `tessavon` starts in its
// own place for `daemon` and for the verbs that work in-process (see
// lib/cli/tessavon_main.cpp). It takes the same arguments and runs every
// verb as `tessavon` would, so it answers the same whichever it is given.

#include <string>
#include <vector>

#include "lib/cli/cli_options.hpp"
#include "lib/cli/local/in_process_verbs.hpp"
#include "lib/cli/program_launch.hpp"
#include "lib/cli/verbs.hpp"
#include "lib/daemon/daemon.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/process_exit.hpp"

int main(int argc, char** argv) {
  using namespace tessavon;
  auto parsed = cli::parse_cli(argc, argv);
  if (!parsed.request) return cli::answer_without_request(parsed);
  const cli::CliRequest& request = *parsed.request;
  if (request.verb.empty()) return cli::exec_window(argc, argv);
  if (request.verb == "daemon") {
    // The engine reads its own options, as `tessavon-daemon` does.
    std::vector<std::string> args = {"tessavon daemon"};
    for (auto& a : cli::engine_arguments(request.global)) args.push_back(std::move(a));
    for (const auto& a : request.daemon_args) args.push_back(a);
    std::vector<char*> daemon_argv;
    for (auto& a : args) daemon_argv.push_back(a.data());
    daemon_argv.push_back(nullptr);
    end_process(daemon_main(static_cast<int>(args.size()), daemon_argv.data(), &embedded_assets()));
  }
  return cli::run_verb(request, cli::run_in_process);
}
