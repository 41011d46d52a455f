#include "lib/setup_app.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "auth/token_refresh.hpp"
#include "auth/token_store.hpp"
#include "base/ipc_error.hpp"
#include "base/logging.hpp"
#include "commands/data_folder_sources.hpp"
#include "drive_api/drive_client.hpp"
#include "engine/upload/upload_rules.hpp"
#include "http_client/pool.hpp"
#include "lib/app/app_config.hpp"
#include "platform/dbus_keep_awake.hpp"
#include "platform/opener.hpp"
#include "platform/secret_service_store.hpp"
#include "store/db.hpp"
#include "store/settings.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kSetupLog = "tessavon_lib::setup";

std::string error_text(const AppError& e) {
  return ipc_error_text(e);
}

}  // namespace

void ignore_file_size_signal() {
  // Past a file-size limit (ulimit -f) a write would kill the process with
  // SIGXFSZ; ignored, the write fails with EFBIG and the task that made it
  // fails with an Io error instead.
  std::signal(SIGXFSZ, SIG_IGN);
}

void use_desktop_services(SetupOptions& options) {
  options.credentials = std::make_shared<SecretServiceStore>();
  options.keep_awake = std::make_shared<DbusKeepAwake>();
  options.opener = std::make_shared<DesktopOpener>();
}

std::expected<std::shared_ptr<AppState>, std::string> setup_app(SetupOptions options,
                                                                ManagedState<AppState>& slot) {
  // Buffers of a megabyte or more (pictures, their answers, large listings)
  // are mapped for themselves and given back to the system when freed.
  // glibc's own threshold grows to 32 MiB after the first such buffer is
  // freed, and each worker thread's arena then kept the pictures it had
  // held: 60 previews on 60 workers left the bridge at 1.4 GB resident.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);

  if (!options.events) return std::unexpected(std::string("no event sink for the engine"));
  ignore_file_size_signal();
  auto clock = options.clock ? options.clock : system_clock();

  // 1, 2. The data folder, private to the user; 3. its thumbnails.
  auto prepared = prepare_data_dir(options);
  if (!prepared) return std::unexpected(prepared.error());
  const std::filesystem::path data_dir = *prepared;
  const auto thumbs_dir = data_dir / kThumbsFolderName;
  if (auto made = create_private_dirs(thumbs_dir); !made) return std::unexpected(made.error());
  if (auto safe = secure_private_dir(thumbs_dir); !safe) return std::unexpected(safe.error());

  // 4. The database with its schema.
  auto db = open_db(data_dir);
  if (!db) return std::unexpected(error_text(db.error()));

  // 5. The stored settings (a text that cannot be read is kept aside and the
  // defaults used; only a database failure stops start-up).
  auto settings = load_settings(*db);
  if (!settings) return std::unexpected(error_text(settings.error()));

  // 6, 7. The HTTP client pool with any extra trusted roots.
  const auto extra_roots = http::load_extra_root_certificates(options.env);
  http::PoolOptions pool_options;
  pool_options.data_dir = data_dir;
  pool_options.clock = clock;
  auto clients = http::build_http_clients(extra_roots, pool_options);
  if (!clients) return std::unexpected(error_text(AppError::http(clients.error())));

  // 8. The token store, and its copy for the Drive client.
  TokenStoreOptions token_options;
  token_options.token_url =
      options.oauth_token_url.empty() ? std::string(kGoogleTokenUrl) : options.oauth_token_url;
  token_options.credentials =
      options.credentials ? options.credentials : std::make_shared<SecretServiceStore>();
  token_options.clock = clock;
  TokenStore tokens =
      open_token_store(data_dir, *db, http::primary_client(*clients), std::move(token_options));
  TokenStore drive_tokens = share_token_store(tokens);

  // 9. The Drive client, and its copy for the engine.
  DriveBases bases = google_drive_bases();
  if (!options.drive_api_base.empty()) bases.api_base = options.drive_api_base;
  if (!options.upload_base.empty()) bases.upload_base = options.upload_base;
  auto http3_usable = clients->http3_usable;
  DriveClient drive = new_drive_client(std::move(*clients), std::move(drive_tokens), bases, clock);
  auto engine_drive = std::make_shared<DriveClient>(share_drive_client(drive));

  // 10. The engine: unfinished transfers come back paused, those the last
  // stop interrupted marked so.
  TransferWorkers workers = options.workers ? *options.workers : make_transfer_workers(data_dir);
  EngineDeps deps;
  deps.db = *db;
  deps.drive = std::move(engine_drive);
  deps.settings = std::move(*settings);
  deps.upload_worker = std::move(workers.upload);
  deps.download_worker = std::move(workers.download);
  deps.events = options.events;
  deps.clock = clock;
  deps.set_tooltip = std::move(options.set_tooltip);
  deps.keep_awake = std::move(options.keep_awake);
  deps.rearm_http3 = [http3_usable] {
    if (http3_usable) http3_usable->store(true);
  };
  auto engine = TransferEngine::create(std::move(deps));
  if (!engine) return std::unexpected(error_text(engine.error()));

  // 10b. Archives of ZIP jobs that no upload will read any more (their job
  // was cut off, or their task went while the program was not running).
  // No ZIP job runs yet, so every folder in use belongs to a task.
  const auto swept = upload::sweep_temp_archives(data_dir / upload::kTempArchivesFolder,
                                                 (*engine)->list_transfers());
  if (swept > 0) log_info(kSetupLog, "removed {} unused temporary archive folders", swept);

  // 11. The tasks the last stop interrupted go on when this start is to
  // resume them, then the scheduler and the statistics ticker start. The
  // token store is open by now, so a resumed upload finds its account's
  // tokens at its first request.
  const bool resume =
      options.interrupted == InterruptedTasks::Resume ||
      (options.interrupted == InterruptedTasks::BySetting && (*engine)->settings().resumeOnStart);
  if (resume) {
    if (auto resumed = (*engine)->resume_interrupted(); !resumed) {
      log_warn(kSetupLog, "the interrupted transfers could not be resumed: {}",
               resumed.error().message());
    } else if (*resumed > 0) {
      log_info(kSetupLog, "resumed {} transfers the last stop interrupted", *resumed);
    }
  } else if (options.interrupted == InterruptedTasks::Held) {
    // Said even when there are none: the administrator sees the flag took.
    std::size_t held = 0;
    for (const auto& task : (*engine)->list_transfers())
      if (task.status == TransferStatus::Paused && task.pausedBy == kPausedByRestart) ++held;
    log_info(kSetupLog, "held {} interrupted tasks (--paused)", held);
  }
  (*engine)->start();

  // 12. The watches of the sync pairs kept in sync.
  std::shared_ptr<TransferEngine> transfer_engine = std::move(*engine);
  auto sync_pair_locks = std::make_shared<SyncPairLocks>();
  auto pair_watchers = std::make_unique<PairWatchers>(
      transfer_engine, sync_pair_locks,
      PairWatchOptions{.clock = clock, .check_folder = [data_dir](const std::string& folder) {
                         return refuse_data_folder_sources(data_dir, std::span(&folder, 1));
                       }});

  // 13. The state the commands, the window's close and the tray reach.
  auto state = std::make_shared<AppState>(AppState{
      .tokens = std::move(tokens),
      .drive = std::move(drive),
      .thumbs_dir = thumbs_dir,
      .engine = std::move(transfer_engine),
      .zip_jobs = std::make_unique<ZipJobRegistry>(),
      .opener = options.opener ? options.opener : std::make_shared<DesktopOpener>(),
      .oauth_auth_url = options.oauth_auth_url.empty() ? std::string(kGoogleOAuthAuthUrl)
                                                       : options.oauth_auth_url,
      .clock = clock,
      .data_dir = data_dir,
      .sync_pair_locks = std::move(sync_pair_locks),
      .pair_watchers = std::move(pair_watchers),
  });
  slot.manage(state);
  log_info(kSetupLog, "Tessavon {} started with the data folder {}", app_version(),
           data_dir.string());
  return state;
}

}  // namespace tessavon
