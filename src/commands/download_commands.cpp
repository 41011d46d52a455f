#include "commands/download_commands.hpp"

#include "commands/data_folder_sources.hpp"
#include "engine/download/drive_links.hpp"

namespace tessavon::commands {

namespace {

Result<TransferEngine*> engine_of(AppState& state) {
  if (!state.engine) return fail(engine_not_ready());
  return state.engine.get();
}

// Without a folder of its own a download goes to the settings' folder,
// which may have been set before the data folder was refused as a target:
// it is refused the same way.
Status refuse_default_folder(AppState& state, const std::optional<std::string>& target_dir) {
  if (target_dir) return {};
  const std::string folder = state.engine->get_settings().downloadDir;
  return refuse_data_folder(state.data_dir, std::span(&folder, 1), PathUse::Target);
}

}  // namespace

Result<std::vector<TransferTask>> enqueue_downloads(AppState& state,
                                                    const std::vector<DownloadItemInput>& items,
                                                    const std::optional<std::string>& target_dir) {
  TransferEngine* engine = TV_TRY(engine_of(state));
  TV_CHECK(refuse_default_folder(state, target_dir));
  return enqueue_download_item(*engine, items, target_dir);
}

Result<std::vector<TransferTask>> enqueue_download_from_links(
    AppState& state, const std::string& raw_input, const std::optional<std::string>& target_dir) {
  TransferEngine* engine = TV_TRY(engine_of(state));
  TV_CHECK(refuse_default_folder(state, target_dir));
  return tessavon::enqueue_download_from_links(*engine, state.drive, raw_input, target_dir);
}

}  // namespace tessavon::commands
