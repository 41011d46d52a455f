// An engine with the real upload worker against the test server: the Drive
// fixture (signed in, injected RecordingClock, temporary database), Drive's
// upload routes, optionally Caddy in front (HTTP/2 and HTTP/3, or HTTP/2
// only with the UDP port closed), a recording event sink, and local files
// of deterministic content. The scheduler loop is not started: tests run
// passes themselves, so nothing starts behind their back.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive_api/drive_client.hpp"
#include "engine/engine.hpp"
#include "store/settings.hpp"
#include "support/caddy.hpp"
#include "support/drive_fixture.hpp"
#include "support/engine_fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/upload_routes.hpp"

namespace tessavon::testing {

enum class Front { Plain, CaddyH3, CaddyNoH3 };

class UploadFixture {
 public:
  explicit UploadFixture(Front front = Front::Plain);
  ~UploadFixture();

  // Builds the engine (on whatever the database holds now) with the upload
  // worker; the download worker is `download_worker` when set, else the fake.
  TransferEngine& make_engine(AppSettings settings = default_settings());
  void reset_engine() { engine.reset(); }

  // A local file of `size` test bytes (test_content.hpp from `seed`).
  std::filesystem::path write_file(const std::filesystem::path& relative, std::uint64_t size,
                                   std::uint64_t seed = 0);
  // The expected MD5 of such a file.
  static std::string expected_md5(std::uint64_t size, std::uint64_t seed = 0);

  // enqueue_upload_paths, then one scheduler pass.
  std::vector<TransferTask> upload(const std::vector<std::string>& paths,
                                   const std::string& parent = "root");
  // Waits (real time) until the task's status is one of the final or
  // stopped ones and its job has ended; answers its record.
  TransferTask wait_done(const std::string& id);
  TransferTask task(const std::string& id);
  // The stored content of a Drive file, or nullopt.
  std::optional<std::string> drive_content(const std::string& file_id);
  std::string drive_md5(const std::string& file_id);
  // The row's resumable_uri column.
  std::optional<std::string> row_resumable_uri(const std::string& id);
  // The row's transferred_bytes column: what a start after a kill reads.
  std::uint64_t row_transferred_bytes(const std::string& id);

  DriveFixture f;
  UploadRoutes uploads{f.server};
  std::unique_ptr<CaddyFront> caddy;
  DriveClient drive;
  TempDir files;
  std::filesystem::path temp_archives;  // the worker's own archive folder
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<FakeWorker> downloads = std::make_shared<FakeWorker>();
  std::shared_ptr<TransferWorker> download_worker;
  std::shared_ptr<TransferEngine> engine;
};

}  // namespace tessavon::testing
