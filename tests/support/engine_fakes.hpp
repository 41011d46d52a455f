// Doubles for driving the transfer engine in tests: a worker whose runs the
// test starts and ends, an event sink that records, a keep-awake recorder,
// and a fixture helper that builds an engine on a real temporary database.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"

namespace tessavon::testing {

class RecordingSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };
  void emit(std::string_view event, std::string payload_json) override;

  std::vector<Event> events();
  std::vector<std::string> payloads(std::string_view name);
  std::size_t count(std::string_view name);
  // "transfer:update" events whose payload carries this task id.
  std::size_t updates_for(const std::string& task_id);
  void clear();

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// Records every call, not only changes, so tests can see that an unchanged
// state is not asked for again.
class RecordingKeepAwake final : public KeepAwake {
 public:
  void set_active(bool active) override;
  bool active() const override;
  std::vector<bool> calls();

 private:
  mutable std::mutex mutex_;
  std::vector<bool> calls_;
};

// A worker whose runs block until the test ends them or their stop arrives.
// On entry it marks the task running (row and event), as real workers do.
class FakeWorker final : public TransferWorker {
 public:
  enum class Outcome { Complete, Fail };

  Status run(WorkerContext& ctx) override;

  // Waits in real time until the task's run has begun.
  bool wait_started(const std::string& task_id);
  // Ends the task's current run: Complete writes completed itself and
  // answers success; Fail answers `error`.
  void finish(const std::string& task_id, Outcome outcome = Outcome::Complete,
              std::optional<AppError> error = std::nullopt);
  // Ids in the order their runs began.
  std::vector<std::string> started();
  std::size_t running();
  // The settings snapshot the task's last run was given.
  std::optional<AppSettings> settings_of(const std::string& task_id);

  // When set, run() calls this instead of blocking.
  std::function<Status(WorkerContext&)> body;

 private:
  struct Finish {
    Outcome outcome;
    std::optional<AppError> error;
  };
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::string> started_;
  std::map<std::string, Finish> finishes_;
  std::map<std::string, AppSettings> settings_;
  std::size_t running_ = 0;
};

struct EngineOptions {
  AppSettings settings = default_settings();
  FakeClock::Mode clock_mode = FakeClock::Mode::Manual;
};

// A temporary database, a fake clock, a recording sink and one fake worker
// for both directions.
class EngineHarness {
 public:
  EngineHarness();
  ~EngineHarness();

  // Builds the engine from what the database holds now.
  std::shared_ptr<TransferEngine> make_engine(EngineOptions options = {});
  // Destroys the engine (joining its threads) before the harness goes.
  void reset_engine() { engine.reset(); }

  // A stored task row, as enqueueing would write it.
  TransferTask make_task(const std::string& id, TransferDirection direction, TransferStatus status,
                         std::int64_t created_at);
  void store(const TransferTask& task);
  // Stores the task and adds it to the running engine.
  void enqueue(const TransferTask& task);

  std::optional<std::string> row_status(const std::string& id);
  std::optional<std::string> row_error(const std::string& id);
  std::optional<std::int64_t> row_updated_at(const std::string& id);
  std::int64_t chunk_rows(const std::string& id);
  // Makes every later write of "transfers" (and optionally "kv_store") fail.
  void break_table(const std::string& table);
  void repair_table(const std::string& table);

  std::optional<TransferTask> task(const std::string& id);

  TempDir dir;
  Db db;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<FakeWorker> worker = std::make_shared<FakeWorker>();
  std::shared_ptr<RecordingKeepAwake> keep_awake = std::make_shared<RecordingKeepAwake>();
  std::shared_ptr<std::vector<std::string>> tooltips = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> tooltips_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<int> rearms = std::make_shared<int>(0);
  std::shared_ptr<TransferEngine> engine;
};

}  // namespace tessavon::testing
