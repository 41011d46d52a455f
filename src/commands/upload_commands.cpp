#include "commands/upload_commands.hpp"

#include "engine/upload/enqueue_uploads.hpp"

namespace tessavon::commands {

Result<QueuedUploads> enqueue_uploads(TransferEngine& engine, const std::vector<std::string>& paths,
                                      const std::optional<std::string>& drive_parent_id) {
  return enqueue_uploads_leaving_out_invalid_names(engine, paths, drive_parent_id.value_or("root"));
}

Result<QueuedUploads> enqueue_uploads(AppState& state, const std::vector<std::string>& paths,
                                      const std::optional<std::string>& drive_parent_id) {
  if (!state.engine) return fail(AppError::invalid_input("Bộ máy truyền tải chưa sẵn sàng."));
  return enqueue_uploads(*state.engine, paths, drive_parent_id);
}

}  // namespace tessavon::commands
