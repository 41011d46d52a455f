// The transfer engine: the one queue of uploads and downloads. It keeps every
// task in a map (each record behind its own lock), restores the stored tasks at
// creation, starts one job per queued task under the upload and download
// limits, answers the queue commands, and reports totals every 300 ms.
//
// Threads: one scheduler loop, one statistics ticker, one thread per running
// job. The engine owns them all and joins them when it is destroyed, so they
// refer to the engine without keeping it alive.
//
// Lock order everywhere: the task map (tasks_mutex_), then one task
// (LiveTask::mutex), then the database. Leaf locks, taken last and never
// while waiting for another lock: the job registry (jobs_mutex_, which a
// command takes under a task's lock to find the task's job), the target
// claims, the slots reference and the settings. The scheduler reads the
// registry before it visits the tasks, never while it holds a task. The
// settings command holds update_settings_mutex_ around the database write
// and the settings' own locks. No lock is held across a network request.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "engine/events.hpp"
#include "engine/slots.hpp"
#include "engine/stats.hpp"
#include "engine/target_claims.hpp"
#include "engine/task_control.hpp"
#include "engine/throttle.hpp"
#include "engine/upload_parks.hpp"
#include "engine/wake_signal.hpp"
#include "store/db.hpp"
#include "store/settings.hpp"
#include "store/transfer_task.hpp"

namespace tessavon {

class DriveClient;

// InvalidInput "Không tìm thấy tác vụ {id}.": the answer of a per-task
// command whose id names no task.
AppError task_not_found_error(std::string_view task_id);
// The answers of resume_transfer for a task it cannot set going: finished
// (completed or skipped); waiting for its account's sign-in; queued before
// any account was signed in.
std::string finished_task_text(std::string_view task_id);
std::string account_needs_sign_in_text(std::string_view account, std::string_view task_id);
std::string queued_signed_out_text(std::string_view task_id);
// The note of a task queued with no account once it takes the account that
// signed in.
std::string adopted_account_note(std::string_view account);

// A task's live record with its own lock. Whoever reads or changes `task`
// holds `mutex`. `removed` is set (under `mutex`) when the task leaves the
// task map; a job or worker that finds it set must not write the row or
// announce the task again.
struct LiveTask {
  explicit LiveTask(TransferTask t) : task(std::move(t)) {}
  std::mutex mutex;
  TransferTask task;
  bool removed = false;
};
using SharedTask = std::shared_ptr<LiveTask>;

// The partial file of a download: ".{name}.tessavon.part" beside its target.
std::string partial_file_path(const std::string& local_path);

// Serialises the record and emits "transfer:update".
void emit_transfer_update(EventSink& events, const TransferTask& task);

// The one way a job or worker commits a change of its task: with `live.mutex`
// held by the caller, writes the row and emits "transfer:update", unless the
// task has been removed meanwhile (then nothing happens and the answer is
// success). A failed write is answered and no event goes out.
Status store_and_announce(LiveTask& live, const Db& db, EventSink& events);

// What a job hands its worker. Everything is shared or copied; the worker may
// keep any of it for its own threads (segment workers) until it returns.
struct WorkerContext {
  std::string task_id;
  SharedTask task;
  std::shared_ptr<DriveClient> drive;
  Db db;
  std::shared_ptr<Throttle> throttle;
  std::shared_ptr<TaskControl> control;
  // Taken once at the job's start; later settings changes do not reach it
  // (only the throttle's rate does).
  AppSettings settings;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Clock> clock;

  // The result a worker returns once it has seen its stop.
  AppError stop_error() const { return control->stop_error(); }
};

// The seam between the engine and the byte movers. `run` returns success when
// the worker itself brought the task to completed or skipped (row written and
// announced with store_and_announce); Paused or Cancelled when it stopped on
// ctx.control's token (ctx.stop_error()); any other error when the transfer
// failed. It checks the token between blocks and at its waits.
class TransferWorker {
 public:
  virtual ~TransferWorker() = default;
  virtual Status run(WorkerContext& ctx) = 0;
  // Called once a task of this worker's direction is cancelled, removed or
  // has failed, with no lock held: the worker deletes what it alone made for
  // the task and nobody else will (the upload worker: the application's own
  // temporary ZIP archive). A download's partial file is not meant here: it
  // stays for a retry until the task is cancelled or removed.
  virtual void task_ended(const TransferTask& task) { (void)task; }

  // Google's limits as this worker's transfers meet them; only the worker
  // reads Drive's answers. The wait (one of the kWait* words) that a failed
  // run's `error` is instead of a failure; nothing when it is a failure.
  virtual std::optional<std::string_view> limit_wait(const AppError& error) const {
    (void)error;
    return std::nullopt;
  }
  // The account whose token the worker's requests through `drive` carry
  // now ("" without one): the account new tasks are queued under.
  virtual std::string account(const DriveClient* drive) const {
    (void)drive;
    return {};
  }
  // The client a task queued under `account` runs with: that account's
  // tokens whichever account is active. A worker that sends nothing keeps
  // `drive`.
  virtual std::shared_ptr<DriveClient> drive_for(const std::shared_ptr<DriveClient>& drive,
                                                 const std::string& account) const {
    (void)account;
    return drive;
  }
  // Whether that account's Drive has room for `bytes` more by its quota,
  // asked before a full Drive's probe sends anything; true for a worker
  // that does not ask.
  virtual bool has_room(const DriveClient* drive, std::uint64_t bytes) const {
    (void)drive;
    (void)bytes;
    return true;
  }
  // The shared drive that holds the Drive folder `folder_id`, asked through
  // `drive`; nothing when it is in My Drive, or for a worker that does not
  // ask.
  virtual std::optional<std::string> shared_drive_of(const DriveClient* drive,
                                                     const std::string& folder_id) const {
    (void)drive;
    (void)folder_id;
    return std::nullopt;
  }
};

// Everything the engine is built from. `db`, `events`, `clock` and both
// workers are required; the rest may be left empty.
struct EngineDeps {
  Db db;
  std::shared_ptr<DriveClient> drive;
  AppSettings settings;
  std::shared_ptr<TransferWorker> upload_worker;
  std::shared_ptr<TransferWorker> download_worker;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Clock> clock;
  // The tray tooltip and the keep-awake request of the statistics ticker.
  TooltipSetter set_tooltip;
  std::shared_ptr<KeepAwake> keep_awake;
  // Re-arms the HTTP/3-usable flag of the client pool (update_settings with
  // enableHttp3 on).
  std::function<void()> rearm_http3;
};

class TransferEngine {
 public:
  static constexpr std::chrono::milliseconds kSchedulerPeriod{600};
  static constexpr std::chrono::milliseconds kStatsPeriod{300};
  // The busy ticker's period once nothing has moved and the totals have not
  // changed for kStalledAfter: each tick walks the whole queue, and a queue
  // the server holds has nothing new to say. A command, a job's start or end
  // wakes it at once; bytes that move again show in the totals within this.
  static constexpr std::chrono::milliseconds kStatsHeldPeriod{1000};
  // The idle ticker's longest sleep: a wake-up some later path forgets costs
  // no more than this, and an idle check sends nothing.
  static constexpr std::chrono::minutes kStatsIdleWait{1};
  // A transfer reports progress only when bytes move: one whose connection
  // stalls (or whose body the server holds) would keep showing its last
  // speed. After this long without progress it shows none.
  static constexpr std::chrono::milliseconds kStalledAfter{3000};
  // Up to this many changed tasks a bulk command announces each of them.
  static constexpr std::size_t kMaxBulkEvents = 20;

  // Restores the stored tasks (unfinished ones come back paused, but those
  // that wait for Google, which still wait; downloads with their segments)
  // and the stored upload parks, and builds the engine. Starts no thread.
  static Result<std::shared_ptr<TransferEngine>> create(EngineDeps deps);

  // Stops the loops, asks every running job to pause, and joins all threads.
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // Starts the scheduler loop, then the statistics ticker. Call once.
  void start();
  void start_scheduler();
  void start_stats_ticker();

  // ---- For enqueueing (tasks already written with upsert_transfer) ----
  // Puts the task into the map behind a new lock; an entry with the same id
  // is replaced. Does not announce it and does not wake the scheduler.
  void add_task(TransferTask task);
  // Wakes the scheduler (one stored wake-up at most) and the statistics
  // ticker if it sleeps while idle.
  void wake();
  void emit_transfer_update(const TransferTask& task) {
    tessavon::emit_transfer_update(*events_, task);
  }
  // A copy of the live settings (waits for a writer).
  AppSettings settings() const;
  // The live settings without waiting: nullopt while update_settings runs or
  // the read lock is not free at once (the window's close must not wait).
  std::optional<AppSettings> settings_if_idle() const;
  // The live record of a task, or null.
  SharedTask find_task(const std::string& id) const;
  // The targets (as target_key) of every download that is not finished,
  // but the task `except_id`. Each task is locked in turn, never two.
  std::set<std::string> unfinished_download_targets(const std::string& except_id = {}) const;
  // The claims on download targets of this engine's enqueue calls.
  TargetClaims& target_claims() { return target_claims_; }

  const Db& db() const { return db_; }
  const std::shared_ptr<DriveClient>& drive() const { return drive_; }
  const std::shared_ptr<Throttle>& throttle() const { return throttle_; }
  const std::shared_ptr<EventSink>& events() const { return events_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  // The creation time of a task queued now: the clock's time, or a
  // millisecond after the last task's, whichever is later. The list and the
  // scheduler order tasks by it, so files queued together start and show in
  // the order they were given, not by their random ids.
  std::int64_t next_created_at();

  // ---- Commands ----
  // Every task, newest first, each a consistent copy.
  std::vector<TransferTask> list_transfers() const;
  std::string list_transfers_json() const;
  // One page of the queue in the same order (createdAt descending, then id),
  // {"tasks":[...],"nextCursor":text or null,"total":N}: at most `limit`
  // tasks and kPageByteBudget bytes. The cursor names the last task of the
  // page before by its createdAt and id, so the next page goes on from
  // there whatever was queued or removed meanwhile (newer tasks come before
  // it); a cursor past the end answers an empty page.
  Result<std::string> list_transfers_page_json(const std::optional<std::string>& cursor,
                                               std::size_t limit) const;
  // The totals "transfer:stats" carries, taken now: a page that comes after
  // the last tick (the ticker sends nothing new while idle) starts from them.
  TransferStats current_stats() const;
  // Per-task commands; an id that names no task (nor a job still ending)
  // answers task_not_found_error, so a caller never takes a typing error for
  // done.
  Status pause_transfer(const std::string& task_id);
  // Queues a paused, failed or cancelled task again; a running or queued one
  // is left as it is (success), one that waits for Google is tried at once.
  // A finished task, and one that waits for a sign-in, answer why they
  // cannot go on (the latter still tries once more by itself).
  Status resume_transfer(const std::string& task_id);
  Status cancel_transfer(const std::string& task_id);
  Status remove_transfer(const std::string& task_id);
  // Bulk commands (pause_all and the tray's pause all; resume_all with
  // Paused, retry_failed with Failed, and the tray's resume all). Requeuing
  // answers how many tasks it queued again (with Paused, also the waits it
  // ended), so a caller can tell "nothing to do" from a success.
  Status pause_all_tasks();
  Result<std::size_t> requeue_tasks(TransferStatus from_status);
  // Queues every task the engine's stop paused (pausedBy "restart") and
  // answers how many; what a person paused stays paused.
  Result<std::size_t> resume_interrupted();
  Status cancel_all();
  Status clear_finished();
  // Settings commands.
  AppSettings get_settings() const { return settings(); }
  // Normalises, stores under "app_settings", then applies the limits, the
  // HTTP/3 re-arm and the live settings and wakes the scheduler. Runs whole
  // under one lock. Nothing is applied when storing fails.
  Result<AppSettings> update_settings(const AppSettings& requested);

  // ---- Google's limits: states, not failures ----
  // A parked account's next upload attempt is due after this long at most.
  static constexpr std::chrono::minutes kUploadCapProbePeriod{30};
  // How often a full Drive is asked (about) whether it has room again.
  static constexpr std::chrono::minutes kStorageCheckPeriod{15};
  // How long a file whose download quota is exceeded waits.
  static constexpr std::chrono::hours kDownloadQuotaWait{6};
  // How often a shared drive at its item limit is tried again (one upload).
  static constexpr std::chrono::minutes kSharedDriveCheckPeriod{30};
  // The account whose token the requests carry now ("" without one): new
  // tasks are queued under it.
  std::string current_account() const;
  // The account was signed in (again): its tasks that waited for it are
  // tried at once. Unfinished tasks queued with no account ("") take a
  // named account as theirs, with a note saying so, and go on with it.
  void account_signed_in(const std::string& account);
  // The tasks queued under the account that are not finished (failed ones
  // count: they can be tried again), and cancelling all of them.
  std::size_t unfinished_tasks_of(const std::string& account) const;
  Status cancel_tasks_of(const std::string& account);
  const UploadParks& upload_parks() const { return parks_; }
  // What resume_transfer of a waiting task and resume_all do: every parked
  // account's uploads try at once (one probe each), and every download that
  // waits for its quota and every task that waits for a sign-in is tried
  // again. Answers how many waits it ended (a park counts once).
  std::size_t try_waiting_now();

  // ---- Scheduler, ticker and introspection (also used by tests) ----
  // One pass: starts a job for every queued task with a free slot of its
  // direction, oldest createdAt first.
  void scheduler_pass();
  std::shared_ptr<Slots> upload_slots() const;
  std::shared_ptr<Slots> download_slots() const;
  bool has_job(const std::string& task_id) const;
  // A job's control exists exactly as long as its record (from its start
  // to its epilogue).
  bool has_control(const std::string& task_id) const { return has_job(task_id); }
  std::size_t job_count() const;

 private:
  struct Private {};

 public:
  TransferEngine(Private, EngineDeps deps);

 private:
  using TaskMap = std::map<std::string, SharedTask>;
  // A queued task as one scheduler pass sees it. No id is copied: a pass
  // over a long queue copies every queued task, and only the few it starts
  // need theirs.
  struct Candidate {
    std::int64_t created_at;
    // The task's place in the map, which is ordered by id: ties of
    // created_at are broken by id, as they always were.
    std::size_t map_order;
    TransferDirection direction;
    SharedTask task;
    std::optional<std::int64_t> retry_at_ms;
    std::optional<std::string> wait_reason;
    std::optional<std::string> drive_parent_id;
  };
  struct TickerState {
    bool busy = false;
    // The tasks active or queued during the current busy period: the run
    // that "transfer:queue_finished" reports on.
    std::set<std::string> run;
    bool keep_awake = false;
    std::string last_tooltip;
    std::optional<TransferStats> last_sent;
    // When the totals last changed (the clock's millis), and whether the
    // queue is held: busy, nothing moving, the same totals for kStalledAfter.
    std::int64_t changed_at_ms = 0;
    bool held = false;
  };
  // The one record of a job, from the scheduler's start of it to the end of
  // its epilogue: its presence under the task's id means "this task has a
  // job" (the scheduler starts no second one), `control` is how commands
  // stop it, `thread` runs it.
  struct JobRecord {
    std::shared_ptr<TaskControl> control;
    std::jthread thread;
  };

  using TaskPairs = std::vector<std::pair<std::string, SharedTask>>;
  TaskPairs task_pairs() const;
  std::shared_ptr<TaskControl> control_of(const std::string& task_id) const;
  std::set<std::string> ids_with_jobs() const;
  // cancel_transfer's work; false when the id names no task and no job (a
  // task removed meanwhile is no failure for the account's cancel).
  Result<bool> cancel_task(const std::string& task_id);
  // Registers the job and starts its thread; nothing (false) when the task
  // has a job already or the engine is going away (the permit then goes back).
  bool start_job(Permit permit, SharedTask task, const std::string& task_id,
                 TransferDirection direction);
  void run_transfer_job(Permit permit, SharedTask task, const std::string& task_id,
                        TransferDirection direction, std::shared_ptr<TaskControl> control);
  // The epilogue's part of the registry: the record goes, its thread waits
  // in ended_ to be joined.
  void end_job(const std::string& task_id, const std::shared_ptr<TaskControl>& control);
  // Whether the scheduler may start this candidate now under the limits:
  // downloads wait for their own retry time, uploads of a parked account
  // for the one probe. Sets `stale_wait` when the task's wait fields do not
  // show the account's park.
  bool limits_allow(const Candidate& candidate, const std::string& task_id,
                    const std::string& account, std::int64_t now_ms, bool& stale_wait);
  // A task whose run met one of Google's limits (`reason`, a kWait* word):
  // it stays queued, waiting with its reason and retry time, and an upload
  // parks its account; a shared drive's item limit parks that drive
  // (`shared_drive`), not the account. With the task's lock held.
  void wait_for_google(LiveTask& live, std::string_view reason, const std::string& account,
                       const std::optional<std::string>& shared_drive = std::nullopt);
  // The shared drive of an upload folder that met a drive's item limit: asked
  // of Drive once and kept; the folder's own id when Drive does not say.
  std::string learn_shared_drive(const std::string& folder_id, const DriveClient* drive);
  // The parked shared drive an upload into `folder_id` waits for, if any.
  std::optional<std::string> parked_drive_of(const std::optional<std::string>& folder_id) const;
  // Shows the account's park (or its uploads' shared drive's, or no wait) on
  // every queued upload of that account without a job, written and
  // announced.
  void show_upload_waits(const std::string& account);
  // The same for the queued uploads of every account, in one pass: a shared
  // drive's park concerns them all.
  void show_all_upload_waits();
  void refresh_upload_waits(const std::string* only_account);
  void run_scheduler(std::stop_token stop);
  void run_stats_ticker(std::stop_token stop);
  void stats_tick(TickerState& state);
  // Sets the speed of a running transfer of `tasks` to 0 once no progress
  // has been written for kStalledAfter, and announces it.
  void quiet_stalled_speeds(const TaskPairs& tasks);
  // The totals of `tasks`; `run` and `paused` (when given) collect the ids of
  // the tasks queued or active and of those paused.
  TransferStats take_stats(const TaskPairs& tasks, std::set<std::string>* run,
                           std::set<std::string>* paused) const;

  Db db_;
  std::shared_ptr<DriveClient> drive_;
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<Clock> clock_;
  // Hands the ended task to its direction's worker (task_ended); no lock
  // may be held.
  void hand_ended_task(const TransferTask& task) const;
  Status stop_waiting(LiveTask& live);
  std::shared_ptr<TransferWorker> upload_worker_;
  std::shared_ptr<TransferWorker> download_worker_;
  TooltipSetter set_tooltip_;
  std::shared_ptr<KeepAwake> keep_awake_;
  std::function<void()> rearm_http3_;

  mutable std::shared_mutex settings_mutex_;
  AppSettings settings_;
  // Held for the whole of update_settings, so two calls cannot store one
  // value and apply the other.
  mutable std::mutex update_settings_mutex_;

  std::shared_ptr<Throttle> throttle_;

  mutable std::shared_mutex tasks_mutex_;
  TaskMap tasks_;
  std::atomic<std::int64_t> last_created_at_{0};

  // Guards both references; update_settings replaces them.
  mutable std::shared_mutex slots_mutex_;
  std::shared_ptr<Slots> upload_slots_;
  std::shared_ptr<Slots> download_slots_;

  WakeSignal wake_;
  // The idle or held statistics ticker's: wake() and the start and end of a
  // job notify it.
  WakeSignal stats_wake_;

  mutable std::mutex jobs_mutex_;
  std::map<std::string, JobRecord> jobs_;  // guarded by jobs_mutex_
  // Threads of jobs that have ended, joined at the next start or at the
  // engine's end (a thread cannot join itself).
  std::vector<std::jthread> ended_threads_;  // guarded by jobs_mutex_
  bool shutting_down_ = false;               // guarded by jobs_mutex_

  TargetClaims target_claims_;
  UploadParks parks_;
  // Shared drives at their item limit, by drive id: their uploads wait (one
  // probe at a time) while the account's other uploads go on. This run's
  // own; a restart finds the limit again at the first upload.
  UploadParks drive_parks_;
  // The shared drive of each folder whose upload met a drive's item limit.
  mutable std::mutex folder_drives_mutex_;
  std::map<std::string, std::string> folder_drives_;  // guarded by folder_drives_mutex_

  std::jthread scheduler_thread_;
  std::jthread ticker_thread_;
};

}  // namespace tessavon
