#include "engine/engine.hpp"

#include <algorithm>
#include <filesystem>

#include "base/json_write.hpp"
#include "engine/file_names.hpp"
#include "engine/task_journal.hpp"
#include "engine/wait_bounds.hpp"
#include "store/transfer_rows.hpp"
#include "store/upload_ledger.hpp"

namespace tessavon {

std::string partial_file_path(const std::string& local_path) {
  const std::filesystem::path target(local_path);
  return (target.parent_path() / partial_file_name(target.filename().string())).string();
}

void emit_transfer_update(EventSink& events, const TransferTask& task) {
  events.emit(kTransferUpdateEvent, transfer_task_json(task));
}

Status store_and_announce(LiveTask& live, const Db& db, EventSink& events) {
  if (live.removed) return {};
  TV_CHECK(upsert_transfer(db, live.task));
  emit_transfer_update(events, live.task);
  return {};
}

Result<std::shared_ptr<TransferEngine>> TransferEngine::create(EngineDeps deps) {
  if (!deps.db.is_open() || !deps.events || !deps.clock || !deps.upload_worker ||
      !deps.download_worker) {
    return fail(AppError::invalid_input("Thiếu thành phần của bộ máy truyền tải."));
  }
  // Unfinished rows come back paused, in the database and in memory, marked
  // as interrupted by the stop; what a person paused stays theirs. Which of
  // the interrupted ones go on is the start's choice (resume_interrupted).
  // Tasks that waited for Google still wait, with the same reason and time,
  // and so do their accounts' parks: they were to go on by themselves.
  auto restored = TV_TRY(restore_transfer_rows(deps.db));
  // A wait stored by a clock that ran ahead, or read by one set back since,
  // is judged again by the clock of now: no wait lasts longer than its
  // reason ever waits.
  const std::int64_t now = deps.clock->unix_millis();
  for (auto& task : restored) {
    // The account may have been signed in since, or the keyring was only
    // locked when the task last tried: it tries once more, and waits again
    // if it must.
    if (task.waitReason == kWaitSignIn) task.waitReason.reset();
    if (!task.waitReason || !task.retryAtMs) continue;
    const std::int64_t retry_at = clamp_wait(*task.waitReason, *task.retryAtMs, now);
    if (retry_at == *task.retryAtMs) continue;
    task.retryAtMs = retry_at;
    TV_CHECK(upsert_transfer(deps.db, task));
  }
  // Uploads counted in the future would fill the 24-hour total for longer
  // than a day; they count from now instead.
  TV_CHECK(pull_future_uploads_to(deps.db, now));
  deps.events = std::make_shared<TaskJournal>(std::move(deps.events), deps.clock);
  auto engine = std::make_shared<TransferEngine>(Private{}, std::move(deps));
  TV_CHECK(engine->parks_.restore(now));
  for (auto& task : restored) {
    if (task.createdAt > engine->last_created_at_) engine->last_created_at_ = task.createdAt;
    std::string id = task.id;
    engine->tasks_.emplace(std::move(id), std::make_shared<LiveTask>(std::move(task)));
  }
  return engine;
}

TransferEngine::TransferEngine(Private, EngineDeps deps)
    : db_(std::move(deps.db)),
      drive_(std::move(deps.drive)),
      events_(std::move(deps.events)),
      clock_(std::move(deps.clock)),
      upload_worker_(std::move(deps.upload_worker)),
      download_worker_(std::move(deps.download_worker)),
      set_tooltip_(std::move(deps.set_tooltip)),
      keep_awake_(std::move(deps.keep_awake)),
      rearm_http3_(std::move(deps.rearm_http3)),
      settings_(std::move(deps.settings)),
      parks_(db_) {
  throttle_ = std::make_shared<Throttle>(clock_, settings_.speedLimitMbps);
  upload_slots_ = Slots::create(settings_.maxConcurrentUploads);
  download_slots_ = Slots::create(settings_.maxConcurrentDownloads);
}

TransferEngine::~TransferEngine() {
  if (scheduler_thread_.joinable()) {
    scheduler_thread_.request_stop();
    scheduler_thread_.join();
  }
  if (ticker_thread_.joinable()) {
    ticker_thread_.request_stop();
    ticker_thread_.join();
  }
  // Running jobs end as paused by the stop, as they would after a kill. No
  // job can start after this sweep (start_job checks the flag under the
  // same lock).
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(jobs_mutex_);
    shutting_down_ = true;
    for (auto& [id, job] : jobs_) {
      job.control->pause_for_shutdown();
      threads.push_back(std::move(job.thread));
    }
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(jobs_mutex_);
    ended.swap(ended_threads_);
  }
  for (auto& thread : ended)
    if (thread.joinable()) thread.join();
}

void TransferEngine::start() {
  start_scheduler();
  start_stats_ticker();
}

void TransferEngine::start_scheduler() {
  scheduler_thread_ = std::jthread([this](std::stop_token stop) { run_scheduler(stop); });
}

void TransferEngine::start_stats_ticker() {
  ticker_thread_ = std::jthread([this](std::stop_token stop) { run_stats_ticker(stop); });
}

void TransferEngine::add_task(TransferTask task) {
  auto live = std::make_shared<LiveTask>(std::move(task));
  std::string id = live->task.id;
  std::unique_lock lock(tasks_mutex_);
  tasks_.insert_or_assign(std::move(id), std::move(live));
}

std::int64_t TransferEngine::next_created_at() {
  const std::int64_t now = clock_->unix_millis();
  std::int64_t last = last_created_at_.load();
  std::int64_t next = 0;
  do {
    next = std::max(now, last + 1);
  } while (!last_created_at_.compare_exchange_weak(last, next));
  return next;
}

void TransferEngine::wake() {
  wake_.notify();
  stats_wake_.notify();
}

AppSettings TransferEngine::settings() const {
  std::shared_lock lock(settings_mutex_);
  return settings_;
}

std::optional<AppSettings> TransferEngine::settings_if_idle() const {
  std::unique_lock updating(update_settings_mutex_, std::try_to_lock);
  if (!updating.owns_lock()) return std::nullopt;
  std::shared_lock lock(settings_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return settings_;
}

SharedTask TransferEngine::find_task(const std::string& id) const {
  std::shared_lock lock(tasks_mutex_);
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

TransferEngine::TaskPairs TransferEngine::task_pairs() const {
  std::shared_lock lock(tasks_mutex_);
  return {tasks_.begin(), tasks_.end()};
}

std::set<std::string> TransferEngine::unfinished_download_targets(
    const std::string& except_id) const {
  std::set<std::string> targets;
  for (const auto& [id, live] : task_pairs()) {
    if (id == except_id) continue;
    std::lock_guard lock(live->mutex);
    const TransferTask& task = live->task;
    if (!live->removed && task.direction == TransferDirection::Download &&
        !is_finished(task.status))
      targets.insert(target_key(task.localPath));
  }
  return targets;
}

void TransferEngine::hand_ended_task(const TransferTask& task) const {
  const auto& worker =
      task.direction == TransferDirection::Upload ? upload_worker_ : download_worker_;
  if (worker) worker->task_ended(task);
}

std::shared_ptr<TaskControl> TransferEngine::control_of(const std::string& task_id) const {
  std::lock_guard lock(jobs_mutex_);
  auto it = jobs_.find(task_id);
  return it == jobs_.end() ? nullptr : it->second.control;
}

std::set<std::string> TransferEngine::ids_with_jobs() const {
  std::lock_guard lock(jobs_mutex_);
  std::set<std::string> ids;
  for (const auto& [id, job] : jobs_) ids.insert(id);
  return ids;
}

bool TransferEngine::has_job(const std::string& task_id) const {
  std::lock_guard lock(jobs_mutex_);
  return jobs_.contains(task_id);
}

std::size_t TransferEngine::job_count() const {
  std::lock_guard lock(jobs_mutex_);
  return jobs_.size();
}

std::shared_ptr<Slots> TransferEngine::upload_slots() const {
  std::shared_lock lock(slots_mutex_);
  return upload_slots_;
}

std::shared_ptr<Slots> TransferEngine::download_slots() const {
  std::shared_lock lock(slots_mutex_);
  return download_slots_;
}

}  // namespace tessavon
