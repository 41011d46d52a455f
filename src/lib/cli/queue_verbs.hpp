// The verbs of the queue: upload and download (which add tasks), list and
// show (which read them), and pause, resume, cancel, retry and remove.
#pragma once

#include "lib/cli/cli_options.hpp"

namespace tessavon::cli {

class EngineSession;

int run_upload(EngineSession& session, const CliRequest& request);
int run_download(EngineSession& session, const CliRequest& request);
int run_list(EngineSession& session, const CliRequest& request);
int run_show(EngineSession& session, const CliRequest& request);
// pause, resume, cancel, retry and remove: the verb's commands in the verb
// table, the first for one task, the second (when it has one) for --all.
int run_task_verb(EngineSession& session, const CliRequest& request);

// Local paths are checked before any engine is asked or started: a path
// that does not exist queues nothing (kExitNotFound).
int check_local_paths(const CliRequest& request);

}  // namespace tessavon::cli
