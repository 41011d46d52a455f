#include "commands/upload_commands.hpp"

#include "base/utf8.hpp"
#include "drive_api/drive_ids.hpp"
#include "engine/upload/enqueue_uploads.hpp"

namespace tessavon::commands {

namespace {

// Checked before anything is queued: a malformed id would otherwise queue
// tasks that Drive refuses one by one, long after the drop.
Result<std::string> upload_parent_id(const std::optional<std::string>& given) {
  if (!given) return std::string("root");
  // My Drive's alias is the one place id a file can be put in.
  if (utf8::trim_white_space(*given) == "root") return std::string("root");
  return checked_item_id(*given);
}

}  // namespace

Result<QueuedUploads> enqueue_uploads(TransferEngine& engine, const std::vector<std::string>& paths,
                                      const std::optional<std::string>& drive_parent_id) {
  const std::string parent = TV_TRY(upload_parent_id(drive_parent_id));
  return enqueue_uploads_leaving_out_invalid_names(engine, paths, parent);
}

Result<QueuedUploads> enqueue_uploads(AppState& state, const std::vector<std::string>& paths,
                                      const std::optional<std::string>& drive_parent_id) {
  if (!state.engine) return fail(engine_not_ready());
  return enqueue_uploads(*state.engine, paths, drive_parent_id);
}

}  // namespace tessavon::commands
