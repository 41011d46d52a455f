// A transfer engine with a download worker (the real one in most tests) against the local Drive
// test server: the signed-in DriveFixture (database, server, client), the
// media routes, a download folder, a recording event sink and the system
// clock. The engine can be dropped and built again on the same database, as
// after a restart. Optionally the Drive client goes through Caddy (TLS,
// HTTP/2 and HTTP/3) instead of plain HTTP.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "support/caddy.hpp"
#include "support/drive_fixture.hpp"
#include "support/engine_fakes.hpp"
#include "support/media_routes.hpp"
#include "support/temp_dir.hpp"

namespace tessavon::testing {

class DownloadFixture {
 public:
  enum class Front { Plain, Caddy };

  explicit DownloadFixture(Front front = Front::Plain);
  ~DownloadFixture();

  // Builds the engine from what the database holds now, with the given
  // download worker, and starts its scheduler (unless told not to). The
  // engine runs on the system clock unless given another.
  std::shared_ptr<TransferEngine> start_engine(AppSettings settings,
                                               std::shared_ptr<TransferWorker> download_worker,
                                               bool run_scheduler = true,
                                               std::shared_ptr<Clock> clock = nullptr);
  // Stops the engine (running jobs end paused) and forgets it.
  void drop_engine() { engine.reset(); }

  // Adds a file under My Drive and answers its id.
  std::string add_file(const std::string& name, std::string content,
                       const std::string& mime_type = "application/octet-stream");

  // Waits until the task's status satisfies `done`; the task as it was then.
  std::optional<TransferTask> wait_for(
      const std::string& task_id, const std::function<bool(TransferStatus)>& done,
      std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // Waits until the task has left running/hashing/queued.
  std::optional<TransferTask> wait_settled(const std::string& task_id);

  AppSettings settings() const;

  DriveFixture drive;
  MediaRoutes media{drive.server};
  std::unique_ptr<CaddyFront> caddy;
  // The client the engine uses (plain, or through Caddy).
  std::shared_ptr<DriveClient> client;
  TempDir downloads;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<FakeWorker> uploads = std::make_shared<FakeWorker>();
  std::shared_ptr<TransferEngine> engine;
};

}  // namespace tessavon::testing
