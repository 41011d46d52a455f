// Pairs kept in sync while the engine runs: the watch of the local folder
// and its settle time, its bounds and the scan that follows a lost track,
// the minute's look at Drive's change feed, the end of a watch when its
// pair is paused, removed or stopped by its Drive folder going to the trash,
// and the sleep with nothing to watch that a new pair ends. Time is the
// test's: nothing waits for real.
#include "local/pair_watch.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/accounts_registry.hpp"
#include "auth/token_store.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DriveState;

// A pair's folder, its Drive folder and the watch, on the test's clock.
struct Watched {
  Watched() {
    fs::create_directories(h.local(""));
    target = h.fx.f.server.with_drive([](DriveState& d) { return d.add_folder("T"); });
  }

  std::string add_pair(bool keep = true, std::string dir = {}) {
    if (dir.empty()) dir = h.local("").string();
    auto r = h.call("add_sync_pair",
                    {{"localDir", dir}, {"driveParentId", target}, {"keepInSync", keep}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value["pairId"].get<std::string>() : std::string();
  }

  // Starts the watch where the pair commands tell it of changes, and lets
  // its first tick pass.
  void start(FolderWatchLimits limits = {}) {
    h.state->pair_watchers = std::make_unique<PairWatchers>(
        h.fx.engine, h.state->sync_pair_locks,
        PairWatchOptions{.clock = clock, .tick = 1s, .settle = 3s, .poll = 60s, .limits = limits});
    watchers = h.state->pair_watchers.get();
    ASSERT_TRUE(clock->wait_for_blocked(1));
  }
  void stop() {
    h.state->pair_watchers.reset();
    watchers = nullptr;
  }

  // Moves time on a tick at a time, each one handled before the next.
  void pass(std::chrono::seconds d) {
    for (auto s = 0s; s < d; s += 1s) {
      clock->advance(1s);
      ASSERT_TRUE(clock->wait_for_blocked(1));
    }
  }

  void write(const std::string& relative, const std::string& content) {
    fs::create_directories(h.local(relative).parent_path());
    std::ofstream(h.local(relative), std::ios::binary) << content;
  }

  std::vector<std::string> queued_names() {
    std::vector<std::string> out;
    for (const auto& t : h.fx.engine->list_transfers()) out.push_back(t.fileName);
    std::ranges::sort(out);
    return out;
  }

  nlohmann::json last_run(const std::string& pair) {
    auto r = h.call("list_sync_pairs");
    EXPECT_TRUE(r.ok);
    for (const auto& p : r.value)
      if (p["pairId"] == pair) return p.value("lastRun", nlohmann::json());
    return nullptr;
  }

  testing::LocalHarness h;
  std::string target;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  PairWatchers* watchers = nullptr;  // the state's
};

struct PairWatchTest : ::testing::Test, Watched {};

TEST_F(PairWatchTest, AFileWrittenSlowlyIsQueuedOnceAfterItIsStill) {
  const std::string pair = add_pair();
  start();
  EXPECT_EQ(watchers->watched_pairs(), std::vector<std::string>{pair});
  // The watch begins with one look at the whole pair once the folder is quiet.
  pass(3s);
  EXPECT_EQ(watchers->runs_of(pair), 1u);

  {
    std::ofstream slow(h.local("video.bin"), std::ios::binary);
    for (int i = 0; i < 6; ++i) {
      slow << std::string(1000, 'v') << std::flush;
      pass(1s);
      EXPECT_TRUE(queued_names().empty()) << "queued while written, after " << i + 1 << " s";
    }
  }
  pass(2s);
  EXPECT_TRUE(queued_names().empty());
  EXPECT_EQ(watchers->runs_of(pair), 1u);
  pass(1s);
  EXPECT_EQ(queued_names(), std::vector<std::string>{"video.bin"});
  EXPECT_EQ(watchers->runs_of(pair), 2u);
  ASSERT_EQ(h.fx.engine->list_transfers().size(), 1u);
  EXPECT_EQ(h.fx.engine->list_transfers()[0].totalBytes, 6000u);

  // Still and already queued: nothing more until the minute's look.
  pass(10s);
  EXPECT_EQ(watchers->runs_of(pair), 2u);
  EXPECT_EQ(h.fx.engine->list_transfers().size(), 1u);
}

TEST_F(PairWatchTest, AFileStillWrittenIsHeldBackWhileAQuietOneGoesUp) {
  const std::string pair = add_pair();
  start();
  pass(3s);
  write("done.txt", "finished");
  std::ofstream busy(h.local("busy.log"), std::ios::binary);
  for (int i = 0; i < 4; ++i) {
    busy << "line\n" << std::flush;
    pass(1s);
  }
  EXPECT_EQ(queued_names(), std::vector<std::string>{"done.txt"});
  busy.close();
  pass(3s);
  EXPECT_EQ(queued_names(), (std::vector<std::string>{"busy.log", "done.txt"}));
}

TEST_F(PairWatchTest, ManyFilesAtOnceGoUpInOneRun) {
  const std::string pair = add_pair();
  start();
  pass(3s);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    names.push_back(fmt::format("f{:03}.txt", i));
    write(i % 2 ? "sub/" + names.back() : names.back(), names.back());
  }
  std::ranges::sort(names);
  pass(3s);
  EXPECT_TRUE(queued_names().empty());
  pass(1s);
  EXPECT_EQ(queued_names(), names);
  EXPECT_EQ(watchers->runs_of(pair), 2u);
}

// Limits tiny enough to reach: too many changed paths, or a folder more
// than the watches allowed. Either way the pair is scanned whole once, and
// said so in the log.
TEST_F(PairWatchTest, AWatchThatLosesTrackScansThePairOnce) {
  struct Case {
    const char* name;
    FolderWatchLimits limits;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"paths",
       {.max_watches = 64, .max_paths = 3},
       {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}},
      {"watches", {.max_watches = 2, .max_paths = 100}, {"x/1.txt", "y/2.txt", "z/3.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Watched t;
    testing::LogCapture log;
    const std::string pair = t.add_pair();
    t.start(c.limits);
    t.pass(3s);
    ASSERT_EQ(t.watchers->runs_of(pair), 1u);
    for (const auto& f : c.files) t.write(f, f);
    t.pass(1s);
    EXPECT_EQ(log.lines_with("the watch lost track").size(), 1u);
    EXPECT_TRUE(t.queued_names().empty());
    // Once the folder has been quiet for the settle time.
    t.pass(3s);
    EXPECT_EQ(t.watchers->runs_of(pair), 2u);
    std::vector<std::string> names;
    for (const auto& f : c.files) names.push_back(fs::path(f).filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(t.queued_names(), names);
  }
}

TEST_F(PairWatchTest, TheMinutesLookFindsAnEditMadeOnDrive) {
  write("a.txt", "alpha");
  const std::string pair = add_pair();
  start();
  pass(3s);
  ASSERT_EQ(queued_names(), std::vector<std::string>{"a.txt"});
  h.fx.engine->scheduler_pass();
  const TransferTask done = h.fx.wait_done(h.fx.engine->list_transfers()[0].id);
  ASSERT_EQ(done.status, TransferStatus::Completed);
  // The minute's look sees the upload come back through the feed as the pair's own.
  pass(60s);
  ASSERT_EQ(watchers->runs_of(pair), 2u);
  ASSERT_EQ(last_run(pair)["skippedCount"], 1) << last_run(pair).dump();

  const std::string id = h.fx.f.server.with_drive([&](DriveState& d) {
    for (const auto* item : d.items())
      if (item->name == "a.txt") return item->id;
    return std::string();
  });
  h.fx.f.server.with_drive([&](DriveState& d) {
    auto* item = d.change_item(id);
    item->content = "alpha from a colleague";
    item->modified_time = d.next_time();
    ++item->revisions;
  });
  h.fx.f.server.clear_requests();
  pass(59s);
  EXPECT_EQ(watchers->runs_of(pair), 2u);
  EXPECT_EQ(h.fx.f.server.requests().size(), 0u);
  pass(1s);
  EXPECT_EQ(watchers->runs_of(pair), 3u);
  const auto run = last_run(pair);
  EXPECT_EQ(run["fromChangeFeed"], true);
  ASSERT_EQ(run["flagged"].size(), 1u) << run.dump();
  EXPECT_EQ(run["flagged"][0]["path"], "a.txt");
  EXPECT_EQ(run["flagged"][0]["reason"], "changedOnDrive");
  EXPECT_EQ(testing::count_requests(h.fx.f.server, "GET", "/drive/v3/files"), 0u);
}

// An engine without pairs to watch reads nothing every second; the command
// that adds one wakes the watch, whose time has not moved.
TEST_F(PairWatchTest, WithNothingToWatchItSleepsUntilAPairIsAdded) {
  start();
  EXPECT_TRUE(watchers->watched_pairs().empty());
  const std::size_t sleeps = clock->sleep_calls();
  pass(120s);
  EXPECT_EQ(clock->sleep_calls(), sleeps) << "no look at the pairs while nothing changed";

  write("a.txt", "alpha");
  const std::string pair = add_pair();
  ASSERT_TRUE(testing::eventually(
      [&] { return watchers->watched_pairs() == std::vector<std::string>{pair}; }));
  ASSERT_TRUE(clock->wait_for_blocked(1));
  // Watched as any pair: one look at the whole pair once the folder is quiet.
  pass(3s);
  EXPECT_EQ(watchers->runs_of(pair), 1u);
  EXPECT_EQ(queued_names(), std::vector<std::string>{"a.txt"});
}

TEST_F(PairWatchTest, PausingOrRemovingAPairEndsItsWatch) {
  const std::string kept = add_pair();
  // A pair not kept in sync runs only when asked.
  const fs::path other = h.fx.files.path() / "other";
  fs::create_directories(other);
  ASSERT_FALSE(add_pair(false, other.string()).empty());
  start();
  pass(3s);
  ASSERT_EQ(watchers->watched_pairs(), std::vector<std::string>{kept});

  ASSERT_TRUE(h.call("pause_sync_pair", {{"pairId", kept}}).ok);
  pass(1s);
  EXPECT_TRUE(watchers->watched_pairs().empty());
  write("later.txt", "written while paused");
  pass(65s);
  EXPECT_TRUE(queued_names().empty());
  EXPECT_EQ(watchers->runs_of(kept), 1u);

  // Resumed, it is watched again and catches up with one look.
  ASSERT_TRUE(h.call("pause_sync_pair", {{"pairId", kept}, {"paused", false}}).ok);
  pass(4s);
  EXPECT_EQ(watchers->watched_pairs(), std::vector<std::string>{kept});
  EXPECT_EQ(queued_names(), std::vector<std::string>{"later.txt"});

  ASSERT_TRUE(h.call("remove_sync_pair", {{"pairId", kept}}).ok);
  pass(1s);
  EXPECT_TRUE(watchers->watched_pairs().empty());
  write("after.txt", "written after removal");
  pass(65s);
  EXPECT_EQ(queued_names(), std::vector<std::string>{"later.txt"});
}

TEST_F(PairWatchTest, ADriveFolderSentToTheTrashPausesThePairAndEndsItsWatch) {
  write("a.txt", "alpha");
  const std::string pair = add_pair();
  start();
  pass(3s);
  ASSERT_EQ(queued_names(), std::vector<std::string>{"a.txt"});
  h.fx.f.server.with_drive([&](DriveState& d) { d.change_item(target)->trashed = true; });

  write("b.txt", "beta");
  pass(6s);
  EXPECT_EQ(watchers->runs_of(pair), 2u);
  EXPECT_TRUE(watchers->watched_pairs().empty());
  EXPECT_EQ(last_run(pair)["stopReason"],
            "Thư mục \"T\" trên Drive của cặp đồng bộ đã bị chuyển vào thùng rác.");
  write("c.txt", "gamma");
  pass(65s);
  EXPECT_EQ(queued_names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(watchers->runs_of(pair), 2u);
}

}  // namespace
}  // namespace tessavon

namespace tessavon {
namespace {

TEST_F(PairWatchTest, AnotherAccountTakingOverEndsTheWatchUntilItsOwnComesBack) {
  const std::string owner = "tester@example.com";
  const std::string other = "binh@example.com";
  h.fx.f.store_tokens(owner, 3600);
  h.fx.f.store_tokens(other, 3600, "access-b", "refresh-b");
  AccountsRegistry registry{
      owner, {{owner, std::nullopt, std::nullopt}, {other, std::nullopt, std::nullopt}}};
  ASSERT_TRUE(save_accounts_registry(h.fx.f.db, registry));
  set_cached_tokens(h.fx.f.tokens, std::nullopt);
  ASSERT_EQ(h.fx.engine->current_account(), owner);
  const std::string pair = add_pair();
  start();
  pass(3s);
  ASSERT_EQ(watchers->watched_pairs(), std::vector<std::string>{pair});

  ASSERT_TRUE(h.call("switch_google_account", {{"email", other}}).ok);
  ASSERT_EQ(h.fx.engine->current_account(), other);
  pass(1s);
  EXPECT_TRUE(watchers->watched_pairs().empty());
  write("while-away.txt", "written under the other account");
  pass(65s);
  EXPECT_TRUE(queued_names().empty()) << "nothing goes up to another account's Drive";

  ASSERT_TRUE(h.call("switch_google_account", {{"email", owner}}).ok);
  pass(4s);
  EXPECT_EQ(watchers->watched_pairs(), std::vector<std::string>{pair});
  EXPECT_EQ(queued_names(), std::vector<std::string>{"while-away.txt"});
}

TEST_F(PairWatchTest, StoppingEndsARunHeldAtDriveAndKeepsNothingOfIt) {
  write("a.txt", "alpha");
  const std::string pair = add_pair();
  auto& server = h.fx.f.server;
  server.script("GET", "/drive/v3/changes/startPageToken", testing::Fault::stall_before_head());
  start();
  // The first run starts and waits at Drive; the watch never sleeps again.
  clock->advance(3s);
  ASSERT_TRUE(testing::eventually([&] {
    return testing::count_requests(server, "GET", "/drive/v3/changes/startPageToken") == 1;
  }));
  stop();
  EXPECT_TRUE(last_run(pair).is_null());
  EXPECT_TRUE(queued_names().empty());
}

}  // namespace
}  // namespace tessavon
