// The verbs that work in the command line's own process with the engine's
// code (InProcessVerb in the verb table), and what runs each. Only the
// engine's command line links them; the lean `tessavon` hands them over.
#pragma once

#include <span>
#include <string_view>

#include "lib/cli/cli_options.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {

struct InProcessRunner {
  std::string_view verb;  // a name of the verb table ("token create")
  OwnVerb run;
};

std::span<const InProcessRunner> in_process_runners();

// Runs the in-process verb a request names.
int run_in_process(const CliRequest& request);

}  // namespace tessavon::cli
