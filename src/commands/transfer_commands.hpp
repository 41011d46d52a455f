// The bodies of the queue commands (all but the three enqueue commands) and of
// the two settings commands, each answering the command's JSON text: "null"
// for the commands without a result. Arguments arrive already decoded; the
// dispatcher turns an error into its answer with app_error_to_ipc.
#pragma once

#include <string>

#include "base/error.hpp"
#include "engine/engine.hpp"
#include "store/settings.hpp"

namespace tessavon::commands {

Result<std::string> list_transfers(TransferEngine& engine);
Result<std::string> pause_transfer(TransferEngine& engine, const std::string& task_id);
Result<std::string> resume_transfer(TransferEngine& engine, const std::string& task_id);
Result<std::string> cancel_transfer(TransferEngine& engine, const std::string& task_id);
Result<std::string> remove_transfer(TransferEngine& engine, const std::string& task_id);
Result<std::string> pause_all(TransferEngine& engine);
Result<std::string> resume_all(TransferEngine& engine);
Result<std::string> retry_failed(TransferEngine& engine);
Result<std::string> cancel_all(TransferEngine& engine);
Result<std::string> clear_finished(TransferEngine& engine);

// The live settings; update_settings answers the normalised settings now in
// force (the same text it stored under "app_settings").
Result<std::string> get_settings(TransferEngine& engine);
Result<std::string> update_settings(TransferEngine& engine, const AppSettings& settings);

}  // namespace tessavon::commands
