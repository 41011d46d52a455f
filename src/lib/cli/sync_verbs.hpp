// The sync verbs: the one-shot `sync DIR --to ID`, the remembered pairs
// (`sync add|list|run|pause|remove`) and `changes`, Drive's change feed for
// scripts. Each is a call of the command table over the engine's socket.
#pragma once

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

class EngineSession;

int run_sync_once(EngineSession& session, const CliRequest& request);
int run_sync_add(EngineSession& session, const CliRequest& request);
int run_sync_list(EngineSession& session, const CliRequest& request);
int run_sync_run(EngineSession& session, const CliRequest& request);
int run_sync_pause(EngineSession& session, const CliRequest& request);
int run_sync_remove(EngineSession& session, const CliRequest& request);
int run_changes(EngineSession& session, const CliRequest& request);

}  // namespace tessavon::cli
