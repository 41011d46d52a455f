// The managed application state: the one object through which command
// bodies, the window-close handler and the tray reach the back end. Built
// once by the start-up hook and never changed afterwards; every member is a
// handle whose object carries its own locks.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "auth/oauth_login.hpp"
#include "auth/token_store.hpp"
#include "base/clock.hpp"
#include "drive_api/drive_client.hpp"
#include "engine/engine.hpp"
#include "files/preview_commands.hpp"
#include "local/pair_watch.hpp"
#include "local/sync_pairs.hpp"
#include "local/zip_jobs.hpp"
#include "platform/opener.hpp"

namespace tessavon {

// What a command that needs the transfer engine answers before start-up has
// made it.
inline AppError engine_not_ready() {
  return AppError::invalid_input("Bộ máy truyền tải chưa sẵn sàng.");
}

struct AppState {
  TokenStore tokens;
  DriveClient drive;
  std::filesystem::path thumbs_dir;
  std::shared_ptr<TransferEngine> engine;
  // After the engine, so it goes first: its jobs use the engine until they
  // are joined.
  std::unique_ptr<ZipJobRegistry> zip_jobs;

  // Platform services and addresses handed in at start-up rather than read
  // from globals, so tests and the headless bridge can point them elsewhere.
  std::shared_ptr<Opener> opener;
  std::string oauth_auth_url;
  std::shared_ptr<Clock> clock;
  std::filesystem::path data_dir;
  // Places for the image previews being fetched; the other calls wait.
  std::shared_ptr<ConcurrencyLimit> image_previews =
      std::make_shared<ConcurrencyLimit>(kMaxImagePreviewFetches);
  // Held by the sign-in that waits for the browser; a second one is refused.
  std::shared_ptr<SignInGate> sign_in_gate = std::make_shared<SignInGate>();
  // One run at a time per sync pair.
  std::shared_ptr<SyncPairLocks> sync_pair_locks = std::make_shared<SyncPairLocks>();
  // Last, so its thread is joined first: it runs pairs on the engine.
  std::unique_ptr<PairWatchers> pair_watchers;
};

}  // namespace tessavon
