// The body of the `enqueue_uploads` command: queues the dropped files and
// folders and answers {"tasks": the new tasks as they were made (status
// "queued") in the order made, "invalidNames": the readable paths of the
// items left out because their names are not valid UTF-8}. The dispatcher decodes
// `paths` (required) and `driveParentId` (optional; absent or null means
// "root") and turns an error into its answer with app_error_to_ipc. The
// parent id is checked before anything is queued (checked_item_id, trimmed;
// "root" is the one place id allowed): a malformed one, or "trash",
// "shared-with-me" or "shared-drives", answers InvalidInput.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "commands/app_state.hpp"
#include "engine/engine.hpp"
#include "engine/upload/enqueue_uploads.hpp"

namespace tessavon::commands {

Result<QueuedUploads> enqueue_uploads(TransferEngine& engine, const std::vector<std::string>& paths,
                                      const std::optional<std::string>& drive_parent_id);
Result<QueuedUploads> enqueue_uploads(AppState& state, const std::vector<std::string>& paths,
                                      const std::optional<std::string>& drive_parent_id);

}  // namespace tessavon::commands
