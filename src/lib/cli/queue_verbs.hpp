// The verbs of the queue: upload and download (which add tasks), list and
// show (which read them), and pause, resume, cancel, retry and remove.
#pragma once

#include "lib/cli/cli_options.hpp"
#include "lib/cli/verb_table.hpp"

namespace tessavon::cli {

class EngineSession;

int run_upload(EngineSession& session, const CliRequest& request);
int run_download(EngineSession& session, const CliRequest& request);
int run_list(EngineSession& session, const CliRequest& request);
int run_show(EngineSession& session, const CliRequest& request);
// pause, resume, cancel, retry and remove: the row's single command for each
// task named, its bulk one for --all (without one, the single command for
// every task of the listing), and its `done` words.
int run_task_verb(EngineSession& session, const CliRequest& request);

// Local paths are checked, as the verb's row says, before any engine is
// asked or started: a path that does not exist queues nothing
// (kExitNotFound).
int check_local_paths(const Verb& verb, const CliRequest& request);

}  // namespace tessavon::cli
