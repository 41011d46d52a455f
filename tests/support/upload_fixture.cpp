/*
 * Builds the pieces the upload tests drive by hand. The constructor picks how the Drive client
 * reaches the test server: the fixture's own client for Front::Plain, or a new client whose HTTPS
 * pool loads Caddy's root CA as an extra root and whose API bases point at Caddy. make_engine
 * wires that client, the DriveFixture's database and clock, a real UploadWorker and the recording
 * sink into a TransferEngine. upload, task and wait_done act on that engine, so make_engine must
 * run before them. The other helpers read back the server's Drive state and the transfers table.
 */
#include "support/upload_fixture.hpp"

#include <fstream>
#include <stdexcept>

#include "base/digest.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "engine/upload/upload_worker.hpp"
#include "http_client/root_certificates.hpp"
#include "store/statement.hpp"
#include "support/test_content.hpp"

namespace tessavon::testing {

UploadFixture::UploadFixture(Front front) : temp_archives(files.path() / "data" / "temp_archives") {
  if (front == Front::Plain) {
    drive = f.drive;
    return;
  }
  // The second argument is true only for Front::CaddyH3; CaddyNoH3 gets a Caddy without HTTP/3.
  caddy = std::make_unique<CaddyFront>(f.server.port(), front == Front::CaddyH3);
  const std::string ca = caddy->root_ca().string();
  auto roots =
      http::load_extra_root_certificates([ca](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "SSL_CERT_FILE") return ca;
        return std::nullopt;
      });
  http::PoolOptions options;
  options.data_dir = files.path();
  auto pool = http::build_http_clients(roots, options);
  if (!pool) throw std::runtime_error("pool through Caddy: " + pool.error().message);
  const std::string base = caddy->base_url();
  drive = new_drive_client(std::move(*pool), f.tokens,
                           DriveBases{base + "/drive/v3", base + "/upload/drive/v3"}, f.clock);
  f.server.clear_requests();  // Caddy's readiness probe
}

UploadFixture::~UploadFixture() {
  engine.reset();
  // A stalled handler must not keep the server from stopping.
  uploads.release();
}

TransferEngine& UploadFixture::make_engine(AppSettings settings) {
  EngineDeps deps;
  deps.db = f.db;
  // The engine gets its own copy of the client the constructor chose.
  deps.drive = std::make_shared<DriveClient>(drive);
  deps.settings = normalize_settings(std::move(settings));
  deps.upload_worker =
      std::make_shared<UploadWorker>(UploadWorkerOptions{.temp_archives_dir = temp_archives});
  deps.download_worker = download_worker ? download_worker : downloads;
  deps.events = sink;
  deps.clock = f.clock;
  auto made = TransferEngine::create(std::move(deps));
  if (!made) throw std::runtime_error("engine: " + made.error().message());
  // Replaces any earlier engine; the old one ends when its last shared owner lets go.
  engine = *made;
  return *engine;
}

std::filesystem::path UploadFixture::write_file(const std::filesystem::path& relative,
                                                std::uint64_t size, std::uint64_t seed) {
  // Relative paths land under the fixture's temporary folder; absolute ones are used as given.
  const auto path = relative.is_absolute() ? relative : files.path() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  // Each block's content comes from seed plus the block's offset in the file: 2.5 MiB is written
  // as 1048576, 1048576 and 524288 bytes from seed, seed+1048576 and seed+2097152. A size of 0
  // leaves an empty file.
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
    fill_test_content(seed + done, std::span<char>(block.data(), n));
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  // One check after the loop is enough: a failed open or write leaves the stream failed, and later
  // writes do nothing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::string UploadFixture::expected_md5(std::uint64_t size, std::uint64_t seed) {
  return test_content_md5(seed, size);
}

std::vector<TransferTask> UploadFixture::upload(const std::vector<std::string>& paths,
                                                const std::string& parent) {
  auto made = enqueue_upload_paths(*engine, paths, parent);
  if (!made) throw std::runtime_error("enqueue: " + made.error().message());
  engine->scheduler_pass();
  return *made;
}

TransferTask UploadFixture::task(const std::string& id) {
  auto live = engine->find_task(id);
  if (!live) throw std::runtime_error("no task " + id);
  // Copies the record under the live task's own mutex, so the snapshot is never half-written by a
  // running job.
  std::lock_guard lock(live->mutex);
  return live->task;
}

TransferTask UploadFixture::wait_done(const std::string& id) {
  // Both checks must hold at once: no job left for the task and a status outside Queued, Hashing
  // and Running. After 120 real seconds it throws.
  const bool ended = eventually(
      [&] {
        if (engine->has_job(id)) return false;
        const auto s = task(id).status;
        return s != TransferStatus::Queued && s != TransferStatus::Hashing &&
               s != TransferStatus::Running;
      },
      std::chrono::seconds(120));
  if (!ended) throw std::runtime_error("task " + id + " did not end");
  return task(id);
}

std::optional<std::string> UploadFixture::drive_content(const std::string& file_id) {
  return f.server.with_drive([&](DriveState& d) -> std::optional<std::string> {
    const DriveItem* item = d.find(file_id);
    if (!item) return std::nullopt;
    return item->content;
  });
}

std::string UploadFixture::drive_md5(const std::string& file_id) {
  return f.server.with_drive([&](DriveState& d) -> std::string {
    const DriveItem* item = d.find(file_id);
    return item ? item->md5() : std::string("(missing)");
  });
}

std::optional<std::string> UploadFixture::row_resumable_uri(const std::string& id) {
  auto guard = lock_db(f.db).value();
  auto stmt =
      Statement::prepare(guard.handle(), "SELECT resumable_uri FROM transfers WHERE id = ?1")
          .value();
  (void)stmt.bind_all(id);
  // A missing row and a NULL column both answer nullopt.
  if (!stmt.step().value() || stmt.column_is_null(0)) return std::nullopt;
  return stmt.column_text(0).value();
}

std::uint64_t UploadFixture::row_transferred_bytes(const std::string& id) {
  auto guard = lock_db(f.db).value();
  auto stmt =
      Statement::prepare(guard.handle(), "SELECT transferred_bytes FROM transfers WHERE id = ?1")
          .value();
  (void)stmt.bind_all(id);
  // A missing row answers 0.
  if (!stmt.step().value()) return 0;
  return static_cast<std::uint64_t>(stmt.column_int64(0).value());
}

}  // namespace tessavon::testing
