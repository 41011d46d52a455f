/*
 * Checks that a settings update clamps out-of-range values, stores the clamped settings as JSON
 * under the app-settings key, and applies them to the running engine. The applied state covers the
 * slot pools, the throttle, the HTTP/3 re-arm counter and the scheduler wake-up, all observed
 * through EngineHarness fakes. A failed store must leave every part of the engine as it was.
 * Concurrent updates must end with the stored text and the live engine describing the same winner.
 * The last test goes through the command dispatcher as the page does and compares its JSON answers
 * with the stored text.
 */
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "store/settings.hpp"
#include "support/engine_fakes.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace settings_commands_test {

using testing::EngineHarness;

// Reads the raw settings text under kAppSettingsKey, unwrapping kv_get's result with value();
// nullopt here means no settings text has been written, as the failed-store test relies on.
std::optional<std::string> stored(const Db& db) {
  return kv_get(db, kAppSettingsKey).value();
}

// Each row gives what the caller sends and what must come back, be stored and be run, so the
// clamping rules and their application are checked together.
TEST(SettingsCommandsTest, ValuesAreClampedStoredAndAnswered) {
  struct Case {
    std::uint8_t streams;
    std::uint32_t chunk;
    std::uint64_t uploads, downloads;
    double limit;
    std::uint8_t want_streams;
    std::uint32_t want_chunk;
    std::uint64_t want_uploads, want_downloads;
    double want_limit;
  };
  // The rows pin the bounds: streams 1 to 16, chunk 4 to 256, uploads 1 to 16, downloads 1 to 12.
  // For example, row one sends 0 streams, chunk 1000, 0 uploads and 50 downloads, and expects 1,
  // 256, 1 and 12. A limit that is negative, infinite or NaN becomes 0, while 1.5 is kept as sent.
  const Case cases[] = {
      {0, 1000, 0, 50, -3, 1, 256, 1, 12, 0.0},
      {8, 2, 8, 6, 0, 8, 4, 8, 6, 0.0},
      {17, 300, 17, 13, 1.5, 16, 256, 16, 12, 1.5},
      {16, 4, 16, 12, std::numeric_limits<double>::infinity(), 16, 4, 16, 12, 0.0},
      {1, 256, 1, 1, std::nan(""), 1, 256, 1, 1, 0.0},
  };
  for (const auto& c : cases) {
    // A fresh harness per row, so no stored text or slot pool from an earlier row can satisfy this
    // row's checks.
    EngineHarness h;
    auto engine = h.make_engine();
    AppSettings s = default_settings();
    s.downloadStreams = c.streams;
    s.uploadChunkMb = c.chunk;
    s.maxConcurrentUploads = c.uploads;
    s.maxConcurrentDownloads = c.downloads;
    s.speedLimitMbps = c.limit;
    s.downloadDir = "";
    auto answered = engine->update_settings(s);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->downloadStreams, c.want_streams);
    EXPECT_EQ(answered->uploadChunkMb, c.want_chunk);
    EXPECT_EQ(answered->maxConcurrentUploads, c.want_uploads);
    EXPECT_EQ(answered->maxConcurrentDownloads, c.want_downloads);
    EXPECT_EQ(answered->speedLimitMbps, c.want_limit);
    EXPECT_EQ(answered->downloadDir, "");
    // The stored text is the answer, and the engine runs with it.
    EXPECT_EQ(stored(h.db), settings_json(*answered));
    EXPECT_EQ(engine->get_settings(), *answered);
    // The slot pools' capacities follow the clamped counts, not the requested ones, e.g. 16 for a
    // request of 17.
    EXPECT_EQ(engine->upload_slots()->capacity(), c.want_uploads);
    EXPECT_EQ(engine->download_slots()->capacity(), c.want_downloads);
    // The throttle works in bytes, so the limit in Mbps is scaled by 1048576; for example, 1.5
    // gives 1572864. The token check shows the bucket is set to hold as many tokens as the new
    // rate.
    EXPECT_EQ(engine->throttle()->rate(), c.want_limit * 1048576.0);
    EXPECT_EQ(engine->throttle()->tokens(), c.want_limit * 1048576.0);
  }
}

// A store that fails must apply nothing: not the settings, the throttle, the slot pools or the
// HTTP/3 re-arm.
TEST(SettingsCommandsTest, NothingIsAppliedWhenStoringFails) {
  EngineHarness h;
  AppSettings before = default_settings();
  before.speedLimitMbps = 2;
  auto engine = h.make_engine({.settings = before});
  const auto uploads = engine->upload_slots();
  const auto downloads = engine->download_slots();
  // From here on, every write to the kv_store table fails, so update_settings reaches its store
  // step and fails there.
  h.break_table("kv_store");

  AppSettings next = before;
  next.speedLimitMbps = 7;
  next.maxConcurrentUploads = 2;
  next.enableHttp3 = true;
  auto result = engine->update_settings(next);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Database));
  EXPECT_EQ(engine->get_settings(), before);
  // 2 Mbps scaled by 1048576 is 2097152, the rate set up at creation.
  EXPECT_EQ(engine->throttle()->rate(), 2 * 1048576.0);
  EXPECT_EQ(engine->upload_slots(), uploads);
  EXPECT_EQ(engine->download_slots(), downloads);
  EXPECT_EQ(*h.rearms, 0);
  // Still no settings text: the settings given to make_engine were not written, and the failed
  // update wrote nothing either.
  EXPECT_FALSE(stored(h.db));
}

// The re-arm counter only rises on updates that carry enableHttp3 true, whatever its previous
// value was.
TEST(SettingsCommandsTest, Http3IsReArmedOnlyWhenSwitchedOn) {
  EngineHarness h;
  auto engine = h.make_engine();
  AppSettings s = default_settings();
  ASSERT_TRUE(engine->update_settings(s));
  // The default settings cause no re-arm, so HTTP/3 is off in them.
  EXPECT_EQ(*h.rearms, 0);
  s.enableHttp3 = true;
  ASSERT_TRUE(engine->update_settings(s));
  ASSERT_TRUE(engine->update_settings(s));  // also when it was on before
  EXPECT_EQ(*h.rearms, 2);
}

// Four threads race each round, and thread i sends i for every value, so the winner is
// identifiable. After each round the stored text, the slots and the throttle must all show the
// same winner's values.
TEST(SettingsCommandsTest, ConcurrentUpdatesStoreWhatTheEngineRuns) {
  EngineHarness h;
  auto engine = h.make_engine();
  for (int round = 0; round < 50; ++round) {
    std::vector<std::jthread> callers;
    for (int i = 1; i <= 4; ++i) {
      callers.emplace_back([&, i] {
        AppSettings s = default_settings();
        s.maxConcurrentUploads = i;
        s.maxConcurrentDownloads = i;
        s.speedLimitMbps = i;
        (void)engine->update_settings(s);
      });
    }
    // Destroying the jthreads joins them, so every update has finished before the checks run.
    callers.clear();
    const auto live = engine->get_settings();
    ASSERT_EQ(stored(h.db), settings_json(live));
    ASSERT_EQ(engine->upload_slots()->capacity(), live.maxConcurrentUploads);
    ASSERT_EQ(engine->download_slots()->capacity(), live.maxConcurrentDownloads);
    ASSERT_EQ(engine->throttle()->rate(), live.speedLimitMbps * 1048576.0);
  }
}

// With one upload slot, task b waits behind a. Raising the slot count must start b through a
// wake-up, not on the scheduler's next timed tick.
TEST(SettingsCommandsTest, UpdateWakesTheScheduler) {
  EngineHarness h;
  AppSettings one = default_settings();
  one.maxConcurrentUploads = 1;
  auto engine = h.make_engine({.settings = one});
  engine->start_scheduler();
  // The scheduler has reached its idle wait on the fake clock, so tasks enqueued now are picked up
  // only when it is woken.
  ASSERT_TRUE(h.clock->wait_for_blocked(1));
  h.enqueue(h.make_task("a", TransferDirection::Upload, TransferStatus::Queued, 1));
  h.enqueue(h.make_task("b", TransferDirection::Upload, TransferStatus::Queued, 2));
  engine->wake();
  ASSERT_TRUE(h.worker->wait_started("a"));
  // After starting a, the scheduler waits again, because b has no free slot.
  ASSERT_TRUE(h.clock->wait_for_blocked(1));
  AppSettings two = one;
  two.maxConcurrentUploads = 2;
  ASSERT_TRUE(engine->update_settings(two));
  ASSERT_TRUE(h.worker->wait_started("b"));  // no timer needed
  // The fake clock never moved, which proves no timeout was needed to start b.
  EXPECT_EQ(h.clock->elapsed(), std::chrono::nanoseconds(0));
}

// Calls a command of the table as the page does and waits (bounded) for its
// answer.
CommandReply call(Dispatcher& d, std::string_view name,
                  nlohmann::json args = nlohmann::json::object()) {
  // The reply callback owns the promise. If invoke drops the callback without calling it, the
  // future becomes ready holding broken_promise, and get() throws.
  std::promise<CommandReply> promise;
  auto answered = promise.get_future();
  d.invoke(
      name, CommandPayload{std::move(args)},
      [promise = std::move(promise)](CommandReply r) mutable { promise.set_value(std::move(r)); });
  // The bound turns a missing reply into a test failure with a failure reply, rather than a hung
  // test.
  if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer from " << name;
    return CommandReply::failure("no answer");
  }
  return answered.get();
}

TEST(SettingsCommandsTest, CommandAnswersAreTheJsonForms) {
  EngineHarness h;
  ManagedState<AppState> slot;  // outlives the dispatcher
  Dispatcher d;
  // The commands are registered against the empty slot. State is put in it afterwards, so each
  // command looks the state up when it is invoked.
  register_commands(d, slot);
  auto state = std::make_shared<AppState>();
  state->engine = h.make_engine();
  slot.manage(state);

  AppSettings s = default_settings();
  s.downloadDir = "/tmp/x";
  s.uploadChunkMb = 2;
  auto update = [&](const AppSettings& settings) {
    // The settings are sent as a parsed JSON object under "settings", the same form the page
    // sends.
    return call(d, "update_settings",
                {{"settings", nlohmann::json::parse(settings_json(settings))}});
  };
  auto answer = update(s);
  ASSERT_TRUE(answer.ok) << answer.json;
  // The reply is exactly the stored text, not a re-serialisation of the same values.
  EXPECT_EQ(answer.json, stored(h.db));
  // The trailing comma in the searched text keeps a value such as 40 from matching.
  EXPECT_NE(answer.json.find("\"uploadChunkMb\":4,"), std::string::npos);
  EXPECT_EQ(call(d, "get_settings").json, answer.json);

  // After a failed store, get_settings must still answer the text of the last successful update.
  h.break_table("kv_store");
  auto failed = update(default_settings());
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(call(d, "get_settings").json, answer.json);

  // An empty listing still carries every field, with nextCursor null and total 0.
  EXPECT_EQ(call(d, "list_transfers").json, R"({"tasks":[],"nextCursor":null,"total":0})");
  // An id that names no task is an error, never a success for nothing.
  auto paused = call(d, "pause_transfer", {{"taskId", "none"}});
  EXPECT_FALSE(paused.ok);
  EXPECT_NE(paused.json.find("Không tìm thấy tác vụ none."), std::string::npos) << paused.json;
  // A successful command with no result answers the JSON text null.
  EXPECT_EQ(call(d, "clear_finished").json, "null");
}

}  // namespace settings_commands_test
}  // namespace tessavon
