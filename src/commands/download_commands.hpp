// The bodies of the two download commands, each answering the tasks it
// queued (an array of task records, status "queued", in the
// order made). Arguments arrive already decoded; `items` is read with
// read_download_items (engine/enqueue_downloads.hpp). The dispatcher turns
// an error into its answer with app_error_to_ipc.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "commands/app_state.hpp"
#include "engine/download/enqueue_downloads.hpp"

namespace tessavon::commands {

// enqueue_downloads {items, targetDir?}
Result<std::vector<TransferTask>> enqueue_downloads(AppState& state,
                                                    const std::vector<DownloadItemInput>& items,
                                                    const std::optional<std::string>& target_dir);

// enqueue_download_from_links {rawInput, targetDir?}
Result<std::vector<TransferTask>> enqueue_download_from_links(
    AppState& state, const std::string& raw_input, const std::optional<std::string>& target_dir);

}  // namespace tessavon::commands
