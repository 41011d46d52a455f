// The verbs of the command line. Each one maps onto commands of the one
// command table, called over the engine's socket, and prints their answers
// for people (aligned columns, Vietnamese texts) or, with --json/--ndjson, as
// the engine wrote them.
#pragma once

#include <functional>

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

// Runs a verb other than `daemon`; answers the exit code. A verb the table
// marks InProcessVerb goes to `in_process`: its code where this program has
// it, else the hand-over to the program that does.
int run_verb(const CliRequest& request, const std::function<int(const CliRequest&)>& in_process);

}  // namespace tessavon::cli
