// Sync pairs through the command table against the test Drive: the first
// run, runs from the change feed (what they cost in requests), local and
// Drive-side edits, conflicts, Drive-side trash and moves, a token Drive no
// longer honours, Drive files the pair never sent, a pair whose folder is
// gone on either side, and a pair kept across a restart of the engine.
#include "local/sync_pairs.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "drive_api/drive_time.hpp"
#include "store/sync_pair_rows.hpp"
#include "support/drive_routes.hpp"
#include "support/log_capture.hpp"
#include "unit/local/local_harness.hpp"

namespace tessavon {
namespace {

namespace fs = std::filesystem;
using testing::count_requests;
using testing::DriveItem;
using testing::DriveState;
using testing::Fault;

struct SyncPairTest : ::testing::Test {
  SyncPairTest() {
    fs::create_directories(h.local(""));
    target = server().with_drive([](DriveState& d) { return d.add_folder("T"); });
  }
  testing::TestServer& server() { return h.fx.f.server; }

  // Each write gets its own modification time, a second after the last, so
  // an edit is seen whatever the clock's resolution.
  void write(const std::string& relative, const std::string& content) {
    fs::create_directories(h.local(relative).parent_path());
    std::ofstream(h.local(relative), std::ios::binary) << content;
    static std::int64_t seconds = 1'700'000'000;
    fs::last_write_time(h.local(relative),
                        fs::file_time_type::clock::from_sys(
                            std::chrono::sys_seconds(std::chrono::seconds(++seconds))));
  }
  std::string add_pair() {
    auto r =
        h.call("add_sync_pair", {{"localDir", h.local("").string()}, {"driveParentId", target}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value["pairId"].get<std::string>() : std::string();
  }
  nlohmann::json run(const std::string& pair) {
    auto r = h.call("run_sync_pair", {{"pairId", pair}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
  // Runs the queue until every task has ended.
  void finish_uploads() {
    h.fx.engine->scheduler_pass();
    for (const auto& t : h.fx.engine->list_transfers()) {
      const TransferTask done = h.fx.wait_done(t.id);
      EXPECT_EQ(done.status, TransferStatus::Completed) << done.errorMessage.value_or("");
    }
  }
  // A pair whose files a.txt and d/b.txt went up and were seen on Drive.
  std::string synced_pair() {
    write("a.txt", "alpha");
    write("d/b.txt", "beta");
    const std::string pair = add_pair();
    run(pair);
    finish_uploads();
    const auto second = run(pair);
    EXPECT_EQ(second["waiting"], nlohmann::json::array());
    EXPECT_EQ(second["skippedCount"], 2);
    return pair;
  }
  std::string drive_id_of(const std::string& name) {
    return server().with_drive([&](DriveState& d) {
      for (const auto* item : d.items())
        if (item->name == name && !item->is_folder()) return item->id;
      return std::string();
    });
  }
  // A colleague's edit on the web: new bytes and a new time.
  void edit_on_drive(const std::string& id, const std::string& content) {
    server().with_drive([&](DriveState& d) {
      DriveItem* item = d.change_item(id);
      item->content = content;
      item->modified_time = d.next_time();
      ++item->revisions;
    });
  }
  static std::vector<std::string> flagged(const nlohmann::json& run, const std::string& reason) {
    std::vector<std::string> out;
    for (const auto& f : run["flagged"])
      if (f["reason"] == reason) out.push_back(f["path"]);
    return out;
  }
  // The run's error text, from a run expected to fail.
  std::string failed_run(const std::string& pair) {
    auto r = h.call("run_sync_pair", {{"pairId", pair}});
    EXPECT_FALSE(r.ok) << r.value.dump();
    return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
  }
  nlohmann::json pair_record(const std::string& pair) {
    auto r = h.call("list_sync_pairs");
    EXPECT_TRUE(r.ok);
    for (const auto& p : r.value)
      if (p["pairId"] == pair) return p;
    return nullptr;
  }
  std::string content_named(const std::string& name) {
    return server().with_drive([&](DriveState& d) {
      for (const auto* item : d.items())
        if (item->name == name && !item->is_folder()) return item->content;
      return std::string("(none)");
    });
  }
  std::size_t listings() { return count_requests(server(), "GET", "/drive/v3/files"); }
  std::size_t feed_reads() { return count_requests(server(), "GET", "/drive/v3/changes"); }

  testing::LocalHarness h;
  std::string target;
};

TEST_F(SyncPairTest, FirstRunListsAndUploadsThenLaterRunsReadOnlyTheFeed) {
  write("a.txt", "alpha");
  write("d/b.txt", "beta");
  const std::string pair = add_pair();
  testing::LogCapture log;
  const auto first = run(pair);
  // The journal's line for the run, with its counts.
  EXPECT_EQ(log.lines_with(fmt::format("sync pair {}: 2 sent, 0 unchanged, 0 adopted, 0 flagged, "
                                       "0 refused, 0 waiting for Drive (full listing)",
                                       pair))
                .size(),
            1u)
      << ::testing::PrintToString(log.lines());
  EXPECT_EQ(first["fromChangeFeed"], false);
  EXPECT_EQ(first["queued"], (nlohmann::json{"a.txt", "d/b.txt"}));
  EXPECT_EQ(count_requests(server(), "GET", "/drive/v3/changes/startPageToken"), 1u);
  finish_uploads();

  // The uploads come back through the feed and are recognised as the pair's own.
  server().clear_requests();
  const auto second = run(pair);
  EXPECT_EQ(second["fromChangeFeed"], true);
  EXPECT_EQ(second["queued"], nlohmann::json::array());
  EXPECT_EQ(second["waiting"], nlohmann::json::array());
  EXPECT_EQ(second["flagged"], nlohmann::json::array());
  EXPECT_EQ(second["skippedCount"], 2);

  // Nothing changed: a read of the pair's folder, one feed request and no
  // listing, no folder made.
  server().clear_requests();
  const auto third = run(pair);
  EXPECT_EQ(third["skippedCount"], 2);
  EXPECT_EQ(feed_reads(), 1u);
  EXPECT_EQ(listings(), 0u);
  EXPECT_EQ(count_requests(server(), "GET", "/drive/v3/files/" + target), 1u);
  EXPECT_EQ(server().requests().size(), 2u);
  EXPECT_EQ(h.fx.engine->list_transfers().size(), 2u);

  auto list = h.call("list_sync_pairs");
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(list.value[0]["lastRun"].dump()), third);
  EXPECT_EQ(list.value[0]["driveParentId"], target);
}

TEST_F(SyncPairTest, ALocalEditGoesUpAsARevisionWhileUploadsNotYetSeenWait) {
  const std::string pair = synced_pair();
  const std::string id = drive_id_of("a.txt");
  write("a.txt", "alpha, edited");
  const auto edited = run(pair);
  EXPECT_EQ(edited["queued"], nlohmann::json{"a.txt"});
  // The upload has not run: the next run waits for it instead of queuing again.
  EXPECT_EQ(run(pair)["waiting"], nlohmann::json{"a.txt"});
  finish_uploads();
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(id)->content, "alpha, edited");
    EXPECT_EQ(d.count_named(target, "a.txt", false), 1u);
  });
  const auto after = run(pair);
  EXPECT_EQ(after["waiting"], nlohmann::json::array());
  EXPECT_EQ(after["flagged"], nlohmann::json::array());
  EXPECT_EQ(after["skippedCount"], 2);
}

TEST_F(SyncPairTest, AnUploadThatWillNeverArriveIsQueuedAgainInsteadOfWaitedFor) {
  write("a.txt", "alpha");
  const std::string pair = add_pair();
  EXPECT_EQ(run(pair)["queued"], nlohmann::json{"a.txt"});
  const auto tasks = h.fx.engine->list_transfers();
  ASSERT_EQ(tasks.size(), 1u);
  ASSERT_TRUE(h.fx.engine->cancel_transfer(tasks[0].id));

  const auto again = run(pair);
  EXPECT_EQ(again["queued"], nlohmann::json{"a.txt"});
  EXPECT_EQ(again["waiting"], nlohmann::json::array());
  ASSERT_TRUE(h.fx.engine->remove_transfer(tasks[0].id));
  finish_uploads();
  const auto seen = run(pair);
  EXPECT_EQ(seen["waiting"], nlohmann::json::array());
  EXPECT_EQ(seen["skippedCount"], 1);
  server().with_drive([&](DriveState& d) { EXPECT_EQ(d.count_named(target, "a.txt", false), 1u); });
}

TEST_F(SyncPairTest, OurUploadEditedOnDriveBeforeARunSawItIsListedNotWaitedFor) {
  write("a.txt", "alpha");
  const std::string pair = add_pair();
  run(pair);
  finish_uploads();
  const std::string id = drive_id_of("a.txt");
  edit_on_drive(id, "alpha from a colleague");
  for (int i = 0; i < 2; ++i) {
    const auto r = run(pair);
    EXPECT_EQ(flagged(r, "changedOnDrive"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(r["waiting"], nlohmann::json::array());
    EXPECT_EQ(r["queued"], nlohmann::json::array());
  }
  server().with_drive(
      [&](DriveState& d) { EXPECT_EQ(d.find(id)->content, "alpha from a colleague"); });
}

TEST_F(SyncPairTest, AnEditOnDriveAloneIsLeftAloneAndListed) {
  const std::string pair = synced_pair();
  const std::string id = drive_id_of("b.txt");
  edit_on_drive(id, "beta from a colleague");
  for (int i = 0; i < 2; ++i) {
    const auto r = run(pair);
    EXPECT_EQ(flagged(r, "changedOnDrive"), std::vector<std::string>{"d/b.txt"});
    EXPECT_EQ(r["queued"], nlohmann::json::array());
  }
  server().with_drive(
      [&](DriveState& d) { EXPECT_EQ(d.find(id)->content, "beta from a colleague"); });
  // Once the local file holds Drive's bytes the two agree again.
  write("d/b.txt", "beta from a colleague");
  const auto settled = run(pair);
  EXPECT_EQ(settled["flagged"], nlohmann::json::array());
  EXPECT_EQ(settled["queued"], nlohmann::json::array());
}

TEST_F(SyncPairTest, BothSidesChangedMakesAConflictCopyAndLeavesDriveAlone) {
  const std::string pair = synced_pair();
  const std::string id = drive_id_of("b.txt");
  edit_on_drive(id, "theirs");
  write("d/b.txt", "mine");
  const auto r = run(pair);
  ASSERT_EQ(r["flagged"].size(), 1u);
  EXPECT_EQ(r["flagged"][0]["path"], "d/b.txt");
  EXPECT_EQ(r["flagged"][0]["reason"], "conflict");
  const std::string copy = r["flagged"][0]["conflictCopy"];
  EXPECT_EQ(copy, conflict_copy_name("b.txt", h.fx.f.clock->unix_millis()));
  EXPECT_EQ(r["queued"], nlohmann::json{"d/" + copy});
  finish_uploads();
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(id)->content, "theirs");
    std::string copy_content;
    for (const auto* item : d.items())
      if (item->name == copy) copy_content = item->content;
    EXPECT_EQ(copy_content, "mine");
  });
  // The conflict stays listed; the copy is not sent again.
  const auto later = run(pair);
  EXPECT_EQ(flagged(later, "changedOnDrive"), std::vector<std::string>{"d/b.txt"});
  EXPECT_EQ(later["queued"], nlohmann::json::array());
}

TEST_F(SyncPairTest, AConflictStaysOnThePairUntilAPersonSettlesItEachOfThreeWays) {
  struct Case {
    const char* choice;
    std::string drive_after;  // d/b.txt on Drive once settled
    std::string local_after;  // d/b.txt on the computer once settled ("": not there)
    bool local_copy;          // the local bytes kept beside it on the computer
    // The copy on Drive afterwards: the pair's own copy of the bytes now
    // sent as the revision is a duplicate, so it goes to the trash.
    bool drive_copy_trashed;
  };
  const std::vector<Case> cases = {
      {"keepBoth", "theirs", "mine", false, false},
      {"useMine", "mine", "mine", false, true},
      // Drive's version is queued to come down where the local file was.
      {"useDrive", "theirs", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    for (const auto& t : h.fx.engine->list_transfers()) (void)h.fx.engine->remove_transfer(t.id);
    fs::remove_all(h.local(""));
    target = server().with_drive([](DriveState& d) { return d.add_folder("T"); });
    const std::string pair = synced_pair();
    // d/b.txt of this round's folder (earlier rounds left theirs on Drive).
    std::string folder;
    const std::string id = server().with_drive([&](DriveState& d) {
      for (const auto* item : d.items())
        if (item->name == "b.txt" && d.find(item->parents.front())->parents.front() == target) {
          folder = item->parents.front();
          return item->id;
        }
      return std::string();
    });
    ASSERT_FALSE(id.empty());
    edit_on_drive(id, "theirs");
    write("d/b.txt", "mine");
    const std::string copy = run(pair)["flagged"][0]["conflictCopy"];
    finish_uploads();

    // A later run points the file out only as changed on Drive; the pair
    // still holds it as the conflict it was, with its copy.
    EXPECT_EQ(flagged(run(pair), "changedOnDrive"), std::vector<std::string>{"d/b.txt"});
    const auto kept = pair_record(pair)["conflicts"];
    ASSERT_EQ(kept.size(), 1u) << kept;
    EXPECT_EQ(kept[0]["path"], "d/b.txt");
    EXPECT_EQ(kept[0]["reason"], "conflict");
    EXPECT_EQ(kept[0]["conflictCopy"], copy);
    // Where a person opens the file and its copy on Drive: folder d, not the pair's.
    EXPECT_EQ(kept[0]["driveFolderId"], folder);

    h.fx.sink->clear();
    auto settled = h.call("settle_sync_conflict",
                          {{"pairId", pair}, {"file", "d/b.txt"}, {"choice", c.choice}});
    ASSERT_TRUE(settled.ok) << settled.value;
    // The answer says what was done: the choice, the copy's name, and the
    // copy sent to the trash (so it can be brought back).
    EXPECT_EQ(settled.value["file"], "d/b.txt");
    EXPECT_EQ(settled.value["choice"], c.choice);
    EXPECT_EQ(settled.value["conflictCopy"], copy);
    EXPECT_EQ(settled.value.contains("trashedCopyId"), c.drive_copy_trashed) << settled.value;
    EXPECT_EQ(settled.value["pair"]["conflicts"], nlohmann::json::array());
    EXPECT_EQ(h.fx.sink->count(kSyncPairEvent), 1u);
    h.fx.engine->scheduler_pass();
    for (const auto& t : h.fx.engine->list_transfers()) {
      if (t.direction != TransferDirection::Download) continue;
      EXPECT_EQ(t.driveFileId, id);
      EXPECT_EQ(t.localPath, h.local("d/b.txt").string());
      ASSERT_TRUE(h.fx.downloads->wait_started(t.id));
      h.fx.downloads->finish(t.id);
    }
    finish_uploads();

    server().with_drive([&](DriveState& d) {
      EXPECT_EQ(d.find(id)->content, c.drive_after);
      EXPECT_EQ(d.count_named(d.find(id)->parents.front(), copy, false),
                c.drive_copy_trashed ? 0u : 1u);
      if (c.drive_copy_trashed) {
        const std::string trashed = settled.value["trashedCopyId"];
        ASSERT_NE(d.find(trashed), nullptr) << "to the trash, never deleted for good";
        EXPECT_TRUE(d.find(trashed)->trashed);
        EXPECT_EQ(d.find(trashed)->name, copy);
      }
    });
    if (c.local_after.empty()) {
      EXPECT_FALSE(fs::exists(h.local("d/b.txt")));
    } else {
      std::ifstream in(h.local("d/b.txt"), std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.local_after);
    }
    EXPECT_EQ(fs::exists(h.local("d/" + copy)), c.local_copy);
    if (c.local_copy) {
      std::ifstream in(h.local("d/" + copy), std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    }

    // Settled for good: the next runs neither send it nor point it out.
    auto next = run(pair);
    EXPECT_EQ(next["flagged"], nlohmann::json::array()) << next;
    finish_uploads();
    next = run(pair);
    EXPECT_EQ(next["flagged"], nlohmann::json::array()) << next;
    EXPECT_EQ(next["queued"], nlohmann::json::array()) << next;
    EXPECT_EQ(next["waiting"], nlohmann::json::array()) << next;
    EXPECT_EQ(pair_record(pair)["conflicts"], nlohmann::json::array());
  }
}

// Choosing mine trashes only a copy the pair made that holds the bytes
// sent: a copy the queue has no record of making, one edited on Drive since,
// or one of other bytes than the local file now, stays where it is.
TEST_F(SyncPairTest, ChoosingMineLeavesACopyItCannotProveADuplicateOfItsOwn) {
  struct Case {
    const char* what;
    std::function<void(const std::string& copy_id)> after_copy;
  };
  const std::vector<Case> cases = {
      {"the queue forgot the upload",
       [&](const std::string&) {
         for (const auto& t : h.fx.engine->list_transfers())
           (void)h.fx.engine->remove_transfer(t.id);
       }},
      {"edited on Drive since", [&](const std::string& id) { edit_on_drive(id, "someone's"); }},
      {"the local file changed since", [&](const std::string&) { write("a.txt", "mine, later"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& t : h.fx.engine->list_transfers()) (void)h.fx.engine->remove_transfer(t.id);
    fs::remove_all(h.local(""));
    fs::create_directories(h.local(""));
    target = server().with_drive([](DriveState& d) { return d.add_folder("T"); });
    const std::string pair = synced_pair();
    const std::string id = server().with_drive([&](DriveState& d) {
      for (const auto* item : d.children(target))
        if (item->name == "a.txt") return item->id;
      return std::string();
    });
    edit_on_drive(id, "theirs");
    write("a.txt", "mine");
    const std::string copy = run(pair)["flagged"][0]["conflictCopy"];
    finish_uploads();
    const std::string copy_id = server().with_drive([&](DriveState& d) {
      for (const auto* item : d.children(target))
        if (item->name == copy) return item->id;
      return std::string();
    });
    ASSERT_FALSE(copy_id.empty());
    c.after_copy(copy_id);

    auto settled = h.call("settle_sync_conflict",
                          {{"pairId", pair}, {"file", "a.txt"}, {"choice", "useMine"}});
    ASSERT_TRUE(settled.ok) << settled.value;
    EXPECT_EQ(settled.value["conflictCopy"], copy);
    EXPECT_FALSE(settled.value.contains("trashedCopyId")) << settled.value;
    server().with_drive([&](DriveState& d) { EXPECT_FALSE(d.find(copy_id)->trashed); });
    finish_uploads();
  }
}

// Since the run recorded the conflict, the file's folder (or the file
// itself) became a link to somewhere outside the pair: no choice reads,
// writes or moves anything there, and the refusal names the link.
TEST_F(SyncPairTest, SettlingNeverFollowsALinkOutOfThePair) {
  const std::string pair = synced_pair();
  const std::string id = drive_id_of("b.txt");
  edit_on_drive(id, "theirs");
  write("d/b.txt", "mine");
  ASSERT_EQ(flagged(run(pair), "conflict"), std::vector<std::string>{"d/b.txt"});
  finish_uploads();
  const fs::path outside = h.fx.files.path() / "outside";
  const auto tasks_before = h.fx.engine->list_transfers().size();

  struct Case {
    const char* what;
    fs::path link;  // where the link is, and what the refusal names
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"the folder", h.local("d"),
       [&] {
         fs::rename(h.local("d"), outside);
         fs::create_directory_symlink(outside, h.local("d"));
       }},
      {"the file", h.local("d/b.txt"),
       [&] {
         fs::create_directories(outside);
         fs::rename(h.local("d/b.txt"), outside / "b.txt");
         fs::create_symlink(outside / "b.txt", h.local("d/b.txt"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(outside);
    if (fs::is_symlink(h.local("d"))) fs::remove(h.local("d"));
    if (fs::is_symlink(h.local("d/b.txt"))) fs::remove(h.local("d/b.txt"));
    fs::create_directories(h.local("d"));
    if (!fs::exists(h.local("d/b.txt"))) write("d/b.txt", "mine");
    c.make();
    const auto outside_before = fs::last_write_time(outside / "b.txt");
    for (const char* choice : {"keepBoth", "useMine", "useDrive"}) {
      SCOPED_TRACE(choice);
      server().clear_requests();
      auto r = h.call("settle_sync_conflict",
                      {{"pairId", pair}, {"file", "d/b.txt"}, {"choice", choice}});
      ASSERT_FALSE(r.ok) << r.value;
      EXPECT_EQ(r.value,
                "Dữ liệu đầu vào không hợp lệ: Đường dẫn đi qua liên kết tượng trưng, không "
                "dùng được: " +
                    c.link.string());
      EXPECT_EQ(h.fx.engine->list_transfers().size(), tasks_before);
      EXPECT_EQ(count_requests(server(), "GET", "/drive/v3/files/" + id), 0u);
      // Outside the pair: the file as it was, nothing beside it.
      std::ifstream in(outside / "b.txt", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
      EXPECT_EQ(fs::last_write_time(outside / "b.txt"), outside_before);
      EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    }
    // Still left for a person to settle once the link is gone.
    EXPECT_EQ(pair_record(pair)["conflicts"].size(), 1u);
  }
}

TEST_F(SyncPairTest, AFileChangedOnDriveAloneIsKeptUntilSettledAndOnlyAsked) {
  const std::string pair = synced_pair();
  edit_on_drive(drive_id_of("a.txt"), "theirs");
  run(pair);
  const auto kept = pair_record(pair)["conflicts"];
  ASSERT_EQ(kept.size(), 1u) << kept;
  EXPECT_EQ(kept[0]["reason"], "changedOnDrive");
  EXPECT_EQ(kept[0]["driveFolderId"], target) << "a file at the top lives in the pair's folder";
  EXPECT_FALSE(kept[0].contains("conflictCopy"));

  // What cannot be settled is refused, and nothing is queued for it.
  const std::vector<nlohmann::json> refused = {
      {{"pairId", pair}, {"file", "d/b.txt"}, {"choice", "keepBoth"}},   // not left alone
      {{"pairId", pair}, {"file", "../a.txt"}, {"choice", "keepBoth"}},  // not the pair's
      {{"pairId", pair}, {"file", "a.txt"}, {"choice", "both"}},
      {{"pairId", "no-such-pair"}, {"file", "a.txt"}, {"choice", "keepBoth"}},
  };
  const auto tasks_before = h.fx.engine->list_transfers().size();
  for (const auto& args : refused) EXPECT_FALSE(h.call("settle_sync_conflict", args).ok) << args;
  EXPECT_EQ(h.fx.engine->list_transfers().size(), tasks_before);

  // Keeping both sends the local bytes up beside Drive's, under a copy's name.
  auto settled =
      h.call("settle_sync_conflict", {{"pairId", pair}, {"file", "a.txt"}, {"choice", "keepBoth"}});
  ASSERT_TRUE(settled.ok) << settled.value;
  finish_uploads();
  EXPECT_EQ(content_named(conflict_copy_name("a.txt", h.fx.f.clock->unix_millis())), "alpha");
  EXPECT_EQ(content_named("a.txt"), "theirs");
  EXPECT_EQ(run(pair)["flagged"], nlohmann::json::array());
  // Removing the pair forgets what was kept for it.
  ASSERT_TRUE(h.call("remove_sync_pair", {{"pairId", pair}}).ok);
  EXPECT_FALSE(
      h.call("settle_sync_conflict", {{"pairId", pair}, {"file", "a.txt"}, {"choice", "useMine"}})
          .ok);
}

TEST_F(SyncPairTest, AFileRenamedOrMovedOnTheComputerIsRenamedOnDriveNotSentAgain) {
  const std::string pair = synced_pair();
  const std::string a = drive_id_of("a.txt");
  const std::string b = drive_id_of("b.txt");
  fs::rename(h.local("a.txt"), h.local("đổi tên.txt"));
  fs::create_directories(h.local("e"));
  fs::rename(h.local("d/b.txt"), h.local("e/b.txt"));
  // A copy keeps its original in place: it is a new file and goes up.
  fs::copy_file(h.local("đổi tên.txt"), h.local("bản chép.txt"));
  fs::last_write_time(h.local("bản chép.txt"), fs::last_write_time(h.local("đổi tên.txt")));
  server().clear_requests();

  const auto r = run(pair);
  EXPECT_EQ(r["renamed"], (nlohmann::json{{{"from", "d/b.txt"}, {"to", "e/b.txt"}},
                                          {{"from", "a.txt"}, {"to", "đổi tên.txt"}}}))
      << r;
  EXPECT_EQ(r["queued"], nlohmann::json{"bản chép.txt"});
  const std::string e_folder = server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(a)->name, "đổi tên.txt");
    EXPECT_EQ(d.find(a)->parents, std::vector<std::string>{target});
    EXPECT_EQ(d.find(b)->name, "b.txt");
    return d.find(b)->parents.front();
  });
  server().with_drive([&](DriveState& d) { EXPECT_EQ(d.find(e_folder)->name, "e"); });
  finish_uploads();
  // Only the copy's bytes went up; no second file of either name.
  EXPECT_EQ(count_requests(server(), "POST", "/upload/drive/v3/files"), 1u);
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.count_named(target, "đổi tên.txt", false), 1u);
    EXPECT_EQ(d.count_named(target, "a.txt", false), 0u);
  });

  // The next run finds both sides agreed.
  const auto next = run(pair);
  EXPECT_EQ(next["queued"], nlohmann::json::array()) << next;
  EXPECT_EQ(next["flagged"], nlohmann::json::array()) << next;
  EXPECT_EQ(next["waiting"], nlohmann::json::array()) << next;
  EXPECT_EQ(next["renamed"], nlohmann::json::array()) << next;
  EXPECT_EQ(next["skippedCount"], 3) << next;
}

TEST_F(SyncPairTest, TrashedAndMovedDriveFilesAreNeverWrittenInto) {
  const std::string pair = synced_pair();
  const std::string a = drive_id_of("a.txt");
  const std::string b = drive_id_of("b.txt");
  server().with_drive([&](DriveState& d) {
    d.change_item(a)->trashed = true;
    d.change_item(b)->parents = {d.root_id()};
  });
  const auto r = run(pair);
  EXPECT_EQ(flagged(r, "changedOnDrive"), (std::vector<std::string>{"a.txt", "d/b.txt"}));
  EXPECT_EQ(r["queued"], nlohmann::json::array());

  write("a.txt", "alpha, edited");
  const auto edited = run(pair);
  EXPECT_EQ(flagged(edited, "conflict"), std::vector<std::string>{"a.txt"});
  finish_uploads();
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(a)->content, "alpha");
    EXPECT_TRUE(d.find(a)->trashed);
    EXPECT_EQ(d.find(b)->parents, std::vector<std::string>{d.root_id()});
  });
}

TEST_F(SyncPairTest, ATokenDriveNoLongerHonoursCostsOneFullListing) {
  const std::string pair = synced_pair();
  // 400 is Drive's answer to a token it cannot read (reason "invalid" at
  // the pageToken parameter).
  for (int status : {410, 404, 400}) {
    SCOPED_TRACE(status);
    server().with_drive([&](DriveState& d) { d.expire_change_tokens(status); });
    write("a.txt", fmt::format("alpha {}", status));
    server().clear_requests();
    testing::LogCapture log;
    const auto r = run(pair);
    EXPECT_EQ(log.lines_with("Drive refused the change token").size(), 1u);
    EXPECT_EQ(r["fromChangeFeed"], false);
    EXPECT_EQ(r["queued"], nlohmann::json{"a.txt"});
    EXPECT_GE(listings(), 2u);  // the pair's folder and its subfolder
    finish_uploads();
    server().clear_requests();
    const auto next = run(pair);
    EXPECT_EQ(next["fromChangeFeed"], true);
    EXPECT_EQ(next["waiting"], nlohmann::json::array());
    EXPECT_EQ(listings(), 0u);
  }
}

TEST_F(SyncPairTest, AnyOtherBadRequestFromTheFeedFailsTheRunWithoutAListing) {
  const std::string pair = synced_pair();
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"invalid", "pageSize"},  // Drive's "invalid" about another parameter
      {"invalid", ""},
      {"badRequest", "pageToken"},
  };
  for (const auto& [reason, location] : answers) {
    SCOPED_TRACE(reason + " " + location);
    server().script("GET", "/drive/v3/changes",
                    Fault::respond(400, testing::drive_error_body(400, "Bad.", reason, location)));
    server().clear_requests();
    const std::string error = failed_run(pair);
    EXPECT_NE(error.find("(400)"), std::string::npos) << error;
    EXPECT_EQ(listings(), 0u);
    EXPECT_EQ(count_requests(server(), "GET", "/drive/v3/changes/startPageToken"), 0u);
  }
  // The token was kept: the next run reads the feed from it.
  EXPECT_EQ(run(pair)["fromChangeFeed"], true);
}

// Drive folder "Công việc" held "ghi chú.txt" before the pair was made; the
// local folder has its own "ghi chú.txt" and a copy of "giống.txt".
TEST_F(SyncPairTest, AFirstRunKeepsAColleaguesFileAndAdoptsOneWithTheSameBytes) {
  target = server().with_drive([](DriveState& d) { return d.add_folder("Công việc"); });
  const std::string theirs = server().with_drive(
      [&](DriveState& d) { return d.add_file("ghi chú.txt", target, "Lan's notes!"); });
  const std::string same = server().with_drive(
      [&](DriveState& d) { return d.add_file("giống.txt", target, "same bytes"); });
  write("ghi chú.txt", "my notes!");
  write("giống.txt", "same bytes");
  write("mới.txt", "new");
  const std::string pair = add_pair();

  const auto first = run(pair);
  const std::string copy = conflict_copy_name("ghi chú.txt", h.fx.f.clock->unix_millis());
  EXPECT_EQ(first["adopted"], nlohmann::json{"giống.txt"});
  EXPECT_EQ(
      first["flagged"],
      (nlohmann::json{{{"path", "ghi chú.txt"}, {"reason", "conflict"}, {"conflictCopy", copy}}}));
  EXPECT_EQ(first["queued"], (nlohmann::json{copy, "mới.txt"}));
  EXPECT_EQ(first["driveFolderName"], "Công việc");
  finish_uploads();
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(theirs)->content, "Lan's notes!");
    EXPECT_EQ(d.find(theirs)->revisions, 1);
    EXPECT_EQ(d.find(same)->revisions, 1);
    EXPECT_EQ(d.count_named(target, "giống.txt", false), 1u);
  });
  EXPECT_EQ(content_named(copy), "my notes!");

  // Later runs send nothing more and keep pointing the file out, on the pair too.
  const auto second = run(pair);
  EXPECT_EQ(second["queued"], nlohmann::json::array());
  EXPECT_EQ(second["waiting"], nlohmann::json::array());
  EXPECT_EQ(flagged(second, "changedOnDrive"), std::vector<std::string>{"ghi chú.txt"});
  EXPECT_EQ(pair_record(pair)["lastRun"], second);
  // An edit of the adopted file is the pair's to send, as a new revision.
  write("giống.txt", "same bytes, edited");
  EXPECT_EQ(run(pair)["queued"], nlohmann::json{"giống.txt"});
  finish_uploads();
  server().with_drive(
      [&](DriveState& d) { EXPECT_EQ(d.find(same)->content, "same bytes, edited"); });
}

TEST_F(SyncPairTest, APreviewSaysWhatTheFirstRunWillDoAndChangesNothing) {
  server().with_drive([&](DriveState& d) {
    d.add_file("ghi chú.txt", target, "Lan's notes!");
    d.add_file("giống.txt", target, "same bytes");
  });
  write("ghi chú.txt", "my notes!");
  write("giống.txt", "same bytes");
  write("mới.txt", "new");
  write("con/sâu.txt", "deep");
  const nlohmann::json args{{"localDir", h.local("").string()}, {"driveParentId", target}};
  const std::size_t items_before =
      server().with_drive([](DriveState& d) { return d.items().size(); });

  const auto preview = h.call("get_sync_pair_preview", args);
  ASSERT_TRUE(preview.ok) << preview.value;
  EXPECT_EQ(preview.value["driveFolderPath"], "Drive của tôi/T");
  EXPECT_FALSE(preview.value.contains("existingPairId"));
  const auto& would = preview.value["run"];
  EXPECT_EQ(would["queued"], (nlohmann::json{"con/sâu.txt", "mới.txt"}));
  EXPECT_EQ(would["adopted"], nlohmann::json{"giống.txt"});
  // The copy is named when the run makes it.
  EXPECT_EQ(would["flagged"], (nlohmann::json{{{"path", "ghi chú.txt"}, {"reason", "conflict"}}}));
  // Nothing sent, no Drive folder made, no pair stored.
  EXPECT_TRUE(h.fx.engine->list_transfers().empty());
  EXPECT_EQ(server().with_drive([](DriveState& d) { return d.items().size(); }), items_before);
  EXPECT_EQ(h.call("list_sync_pairs").value, nlohmann::json::array());

  // The first run does what the preview said.
  const std::string added = add_pair();
  const auto first = run(added);
  EXPECT_EQ(first["adopted"], would["adopted"]);
  EXPECT_EQ(flagged(first, "conflict"), std::vector<std::string>{"ghi chú.txt"});
  EXPECT_EQ(first["queued"].size(), 3u) << first;  // the two new files and the conflict copy

  // Once the pair exists the preview names it instead of a run.
  const auto again = h.call("get_sync_pair_preview", args);
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(again.value["existingPairId"], added);
  EXPECT_FALSE(again.value.contains("run")) << again.value;
  EXPECT_EQ(again.value["driveFolderPath"], "Drive của tôi/T");

  // What a pair could not be is refused as adding it would be.
  const std::string file_id =
      server().with_drive([&](DriveState& d) { return d.add_file("plain.txt", target, "p"); });
  const std::vector<nlohmann::json> refused = {
      {{"localDir", "relative/dir"}, {"driveParentId", target}},
      {{"localDir", h.local("").string()}, {"driveParentId", file_id}},
      {{"localDir", h.local("mới.txt").string()}, {"driveParentId", target}},
  };
  for (const auto& bad : refused) EXPECT_FALSE(h.call("get_sync_pair_preview", bad).ok) << bad;
  // A folder in the trash refuses a preview as the first run would.
  ASSERT_TRUE(h.call("remove_sync_pair", {{"pairId", added}}).ok);
  server().with_drive([&](DriveState& d) { d.change_item(target)->trashed = true; });
  const auto trashed = h.call("get_sync_pair_preview", args);
  EXPECT_FALSE(trashed.ok);
  EXPECT_NE(trashed.value.dump().find("thùng rác"), std::string::npos) << trashed.value;
}

TEST_F(SyncPairTest, AFileThatAppearsOnDriveUnderANameNotYetSentIsNeverWrittenOver) {
  const std::string pair = synced_pair();
  const std::string later = server().with_drive(
      [&](DriveState& d) { return d.add_file("sau.txt", target, "colleague's"); });
  const std::string together = server().with_drive(
      [&](DriveState& d) { return d.add_file("cùng.txt", target, "both sides"); });
  // Drive's file is seen by a run before the local one exists...
  write("cùng.txt", "both sides");
  const auto seen = run(pair);
  EXPECT_EQ(seen["adopted"], nlohmann::json{"cùng.txt"});
  EXPECT_EQ(seen["queued"], nlohmann::json::array());
  // ...and a local file of its name comes later.
  write("sau.txt", "mine");
  const auto r = run(pair);
  const std::string copy = conflict_copy_name("sau.txt", h.fx.f.clock->unix_millis());
  EXPECT_EQ(flagged(r, "conflict"), std::vector<std::string>{"sau.txt"});
  EXPECT_EQ(r["queued"], nlohmann::json{copy});
  finish_uploads();
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(later)->content, "colleague's");
    EXPECT_EQ(d.find(together)->revisions, 1);
  });
  EXPECT_EQ(content_named(copy), "mine");
}

// A colleague's file named "sub/x.txt" at the top of the pair's Drive folder,
// beside Drive's real folder sub: never taken for the local sub/x.txt, and
// nor are items named "." or "..".
TEST_F(SyncPairTest, ADriveNameThatLooksLikeAPathNeverStandsForAFileInAnotherFolder) {
  std::string sub;
  const std::string theirs = server().with_drive([&](DriveState& d) {
    sub = d.add_folder("sub", target);
    const std::string dots = d.add_folder("..", target);
    d.add_file("x.txt", dots, "same bytes");
    d.add_file(".", target, "same bytes");
    return d.add_file("sub/x.txt", target, "same bytes");
  });
  write("sub/x.txt", "same bytes");
  const std::string pair = add_pair();

  const auto first = run(pair);
  EXPECT_EQ(first["unusableDriveNames"],
            (nlohmann::json{"Tên trên Drive không dùng được làm tên tệp: \".\"",
                            "Tên trên Drive không dùng được làm tên tệp: \"..\"",
                            "Tên trên Drive không dùng được làm tên tệp: \"sub/x.txt\""}))
      << first;
  EXPECT_EQ(first["adopted"], nlohmann::json::array()) << first;
  EXPECT_EQ(first["flagged"], nlohmann::json::array()) << first;
  EXPECT_EQ(first["queued"], nlohmann::json{"sub/x.txt"}) << first;
  finish_uploads();
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.count_named(sub, "x.txt", false), 1u);
    EXPECT_EQ(d.find(theirs)->name, "sub/x.txt");
    EXPECT_EQ(d.find(theirs)->parents, std::vector<std::string>{target});
  });

  // From the feed too: a new item of such a name is said, not recorded.
  server().with_drive([&](DriveState& d) { d.add_file("a/b", sub, "colleague's"); });
  const auto second = run(pair);
  EXPECT_TRUE(second["fromChangeFeed"]) << second;
  EXPECT_EQ(
      second["unusableDriveNames"],
      nlohmann::json{"Tên trên Drive không dùng được làm tên tệp: \"a/b\" (trong thư mục sub)"})
      << second;
  EXPECT_EQ(second["flagged"], nlohmann::json::array()) << second;

  // A local rename moves the pair's own file, never the colleague's.
  fs::rename(h.local("sub/x.txt"), h.local("sub/y.txt"));
  const auto third = run(pair);
  EXPECT_EQ(third["renamed"], (nlohmann::json{{{"from", "sub/x.txt"}, {"to", "sub/y.txt"}}}))
      << third;
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(theirs)->name, "sub/x.txt");
    EXPECT_EQ(d.count_named(sub, "y.txt", false), 1u);
  });
}

// A record that stands for a file outside the folder of its path (as runs
// before the name rule could leave) never has that file renamed: the
// renamed local file goes up as a new one.
TEST_F(SyncPairTest, RenameDetectionMovesOnlyAFileInTheFolderOfItsPath) {
  // Listed by the first run and left out, so no later run hears of it again.
  const std::string theirs =
      server().with_drive([&](DriveState& d) { return d.add_file("d/b.txt", target, "beta"); });
  const std::string pair = synced_pair();
  const std::string ours = drive_id_of("b.txt");
  // The record of d/b.txt names the top's "d/b.txt", as the old alias did.
  const Db& db = h.fx.engine->db();
  auto rows = load_sync_entries(db, pair);
  ASSERT_TRUE(rows);
  for (SyncEntryRow& e : *rows)
    if (e.path == "d/b.txt") e.drive_id = theirs;
  const auto row = load_sync_pair(db, pair);
  ASSERT_TRUE(row && *row && (*row)->change_token && (*row)->last_run);
  ASSERT_TRUE(save_sync_run(db, pair, *(*row)->change_token, 1, *(*row)->last_run, &*rows));

  fs::rename(h.local("d/b.txt"), h.local("d/c.txt"));
  const auto r = run(pair);
  EXPECT_EQ(r["renamed"], nlohmann::json::array()) << r;
  EXPECT_EQ(r["queued"], nlohmann::json{"d/c.txt"}) << r;
  server().with_drive([&](DriveState& d) {
    EXPECT_EQ(d.find(theirs)->name, "d/b.txt");
    EXPECT_EQ(d.find(theirs)->parents, std::vector<std::string>{target});
    EXPECT_EQ(d.find(ours)->name, "b.txt");
  });
}

// The pair sent a.txt (done, not yet seen by a run) before its Drive folder
// went; a new local file waits to go.
TEST_F(SyncPairTest, ADriveFolderInTheTrashOrGoneStopsThePairWithNothingQueued) {
  struct Case {
    const char* what;
    void (*make_gone)(DriveState&, const std::string&);
    std::string text;
  };
  const std::vector<Case> cases = {
      {"trashed", [](DriveState& d, const std::string& id) { d.change_item(id)->trashed = true; },
       "Thư mục \"T\" trên Drive của cặp đồng bộ đã bị chuyển vào thùng rác."},
      {"deleted", [](DriveState& d, const std::string& id) { d.remove(id); },
       "Thư mục \"T\" trên Drive của cặp đồng bộ đã bị xoá hoặc không còn truy cập được."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& t : h.fx.engine->list_transfers()) (void)h.fx.engine->remove_transfer(t.id);
    fs::remove_all(h.local(""));
    target = server().with_drive([](DriveState& d) { return d.add_folder("T"); });
    write("a.txt", "alpha");
    const std::string pair = add_pair();
    run(pair);
    EXPECT_EQ(run(pair)["waiting"], nlohmann::json{"a.txt"});
    finish_uploads();
    server().with_drive([&](DriveState& d) { c.make_gone(d, target); });
    write("c.txt", "new");

    const std::string error = failed_run(pair);
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
    EXPECT_EQ(h.fx.engine->list_transfers().size(), 1u);
    const auto record = pair_record(pair);
    EXPECT_EQ(record["paused"], true);
    EXPECT_EQ(record["lastRun"]["stopReason"], c.text);
    EXPECT_EQ(record["lastRun"]["undelivered"], nlohmann::json{"a.txt"});
    EXPECT_EQ(record["lastRun"]["waiting"], nlohmann::json::array());
    EXPECT_EQ(record["lastRun"]["queued"], nlohmann::json::array());

    // Let run again, it stops again at once: nothing goes up and nothing
    // is waited for.
    ASSERT_TRUE(h.call("pause_sync_pair", {{"pairId", pair}, {"paused", false}}).ok);
    EXPECT_NE(failed_run(pair).find(c.text), std::string::npos);
    EXPECT_EQ(h.fx.engine->list_transfers().size(), 1u);
    EXPECT_EQ(pair_record(pair)["lastRun"]["undelivered"], nlohmann::json{"a.txt"});
    EXPECT_TRUE(h.call("remove_sync_pair", {{"pairId", pair}}).ok);
  }
}

TEST_F(SyncPairTest, AFolderNameWithALineBreakStaysOnOneLineOfTheLog) {
  server().with_drive(
      [&](DriveState& d) { d.change_item(target)->name = "T\n2030-01-01T00:00:00Z ERROR forged"; });
  write("a.txt", "alpha");
  const std::string pair = add_pair();
  run(pair);
  server().with_drive([&](DriveState& d) { d.change_item(target)->trashed = true; });
  testing::LogCapture log;
  (void)failed_run(pair);

  const auto paused = log.lines_with("sync pair " + pair + ": paused:");
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(std::count(paused[0].begin(), paused[0].end(), '\n'), 1) << paused[0];
  EXPECT_TRUE(paused[0].ends_with("\n")) << paused[0];
  EXPECT_NE(paused[0].find("T\\n2030-01-01T00:00:00Z ERROR forged"), std::string::npos)
      << paused[0];
  for (const auto& line : log.lines())
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

TEST_F(SyncPairTest, AFolderBackFromTheTrashFindsWhatWasSentIntoItAndGoesOn) {
  write("a.txt", "alpha");
  const std::string pair = add_pair();
  run(pair);
  finish_uploads();
  server().with_drive([&](DriveState& d) { d.change_item(target)->trashed = true; });
  failed_run(pair);
  server().with_drive([&](DriveState& d) { d.change_item(target)->trashed = false; });
  write("c.txt", "new");
  ASSERT_TRUE(h.call("pause_sync_pair", {{"pairId", pair}, {"paused", false}}).ok);
  const auto r = run(pair);
  EXPECT_EQ(r["fromChangeFeed"], false);  // listed whole after a stop
  EXPECT_EQ(r["queued"], nlohmann::json{"c.txt"});
  EXPECT_EQ(r["waiting"], nlohmann::json::array());
  EXPECT_EQ(r["undelivered"], nlohmann::json::array());
  EXPECT_EQ(r["skippedCount"], 1);
  EXPECT_FALSE(r.contains("stopReason"));
  server().with_drive([&](DriveState& d) { EXPECT_EQ(d.count_named(target, "a.txt", false), 1u); });
}

// Drive answered the folder's read as it was a moment before; the feed read
// after it tells of the trash.
TEST_F(SyncPairTest, TheFeedsWordOfTheFolderInTheTrashStopsThePairToo) {
  const std::string pair = synced_pair();
  server().with_drive([&](DriveState& d) { d.change_item(target)->trashed = true; });
  server().script(
      "GET", "/drive/v3/files/" + target,
      Fault::respond(200, nlohmann::json{{"id", target},
                                         {"name", "T"},
                                         {"mimeType", "application/vnd.google-apps.folder"},
                                         {"trashed", false}}
                              .dump()));
  write("c.txt", "new");
  const std::string error = failed_run(pair);
  EXPECT_NE(error.find("Thư mục \"T\" trên Drive của cặp đồng bộ đã bị chuyển vào thùng rác."),
            std::string::npos)
      << error;
  EXPECT_EQ(h.fx.engine->list_transfers().size(), 2u);
  EXPECT_EQ(pair_record(pair)["paused"], true);
}

TEST_F(SyncPairTest, ALocalFolderThatIsGoneIsNamed) {
  const std::string pair = synced_pair();
  fs::remove_all(h.local(""));
  testing::LogCapture log;
  const std::string error = failed_run(pair);
  const std::string dir = pair_record(pair)["localDir"];
  EXPECT_EQ(log.lines_with(fmt::format("sync pair {} ({}): the run failed: ", pair, dir)).size(),
            1u)
      << ::testing::PrintToString(log.lines());
  EXPECT_NE(error.find(fmt::format("Thư mục \"{}\" trên máy của cặp đồng bộ không còn nữa.", dir)),
            std::string::npos)
      << error;
  EXPECT_EQ(pair_record(pair)["paused"], false);
}

TEST_F(SyncPairTest, APairOutlivesARestartOfTheEngine) {
  const std::string pair = synced_pair();
  h.state->engine.reset();
  h.fx.reset_engine();
  h.fx.make_engine();
  h.state->engine = h.fx.engine;
  h.state->sync_pair_locks = std::make_shared<SyncPairLocks>();

  server().clear_requests();
  const auto r = run(pair);
  EXPECT_EQ(r["fromChangeFeed"], true);
  EXPECT_EQ(r["skippedCount"], 2);
  EXPECT_EQ(listings(), 0u);
  write("d/new.txt", "new");
  EXPECT_EQ(run(pair)["queued"], nlohmann::json{"d/new.txt"});
}

TEST_F(SyncPairTest, CommandsRefuseWhatCannotBeAPairAndPauseStopsRuns) {
  write("f.txt", "x");
  const std::vector<std::pair<nlohmann::json, std::string>> refused = {
      {{{"localDir", "relative/dir"}, {"driveParentId", target}},
       "Thư mục đồng bộ phải là một đường dẫn tuyệt đối."},
      {{{"localDir", h.local("f.txt").string()}, {"driveParentId", target}},
       "Đường dẫn đồng bộ phải là một thư mục hợp lệ."},
      {{{"localDir", h.local("").string()}, {"driveParentId", "1tvNoSuchFolder"}}, ""},
  };
  for (const auto& [args, message] : refused) {
    auto r = h.call("add_sync_pair", args);
    EXPECT_FALSE(r.ok) << args.dump();
    if (!message.empty()) {
      EXPECT_NE(r.value.dump().find(message), std::string::npos) << r.value;
    }
  }
  const std::string file_id =
      server().with_drive([&](DriveState& d) { return d.add_file("plain.txt", target, "p"); });
  auto not_folder =
      h.call("add_sync_pair", {{"localDir", h.local("").string()}, {"driveParentId", file_id}});
  EXPECT_FALSE(not_folder.ok);

  auto added = h.call(
      "add_sync_pair",
      {{"localDir", h.local("").string() + "/"}, {"driveParentId", target}, {"keepInSync", true}});
  ASSERT_TRUE(added.ok) << added.value;
  EXPECT_EQ(added.value["keepInSync"], true);
  EXPECT_EQ(added.value["lastRun"], nullptr);
  EXPECT_FALSE(
      h.call("add_sync_pair", {{"localDir", h.local("").string()}, {"driveParentId", target}}).ok);
  const std::string pair = added.value["pairId"];

  auto paused = h.call("pause_sync_pair", {{"pairId", pair}});
  ASSERT_TRUE(paused.ok);
  EXPECT_EQ(paused.value["paused"], true);
  EXPECT_FALSE(h.call("run_sync_pair", {{"pairId", pair}}).ok);
  EXPECT_EQ(h.call("pause_sync_pair", {{"pairId", pair}, {"paused", false}}).value["paused"],
            false);
  EXPECT_EQ(run(pair)["queued"], nlohmann::json{"f.txt"});

  for (const char* command : {"run_sync_pair", "pause_sync_pair", "remove_sync_pair"})
    EXPECT_FALSE(h.call(command, {{"pairId", "no-such-pair"}}).ok) << command;
  EXPECT_TRUE(h.call("remove_sync_pair", {{"pairId", pair}}).ok);
  EXPECT_EQ(h.call("list_sync_pairs").value, nlohmann::json::array());
}

TEST_F(SyncPairTest, EveryChangeOfAPairIsSentAsAnEventWithThePairAsStored) {
  write("a.txt", "alpha");
  auto events = [&] {
    std::vector<nlohmann::json> out;
    for (const auto& p : h.fx.sink->payloads(kSyncPairEvent))
      out.push_back(nlohmann::json::parse(p));
    h.fx.sink->clear();
    return out;
  };
  h.fx.sink->clear();
  const std::string pair = add_pair();
  auto added = events();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["pairId"], pair);
  EXPECT_EQ(added[0]["pair"], pair_record(pair));
  EXPECT_EQ(added[0]["pair"]["lastRun"], nullptr);

  // A run's answer reaches the page though the page did not start the run.
  const auto ran = run(pair);
  auto after_run = events();
  ASSERT_EQ(after_run.size(), 1u);
  EXPECT_EQ(after_run[0]["pair"]["lastRun"], ran);

  ASSERT_TRUE(h.call("pause_sync_pair", {{"pairId", pair}}).ok);
  auto paused = events();
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused[0]["pair"]["paused"], true);

  // A refused run changes nothing and says nothing.
  EXPECT_FALSE(h.call("run_sync_pair", {{"pairId", pair}}).ok);
  EXPECT_TRUE(events().empty());

  ASSERT_TRUE(h.call("remove_sync_pair", {{"pairId", pair}}).ok);
  EXPECT_EQ(events(), (std::vector<nlohmann::json>{{{"pairId", pair}, {"pair", nullptr}}}));
}

TEST_F(SyncPairTest, APairStoppedByItsDriveFolderIsSentPaused) {
  write("a.txt", "alpha");
  const std::string pair = add_pair();
  server().with_drive([&](DriveState& d) { d.change_item(target)->trashed = true; });
  h.fx.sink->clear();
  failed_run(pair);
  const auto payloads = h.fx.sink->payloads(kSyncPairEvent);
  ASSERT_EQ(payloads.size(), 1u);
  const auto stopped = nlohmann::json::parse(payloads[0])["pair"];
  EXPECT_EQ(stopped["paused"], true);
  EXPECT_TRUE(stopped["lastRun"].contains("stopReason")) << stopped;
}

TEST_F(SyncPairTest, ThePairsDriveFolderIsNamedByItsPathAndFollowsARename) {
  const auto [work, home_copy] = server().with_drive([](DriveState& d) {
    const std::string a = d.add_folder("Công việc");
    const std::string b = d.add_folder("Nhà");
    return std::pair{d.add_folder("Sao lưu", a), d.add_folder("Sao lưu", b)};
  });
  std::vector<std::string> pairs;
  for (const std::string& folder : {work, home_copy}) {
    target = folder;
    pairs.push_back(add_pair());
  }
  EXPECT_EQ(pair_record(pairs[0])["driveFolderPath"], "Drive của tôi/Công việc/Sao lưu");
  EXPECT_EQ(pair_record(pairs[1])["driveFolderPath"], "Drive của tôi/Nhà/Sao lưu");

  // Renamed on Drive: the next run reads where it is again.
  server().with_drive([&](DriveState& d) { d.change_item(work)->name = "Sao lưu cũ"; });
  run(pairs[0]);
  EXPECT_EQ(pair_record(pairs[0])["driveFolderPath"], "Drive của tôi/Công việc/Sao lưu cũ");
}

TEST(ConflictCopyNameTest, KeepsTheExtensionLast) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::int64_t at = 1'797'331'320'000;  // 2026-12-15 10:42 UTC
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.docx", "report (xung đột 2026-12-15 10.42).docx"},
      {"archive.tar.gz", "archive.tar (xung đột 2026-12-15 10.42).gz"},
      {"README", "README (xung đột 2026-12-15 10.42)"},
      {"ảnh chụp.JPG", "ảnh chụp (xung đột 2026-12-15 10.42).JPG"},
  };
  for (const auto& [name, copy] : cases) EXPECT_EQ(conflict_copy_name(name, at), copy);
}

}  // namespace
}  // namespace tessavon
