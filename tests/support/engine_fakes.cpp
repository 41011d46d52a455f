/*
 * Test doubles for the transfer engine. RecordingSink keeps each emitted event under a mutex, and
 * RecordingKeepAwake records each set_active call. FakeWorker serves as both upload and download
 * worker: it marks the task running, records the start, then either runs a test-supplied body or
 * blocks until the test calls finish() or the engine stops the task. EngineHarness opens a
 * database in its own directory and wires these fakes into a TransferEngine. It also builds tasks,
 * stores rows, reads single columns back, and makes a table fail through triggers.
 */
#include "support/engine_fakes.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "store/statement.hpp"
#include "store/transfer_rows.hpp"

namespace tessavon::testing {

// ---- RecordingSink ----

void RecordingSink::emit(std::string_view event, std::string payload_json) {
  // Locked because workers emit from their own threads while tests read.
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

std::vector<RecordingSink::Event> RecordingSink::events() {
  std::lock_guard lock(mutex_);
  // Answers a copy, so callers can inspect it without holding the lock.
  return events_;
}

std::vector<std::string> RecordingSink::payloads(std::string_view name) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e.payload);
  return out;
}

std::size_t RecordingSink::count(std::string_view name) {
  return payloads(name).size();
}

std::size_t RecordingSink::updates_for(const std::string& task_id) {
  // Matches payloads whose JSON starts with this id as its first member. The trailing comma keeps
  // task "t1" from matching a payload of "t10".
  const std::string needle = "{\"id\":\"" + task_id + "\",";
  std::size_t n = 0;
  for (const auto& p : payloads(kTransferUpdateEvent))
    if (p.rfind(needle, 0) == 0) ++n;
  return n;
}

void RecordingSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

// ---- RecordingKeepAwake ----

void RecordingKeepAwake::set_active(bool active) {
  std::lock_guard lock(mutex_);
  calls_.push_back(active);
}

bool RecordingKeepAwake::active() const {
  std::lock_guard lock(mutex_);
  // The last call decides; with no call at all, the state is inactive.
  return !calls_.empty() && calls_.back();
}

std::vector<bool> RecordingKeepAwake::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// ---- FakeWorker ----

Status FakeWorker::run(WorkerContext& ctx) {
  // Marked running first, so a test that saw the start also saw that event.
  {
    // Status and timestamp are written and stored under the task's lock; the store's result is
    // ignored here.
    std::lock_guard task_lock(ctx.task->mutex);
    ctx.task->task.status = TransferStatus::Running;
    ctx.task->task.updatedAt = ctx.clock->unix_millis();
    (void)store_and_announce(*ctx.task, ctx.db, *ctx.events);
  }
  {
    std::lock_guard lock(mutex_);
    started_.push_back(ctx.task_id);
    settings_.insert_or_assign(ctx.task_id, ctx.settings);
    // Drops a finish left from an earlier run of the same id. Any finish() given before this start
    // is lost, so tests call finish() after wait_started().
    finishes_.erase(ctx.task_id);
    ++running_;
    changed_.notify_all();
  }
  // The destructor lowers the running count on every return path, whether from the body, a stop or
  // a finish.
  struct Leave {
    FakeWorker* self;
    ~Leave() {
      std::lock_guard lock(self->mutex_);
      --self->running_;
      self->changed_.notify_all();
    }
  } leave{this};

  // A body replaces the wait for finish(); started_, settings_ and the running count are still
  // kept.
  if (body) return body(ctx);

  Finish finish;
  {
    std::unique_lock lock(mutex_);
    auto stop = ctx.control->token();
    // Wakes when a finish for this task arrives or the control's stop token is requested. After a
    // stop with no finish, the lookup below fails and the worker fails with the context's stop
    // error.
    changed_.wait(lock, stop, [&] { return finishes_.contains(ctx.task_id); });
    auto it = finishes_.find(ctx.task_id);
    if (it == finishes_.end()) return fail(ctx.stop_error());
    finish = it->second;
    finishes_.erase(it);
  }
  switch (finish.outcome) {
    case Outcome::Complete: {
      std::lock_guard task_lock(ctx.task->mutex);
      auto& task = ctx.task->task;
      task.status = TransferStatus::Completed;
      // Completion reports every byte as transferred, with zero speed and ETA.
      task.transferredBytes = task.totalBytes;
      task.speedBps = 0;
      task.etaSeconds = 0;
      task.updatedAt = ctx.clock->unix_millis();
      TV_CHECK(store_and_announce(*ctx.task, ctx.db, *ctx.events));
      return {};
    }
    case Outcome::Fail:
      // A Fail given without an error uses a default invalid_input error.
      return fail(finish.error.value_or(AppError::invalid_input("Thiếu drive_file_id")));
  }
  return {};
}

bool FakeWorker::wait_started(const std::string& task_id) {
  std::unique_lock lock(mutex_);
  // Waits at most 20 seconds and answers false if the task never started. An earlier start of the
  // same id already satisfies it.
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
    return std::find(started_.begin(), started_.end(), task_id) != started_.end();
  });
}

void FakeWorker::finish(const std::string& task_id, Outcome outcome,
                        std::optional<AppError> error) {
  std::lock_guard lock(mutex_);
  finishes_.insert_or_assign(task_id, Finish{outcome, std::move(error)});
  changed_.notify_all();
}

std::vector<std::string> FakeWorker::started() {
  std::lock_guard lock(mutex_);
  return started_;
}

std::size_t FakeWorker::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<AppSettings> FakeWorker::settings_of(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = settings_.find(task_id);
  if (it == settings_.end()) return std::nullopt;
  return it->second;
}

// ---- EngineHarness ----

EngineHarness::EngineHarness() : clock(std::make_shared<FakeClock>()) {
  // A failure to open is reported as a test failure rather than thrown, and db is left unset.
  auto opened = open_db(dir.path());
  if (!opened) ADD_FAILURE() << opened.error().message();
  if (opened) db = *opened;
}

EngineHarness::~EngineHarness() {
  // Releases the harness's engine reference before any member is destroyed, whatever order they
  // are declared in.
  engine.reset();
}

std::shared_ptr<TransferEngine> EngineHarness::make_engine(EngineOptions options) {
  // Must come before deps.clock is taken: the engine and the harness then share the new
  // auto-advancing clock.
  if (options.clock_mode == FakeClock::Mode::AutoAdvance)
    clock = std::make_shared<FakeClock>(FakeClock::Mode::AutoAdvance);
  EngineDeps deps;
  deps.db = db;
  deps.settings = options.settings;
  deps.upload_worker = worker;
  deps.download_worker = worker;
  deps.events = sink;
  deps.clock = clock;
  deps.keep_awake = keep_awake;
  // The callbacks capture copies of the shared pointers, so the engine may call them from its own
  // threads under the shared mutex.
  deps.set_tooltip = [tips = tooltips, m = tooltips_mutex](const std::string& text) {
    std::lock_guard lock(*m);
    tips->push_back(text);
  };
  deps.rearm_http3 = [n = rearms] { ++*n; };
  auto made = TransferEngine::create(std::move(deps));
  // On failure, null is answered and the previous engine is kept.
  if (!made) {
    ADD_FAILURE() << made.error().message();
    return nullptr;
  }
  engine = *made;
  return engine;
}

TransferTask EngineHarness::make_task(const std::string& id, TransferDirection direction,
                                      TransferStatus status, std::int64_t created_at) {
  // A 1000-byte task named after the id inside the harness directory. Uploads target "root" and
  // downloads name "drive-" plus the id. Chunks are 32 MiB.
  TransferTask t;
  t.id = id;
  t.direction = direction;
  t.status = status;
  t.fileName = id + ".bin";
  t.localPath = (dir.path() / (id + ".bin")).string();
  if (direction == TransferDirection::Upload) {
    t.driveParentId = "root";
  } else {
    t.driveFileId = "drive-" + id;
  }
  t.mimeType = "application/octet-stream";
  t.totalBytes = 1000;
  t.protocol = "H2";
  t.activeStreams = 1;
  t.chunkSizeBytes = 33554432;
  t.createdAt = created_at;
  t.updatedAt = created_at;
  return t;
}

void EngineHarness::store(const TransferTask& task) {
  auto stored = upsert_transfer(db, task);
  if (!stored) ADD_FAILURE() << stored.error().message();
}

void EngineHarness::enqueue(const TransferTask& task) {
  // Storing first means the row exists before the engine starts updating it.
  store(task);
  engine->add_task(task);
}

namespace {
template <typename T>
std::optional<T> scalar(const Db& db, const std::string& sql, const std::string& id) {
  auto guard = lock_db(db).value();
  auto stmt = Statement::prepare(guard.handle(), sql).value();
  (void)stmt.bind_all(id);
  // No row gives nullopt. NULL is only checked for text; the integer path reads the column as it
  // is.
  if (!stmt.step().value()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (stmt.column_is_null(0)) return std::nullopt;
    return stmt.column_text(0).value();
  } else {
    return stmt.column_int64(0).value();
  }
}
}  // namespace

std::optional<std::string> EngineHarness::row_status(const std::string& id) {
  return scalar<std::string>(db, "SELECT status FROM transfers WHERE id = ?1", id);
}

std::optional<std::string> EngineHarness::row_error(const std::string& id) {
  return scalar<std::string>(db, "SELECT error_message FROM transfers WHERE id = ?1", id);
}

std::optional<std::int64_t> EngineHarness::row_updated_at(const std::string& id) {
  return scalar<std::int64_t>(db, "SELECT updated_at FROM transfers WHERE id = ?1", id);
}

std::int64_t EngineHarness::chunk_rows(const std::string& id) {
  // COUNT always yields one row; value_or only covers the step finding none.
  return scalar<std::int64_t>(db, "SELECT COUNT(*) FROM download_chunks WHERE task_id = ?1", id)
      .value_or(0);
}

void EngineHarness::break_table(const std::string& table) {
  auto guard = lock_db(db).value();
  // One trigger per write kind aborts every insert, update and delete on the table. Breaking the
  // same table twice fails on the duplicate names and is reported.
  for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
    const std::string sql = "CREATE TRIGGER broken_" + table + "_" + op + " BEFORE " + op + " ON " +
                            table + " BEGIN SELECT RAISE(ABORT, 'disk is broken'); END";
    auto done = guard.exec(sql.c_str());
    if (!done) ADD_FAILURE() << done.error().message();
  }
}

void EngineHarness::repair_table(const std::string& table) {
  auto guard = lock_db(db).value();
  // Drop errors are ignored, so repairing a table that was never broken does nothing.
  for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
    const std::string sql = "DROP TRIGGER broken_" + table + "_" + op;
    (void)guard.exec(sql.c_str());
  }
}

std::optional<TransferTask> EngineHarness::task(const std::string& id) {
  auto live = engine->find_task(id);
  if (!live) return std::nullopt;
  // Copied under the live task's mutex, so the fields stay consistent with a worker's writes.
  std::lock_guard lock(live->mutex);
  return live->task;
}

}  // namespace tessavon::testing
