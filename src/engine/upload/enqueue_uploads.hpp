// Turning local files and folders into queued upload tasks. A folder is
// mirrored on Drive (itself and every folder below it, reusing folders that
// already exist) and each file becomes one task into the Drive folder of its
// own local folder. Every task is stored, joins the task map and is
// announced the moment it is made; the scheduler starts it later.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"
#include "engine/engine.hpp"
#include "store/transfer_task.hpp"

namespace tessavon {

// The folder name used for a folder argument without a last component.
inline constexpr std::string_view kUploadedFolderName = "UploadedFolder";

// What the `enqueue_uploads` command answers: the tasks made, in the order
// made, and the items left out because their names are not valid UTF-8
// (their readable paths, in the order met).
struct QueuedUploads {
  std::vector<TransferTask> tasks;
  std::vector<std::string> invalidNames;
};
const json::Record<QueuedUploads>& json_record(std::type_identity<QueuedUploads>);
std::string queued_uploads_json(const QueuedUploads& queued);

// Each path in order: a folder is mirrored under `drive_parent_id` and
// walked; a file is enqueued into `drive_parent_id`; a path that does not
// exist, cannot be read or is neither is skipped. An item whose name is not
// valid UTF-8 (a path given that is the readable form of one, or a file or
// folder inside a folder given) is left out, a folder with everything in
// it, and listed in invalidNames; everything else is queued. Wakes the
// scheduler once after the last path (also when nothing was made). The
// first error ends the call: tasks made before it stay queued, stored and
// announced, and the scheduler is not woken.
Result<QueuedUploads> enqueue_uploads_leaving_out_invalid_names(
    TransferEngine& engine, const std::vector<std::string>& paths,
    const std::string& drive_parent_id);

// As above for callers that hand over paths they made themselves: any name
// that is not valid UTF-8 refuses the whole call before anything is made,
// with non_utf8_names_error naming them all.
Result<std::vector<TransferTask>> enqueue_upload_paths(TransferEngine& engine,
                                                       const std::vector<std::string>& paths,
                                                       const std::string& drive_parent_id);

// One queued upload task for one file (links followed), stored, in the task
// map and announced before the call returns. Never wakes the scheduler. The
// name on Drive is `drive_name`, else the path's last component. With
// `update_file_id` the upload gives that Drive file a new revision (same id,
// name, parents and sharing) instead of creating a file.
Result<TransferTask> enqueue_upload_file(TransferEngine& engine, const std::filesystem::path& path,
                                         const std::string& drive_parent_id,
                                         std::optional<std::string> drive_name = std::nullopt,
                                         std::optional<std::string> update_file_id = std::nullopt);

}  // namespace tessavon
