// The verbs about the engine itself: `status` (never starts one) and `stop`
// (only a background engine stops this way).
#pragma once

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

int run_status(const CliRequest& request);
int run_stop(const CliRequest& request);

}  // namespace tessavon::cli
