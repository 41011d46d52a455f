/*
 * Builds the Drive client that a DownloadFixture's engine talks to, plain or through Caddy, then
 * assembles a TransferEngine from the fixture's database, that client, the fake upload worker, the
 * recording sink and a caller's download worker. Tests add files with add_file, start the engine
 * and poll a task through wait_for or wait_settled. Dropping and restarting the engine keeps the
 * same database.
 */
#include "support/download_fixture.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "http_client/root_certificates.hpp"

namespace tessavon::testing {

// Plain reuses the DriveFixture's own client, which talks straight to the test server.
DownloadFixture::DownloadFixture(Front front) {
  if (front == Front::Plain) {
    client = std::make_shared<DriveClient>(drive.drive);
    return;
  }
  caddy = std::make_unique<CaddyFront>(drive.server.port());
  // The lookup answers only SSL_CERT_FILE, pointing it at Caddy's root CA; every other name
  // answers nothing.
  auto roots =
      http::load_extra_root_certificates([&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "SSL_CERT_FILE") return caddy->root_ca().string();
        return std::nullopt;
      });
  http::PoolOptions options;
  // The pool's data folder sits in the fixture's temporary directory and is created before the
  // clients are built.
  options.data_dir = drive.dir.path() / "caddy-pool";
  std::filesystem::create_directories(options.data_dir);
  auto clients = http::build_http_clients(roots, options);
  if (!clients) {
    std::string causes;
    // Each cause is appended after a dash, so the thrown message carries the whole chain.
    for (const auto& c : clients.error().causes) causes += " — " + c;
    throw std::runtime_error("build_http_clients: " + clients.error().message + causes);
  }
  const std::string base = caddy->base_url();
  client = std::make_shared<DriveClient>(
      new_drive_client(*clients, drive.tokens,
                       DriveBases{base + "/drive/v3", base + "/upload/drive/v3"}, drive.clock));
}

DownloadFixture::~DownloadFixture() {
  // Released first, while the client, sink, workers and database it was built from still exist.
  engine.reset();
}

std::shared_ptr<TransferEngine> DownloadFixture::start_engine(
    AppSettings settings, std::shared_ptr<TransferWorker> download_worker, bool run_scheduler,
    std::shared_ptr<Clock> clock) {
  // An empty downloadDir falls back to the fixture's own download folder.
  if (settings.downloadDir.empty()) settings.downloadDir = downloads.path().string();
  EngineDeps deps;
  deps.db = drive.db;
  deps.drive = client;
  deps.settings = normalize_settings(settings);
  deps.upload_worker = uploads;
  deps.download_worker = std::move(download_worker);
  deps.events = sink;
  // A null clock means the system clock.
  deps.clock = clock ? std::move(clock) : system_clock();
  auto made = TransferEngine::create(std::move(deps));
  // A failed create becomes a test failure and answers nullptr instead of throwing.
  if (!made) {
    ADD_FAILURE() << made.error().message();
    return nullptr;
  }
  engine = *made;
  if (run_scheduler) engine->start_scheduler();
  return engine;
}

std::string DownloadFixture::add_file(const std::string& name, std::string content,
                                      const std::string& mime_type) {
  return drive.server.with_drive([&](DriveState& d) {
    // kDriveRootAlias places the file under My Drive; the answer is the id that d.add_file
    // returns.
    return d.add_file(name, kDriveRootAlias, std::move(content), mime_type);
  });
}

std::optional<TransferTask> DownloadFixture::wait_for(
    const std::string& task_id, const std::function<bool(TransferStatus)>& done,
    std::chrono::milliseconds timeout) {
  std::optional<TransferTask> seen;
  const bool reached = eventually(
      [&] {
        // With no engine, or an engine that does not know the task, the check stays false until
        // the timeout.
        auto live = engine ? engine->find_task(task_id) : nullptr;
        if (!live) return false;
        // The status is tested and the task copied under its mutex, so a worker cannot change it
        // halfway.
        std::lock_guard lock(live->mutex);
        if (!done(live->task.status)) return false;
        seen = live->task;
        return true;
      },
      timeout);
  if (!reached) return std::nullopt;
  // The job may still hold its slot for a moment; wait until it is gone, so
  // the next step sees a quiet engine.
  eventually([&] { return !engine->has_job(task_id); });
  return seen;
}

std::optional<TransferTask> DownloadFixture::wait_settled(const std::string& task_id) {
  // Any status other than these three ends the wait.
  return wait_for(task_id, [](TransferStatus s) {
    return s != TransferStatus::Queued && s != TransferStatus::Running &&
           s != TransferStatus::Hashing;
  });
}

AppSettings DownloadFixture::settings() const {
  AppSettings s = default_settings();
  s.downloadDir = downloads.path().string();
  return s;
}

}  // namespace tessavon::testing
