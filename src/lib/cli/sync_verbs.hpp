// The sync verbs: the one-shot `sync DIR --to ID`, the remembered pairs
// (`sync add|list|run|pause|remove`) and `changes`, Drive's change feed for
// scripts. Each is a call of the command table over the engine's socket.
#pragma once

#include "lib/cli/cli_options.hpp"
#include "lib/cli/engine_session.hpp"

namespace tessavon::cli {

int run_sync_verb(EngineSession& session, const CliRequest& request);
int run_changes(EngineSession& session, const CliRequest& request);

}  // namespace tessavon::cli
