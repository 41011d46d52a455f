#include "commands/download_commands.hpp"

#include "engine/download/drive_links.hpp"

namespace tessavon::commands {

namespace {

Result<TransferEngine*> engine_of(AppState& state) {
  if (!state.engine) return fail(engine_not_ready());
  return state.engine.get();
}

}  // namespace

Result<std::vector<TransferTask>> enqueue_downloads(AppState& state,
                                                    const std::vector<DownloadItemInput>& items,
                                                    const std::optional<std::string>& target_dir) {
  TransferEngine* engine = TV_TRY(engine_of(state));
  return enqueue_download_item(*engine, items, target_dir);
}

Result<std::vector<TransferTask>> enqueue_download_from_links(
    AppState& state, const std::string& raw_input, const std::optional<std::string>& target_dir) {
  TransferEngine* engine = TV_TRY(engine_of(state));
  return tessavon::enqueue_download_from_links(*engine, state.drive, raw_input, target_dir);
}

}  // namespace tessavon::commands
