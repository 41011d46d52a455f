// The whole queue as the command line reads it: the engine answers
// list_transfers a page at a time, and a verb that speaks of every task
// (list, show, --all, wait, watch) follows the pages to the last one.
#pragma once

#include <expected>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/cli/engine_session.hpp"
#include "store/transfer_task.hpp"

namespace tessavon::cli {

// Every task's record as the wire has it, in the listing's order (newest
// first). The failure is the exit code, its text already on stderr.
std::expected<nlohmann::ordered_json, int> read_every_task(EngineSession& session);

// The same records read as tasks.
std::expected<std::vector<TransferTask>, int> read_every_task_record(EngineSession& session);

}  // namespace tessavon::cli
