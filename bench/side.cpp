/*
 * Runs one benchmark job in its own process. side_main reads the job file; run_side then builds a
 * data folder, database, token store, Drive client and transfer engine against the job's base URL,
 * enqueues the job's downloads and uploads (or resumes paused ones), and waits for them.
 * CompletionSink is the engine's event sink, and it is how the wait learns that tasks ended; it
 * counts each task id once. Each result, success or failure, leaves through answer as one JSON
 * line on stdout, and answer's return value becomes the exit code.
 */
#include "side.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "auth/oauth_config.hpp"
#include "auth/token_store.hpp"
#include "commands/app_state.hpp"
#include "commands/download_commands.hpp"
#include "commands/upload_commands.hpp"
#include "drive_api/drive_client.hpp"
#include "engine/download/downloader.hpp"
#include "engine/download/enqueue_downloads.hpp"
#include "engine/engine.hpp"
#include "engine/upload/upload_worker.hpp"
#include "http_client/pool.hpp"
#include "http_client/root_certificates.hpp"
#include "platform/memory_credential_store.hpp"
#include "store/db.hpp"
#include "store/settings.hpp"

namespace tessavon::bench {

namespace {

using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// Counts the tasks that reached a final state, from the "transfer:update"
// events the engine sends anyway (no polling of the task map).
class CompletionSink final : public EventSink {
 public:
  // Called for every engine event; anything but a transfer update returns at once.
  void emit(std::string_view event, std::string payload) override {
    if (event != kTransferUpdateEvent) return;
    // Only an end is counted: every other update (progress above all, and a
    // small file's queued and hashing) is skipped before it is parsed.
    constexpr std::string_view kEnds[] = {"\"status\":\"completed\"", "\"status\":\"skipped\"",
                                          "\"status\":\"failed\"", "\"status\":\"cancelled\""};
    // A cheap substring test on the raw payload, so only payloads that mention a final status are
    // parsed. The status is checked again after parsing, because the substring could also appear
    // elsewhere in the payload.
    if (std::ranges::none_of(
            kEnds, [&](std::string_view end) { return payload.find(end) != std::string::npos; }))
      return;
    // Parsed without exceptions: malformed JSON yields a discarded value, which fails the
    // is_object test below and is ignored.
    Json j = Json::parse(payload, nullptr, false);
    if (!j.is_object() || !j.contains("id") || !j.contains("status")) return;
    const std::string status = j["status"].get<std::string>();
    const bool good = status == "completed" || status == "skipped";
    const bool bad = status == "failed" || status == "cancelled";
    if (!good && !bad) return;
    std::lock_guard lock(mutex_);
    const std::string id = j["id"].get<std::string>();
    // A task id is counted once. A second final update for the same id finds it already in
    // finished_ and changes nothing, so completed_ plus failed_ always equals finished_.size().
    if (!finished_.insert(id).second) return;
    if (good) ++completed_;
    if (bad) {
      ++failed_;
      // Only the first failure's message is kept; later failures add to failed_ but leave error_
      // as it is.
      if (error_.empty() && j.contains("errorMessage") && j["errorMessage"].is_string())
        error_ = j["errorMessage"].get<std::string>();
    }
    changed_.notify_all();
  }

  // Waits until `count` tasks have finished; false on time-out.
  bool wait_for(std::size_t count, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    // Failed tasks also count toward the wait: with count 3, one completed task and two failed
    // ones return true. The predicate form also covers spurious wake-ups and tasks that finished
    // before the wait began.
    return changed_.wait_for(lock, timeout, [&] { return finished_.size() >= count; });
  }
  std::size_t completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
  }
  std::size_t failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  std::string error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  // mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Ids of tasks seen in a final state; wait_for compares its size against the count.
  std::set<std::string> finished_;
  std::size_t completed_ = 0;
  std::size_t failed_ = 0;
  std::string error_;
};

struct CpuTimes {
  double user = 0;
  double sys = 0;
};

// CPU time of the whole process (every thread), user and system, in seconds; for example, 2 s and
// 500000 µs give 2.5.
CpuTimes cpu_times() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6,
          static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6};
}

// The peak resident size so far (VmHWM), in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmHWM:   10240 kB". strtol skips the spaces after the six-character
    // prefix and stops at " kB", giving 10240.
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  // -1 when no VmHWM line was read, for example when /proc/self/status cannot be opened.
  return -1;
}

// Flushes straight away so the line is out before the process ends. The exit code is 0 only when
// "ok" is true.
int answer(Json out) {
  std::printf("%s\n", out.dump().c_str());
  std::fflush(stdout);
  return out.value("ok", false) ? 0 : 1;
}

int fail_with(const std::string& what) {
  return answer(Json{{"ok", false}, {"error", what}});
}

// The data folder: a temporary one removed on every way out, or the job's
// own, kept for the next process (a restart after a kill).
struct DataDir {
  // An empty path means a temporary folder. A non-empty path is created if it is missing, and it
  // is kept.
  explicit DataDir(const std::string& given) : keep(!given.empty()) {
    if (keep) {
      path = given;
      std::filesystem::create_directories(path);
      return;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessavon-side-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so pattern then holds the created
    // folder's name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~DataDir() {
    if (keep) return;
    std::error_code ec;
    // The error_code overload does not throw, so a failed removal cannot escape the destructor.
    std::filesystem::remove_all(path, ec);
  }
  bool keep;
  std::filesystem::path path;
};

int run_side(const Json& job) {
  // Taken before the data folder exists, so startup_s covers the folder, database, clients, tokens
  // and engine start.
  const auto started = SteadyClock::now();
  DataDir data(job.value("data_dir", std::string()));
  const std::string base = job.at("base").get<std::string>();
  const std::string token = job.at("token").get<std::string>();
  auto clock = system_clock();

  auto db = open_db(data.path);
  if (!db) return fail_with("open_db: " + db.error().debug_string());
  if (!store_oauth_config(*db, OAuthConfig{"bench-client", "bench-secret"}))
    return fail_with("store_oauth_config failed");

  // Extra trusted roots come from SSL_CERT_FILE, as in the product (Caddy's CA).
  http::PoolOptions pool_options;
  pool_options.data_dir = data.path;
  auto clients = http::build_http_clients(http::load_extra_root_certificates(), pool_options);
  if (!clients) return fail_with("build_http_clients: " + clients.error().message);

  auto credentials = std::make_shared<MemoryCredentialStore>();
  TokenStore tokens = open_token_store(
      data.path, *db, http::primary_client(*clients),
      TokenStoreOptions{.token_url = base + "/token", .credentials = credentials, .clock = clock});
  // The job's access token is stored with an expiry 24 hours past the clock's current time, in
  // seconds: unix_millis / 1000 + 86400.
  const StoredTokens stored{token, "bench-refresh", clock->unix_millis() / 1000 + 24 * 3600,
                            "Bearer"};
  if (!write_stored_tokens(*credentials, entry_user_name(std::nullopt),
                           entry_fallback_path(tokens, std::nullopt), stored))
    return fail_with("write_stored_tokens failed");
  auto drive = std::make_shared<DriveClient>(new_drive_client(
      *clients, tokens, DriveBases{base + "/drive/v3", base + "/upload/drive/v3"}, clock));

  AppSettings settings = default_settings();
  const Json s = job.value("settings", Json::object());
  // Read as an int and narrowed to the field's uint8_t. Each key missing from "settings" keeps its
  // default.
  settings.downloadStreams =
      static_cast<std::uint8_t>(s.value("downloadStreams", int{settings.downloadStreams}));
  settings.maxConcurrentDownloads =
      s.value("maxConcurrentDownloads", settings.maxConcurrentDownloads);
  settings.maxConcurrentUploads = s.value("maxConcurrentUploads", settings.maxConcurrentUploads);
  settings.enableHttp3 = s.value("enableHttp3", settings.enableHttp3);
  settings.verifyDownloadMd5 = s.value("verifyDownloadMd5", settings.verifyDownloadMd5);
  // Downloads land in the job's target_dir, or else in "downloads" inside the data folder.
  settings.downloadDir = job.value("target_dir", (data.path / "downloads").string());
  // Run after every override, so it sees the job's values and not only the defaults.
  settings = normalize_settings(settings);

  auto sink = std::make_shared<CompletionSink>();
  EngineDeps deps;
  deps.db = *db;
  deps.drive = drive;
  deps.settings = settings;
  deps.upload_worker =
      std::make_shared<UploadWorker>(UploadWorkerOptions{data.path / "temp_archives"});
  // "checkpoints": false measures a download without its periodic saves
  // and syncs (the kill-and-restart scenario's comparison).
  deps.download_worker =
      std::make_shared<DownloadWorker>(DownloadOptions{job.value("checkpoints", true)});
  // The wait below learns that tasks ended through this sink.
  deps.events = sink;
  deps.clock = clock;
  auto engine = TransferEngine::create(std::move(deps));
  if (!engine) return fail_with("TransferEngine::create: " + engine.error().debug_string());
  (*engine)->start();

  AppState state;
  state.tokens = tokens;
  state.drive = *drive;
  state.engine = *engine;
  state.clock = clock;
  state.data_dir = data.path;

  const double idle_s = job.value("idle_s", 0.0);
  if (idle_s > 0) {
    // Let the start-up settle, then measure only the idle stretch.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const CpuTimes before = cpu_times();
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_s));
    const CpuTimes after = cpu_times();
    // Here cpu_s covers only the sleep itself, e.g. 0.04 s over an idle_s of 30.
    return answer(Json{{"ok", true},
                       {"idle_s", idle_s},
                       {"cpu_s", (after.user - before.user) + (after.sys - before.sys)},
                       {"vmhwm_kib", peak_rss_kib()}});
  }

  // Start-up ends and transfer time begins here.
  const auto enqueue_at = SteadyClock::now();
  std::size_t tasks = 0;
  if (job.contains("downloads")) {
    auto items = read_download_items(job["downloads"]);
    if (!items) return fail_with("downloads: " + items.error());
    std::optional<std::string> target;
    // A target is passed only when the job names one.
    if (job.contains("target_dir")) target = job["target_dir"].get<std::string>();
    auto made = commands::enqueue_downloads(state, *items, target);
    if (!made) return fail_with("enqueue_downloads: " + made.error().debug_string());
    // The wait below ends once at least this many task ids have reached a final state.
    tasks += made->size();
  }
  if (job.contains("uploads")) {
    const auto paths = job["uploads"].get<std::vector<std::string>>();
    auto made = commands::enqueue_uploads(state, paths, job.value("parent", std::string("root")));
    if (!made) return fail_with("enqueue_uploads: " + made.error().debug_string());
    tasks += made->tasks.size();
  }
  // Paused tasks are counted before they are requeued, so they join the tasks waited for: 3
  // enqueued plus 2 paused gives 5.
  if (job.value("resume", false)) {
    // A restart: the unfinished tasks came back paused; all of them go on.
    for (const auto& t : (*engine)->list_transfers())
      if (t.status == TransferStatus::Paused) ++tasks;
    if (auto resumed = (*engine)->requeue_tasks(TransferStatus::Paused); !resumed)
      return fail_with("requeue_tasks: " + resumed.error().debug_string());
  }
  // On time-out, all is false and the report still gives the counts reached so far.
  const bool all = sink->wait_for(tasks, std::chrono::hours(2));
  const auto done_at = SteadyClock::now();
  const CpuTimes cpu = cpu_times();
  // How the downloads went (HTTP/3 may fall back to HTTP/2 without failing).
  std::set<std::string> protocols;
  for (const auto& t : (*engine)->list_transfers())
    if (t.direction == TransferDirection::Download && !t.protocol.empty())
      protocols.insert(t.protocol);
  // ok only when every task finished and none failed or was cancelled.
  Json out{{"ok", all && sink->failed() == 0},
           {"protocols", protocols},
           {"startup_s", std::chrono::duration<double>(enqueue_at - started).count()},
           {"transfer_s", std::chrono::duration<double>(done_at - enqueue_at).count()},
           {"cpu_s", cpu.user + cpu.sys},
           {"user_s", cpu.user},
           {"sys_s", cpu.sys},
           {"vmhwm_kib", peak_rss_kib()},
           {"tasks", tasks},
           {"completed", sink->completed()},
           {"failed", sink->failed()}};
  if (!all) out["error"] = "timed out waiting for the tasks";
  // A task's error message replaces the time-out message when both apply.
  if (!sink->error().empty()) out["error"] = sink->error();
  return answer(out);
}

}  // namespace

// argv[1] is the subcommand word, so the job path is argv[2].
int side_main(int argc, char** argv) {
  if (argc < 3) return fail_with("usage: tessavon-bench side JOB.json");
  std::ifstream in(argv[2]);
  Json job = Json::parse(in, nullptr, false);
  if (job.is_discarded()) return fail_with("the job file is not JSON");
  // Exceptions from run_side, such as json::at throwing for a missing "base" or "token", still end
  // as one JSON failure line.
  try {
    return run_side(job);
  } catch (const std::exception& e) {
    return fail_with(std::string("exception: ") + e.what());
  }
}

}  // namespace tessavon::bench
