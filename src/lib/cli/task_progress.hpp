// `wait` and `watch`: the tasks' progress as the engine's events report it.
// On a terminal one live line per task is redrawn in place; otherwise a
// plain line is printed when a task changes state or passes a tenth of its
// size; --ndjson prints every task record the engine sends, one per line.
#pragma once

#include <memory>

#include "lib/cli/cli_options.hpp"
#include "lib/cli/engine_link.hpp"

namespace tessavon::cli {

class EngineSession;

int run_wait(EngineSession& session, const CliRequest& request);
int run_watch(EngineSession& session, const CliRequest& request);

}  // namespace tessavon::cli
