// Google's upload limits through the engine with the real upload worker,
// the test server's per-account limits and an injected clock: the daily
// cap and a full Drive park an account's uploads instead of failing them,
// one probe at a time tries again, and they go on by themselves.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/token_store.hpp"
#include "engine/upload/enqueue_uploads.hpp"
#include "store/statement.hpp"
#include "store/transfer_rows.hpp"
#include "store/upload_ledger.hpp"
#include "support/limit_routes.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace upload_limits_test {

using testing::eventually;
using testing::ServerLimits;
using testing::UploadFixture;

constexpr std::uint64_t MiB = 1'048'576;
constexpr std::int64_t kMinute = 60'000;
// The signed-in fixture's user as the test server knows it (its grant), so
// its limits hold across the token refreshes of a long park.
constexpr const char* kAccountA = "refresh-0";

AppSettings one_at_a_time() {
  AppSettings s = default_settings();
  s.maxConcurrentUploads = 1;
  return s;
}

class UploadLimitsTest : public ::testing::Test {
 protected:
  UploadLimitsTest() {
    limits.follow_sessions(fx.uploads);
    fx.make_engine(one_at_a_time());
  }

  std::vector<std::string> upload_files(int n, std::uint64_t size = MiB) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      const int file = next_file_++;
      paths.push_back(fx.write_file("f" + std::to_string(file) + ".bin", size,
                                    static_cast<std::uint64_t>(3 + file))
                          .string());
    }
    auto made = enqueue_upload_paths(*fx.engine, paths, "root");
    EXPECT_TRUE(made.has_value());
    std::vector<std::string> ids;
    for (const auto& t : *made) ids.push_back(t.id);
    return ids;
  }

  // Runs scheduler passes, each waiting for the jobs it started, until every
  // one of `ids` has completed (false after many passes).
  // A job leaves the job list a moment before it gives its slot back, so a
  // pass right after one may start nothing: passes go on until the tasks are
  // done or the wait's limit, never for a fixed number.
  bool complete(const std::vector<std::string>& ids) {
    return eventually([&] {
      fx.engine->scheduler_pass();
      if (!eventually([&] { return fx.engine->job_count() == 0; })) return false;
      return count(ids, TransferStatus::Completed) == ids.size();
    });
  }

  std::size_t count(const std::vector<std::string>& ids, TransferStatus status) {
    std::size_t n = 0;
    for (const auto& id : ids) n += fx.task(id).status == status;
    return n;
  }

  std::int64_t now() { return fx.f.clock->unix_millis(); }

  // A download of the test's, beside the uploads ("download-1").
  TransferTask a_download() {
    TransferTask download;
    download.id = "download-1";
    download.direction = TransferDirection::Download;
    download.fileName = "d.bin";
    download.localPath = (fx.files.path() / "d.bin").string();
    download.driveFileId = "x";
    download.createdAt = now();
    return download;
  }

  // The row's transferred_bytes: what the list shows after a restart.
  std::uint64_t stored_bytes(const std::string& id) {
    auto guard = lock_db(fx.f.db).value();
    auto stmt =
        Statement::prepare(guard.handle(), "SELECT transferred_bytes FROM transfers WHERE id = ?1")
            .value();
    EXPECT_TRUE(stmt.bind_all(id).has_value());
    EXPECT_TRUE(stmt.step().value());
    return static_cast<std::uint64_t>(stmt.column_int64(0).value());
  }

  UploadFixture fx;
  ServerLimits limits{fx.f.server, [oauth = &fx.f.oauth](const std::string& token) {
                        return oauth->grant_of(token);
                      }};
  int next_file_ = 0;
};

// Runs one pass and waits for the jobs it started to end and to give their
// slots back (a job leaves the job list a moment before it does, and a pass
// in that moment would start nothing); answers how many it started.
std::size_t pass_and_wait(UploadFixture& fx) {
  fx.engine->scheduler_pass();
  const std::size_t started = fx.engine->job_count();
  EXPECT_TRUE(eventually([&] {
    const auto up = fx.engine->upload_slots();
    const auto down = fx.engine->download_slots();
    return fx.engine->job_count() == 0 && up->available() == up->capacity() &&
           down->available() == down->capacity();
  }));
  return started;
}

TEST_F(UploadLimitsTest, TheDailyCapParksUploadsAndTheyGoOnByThemselves) {
  limits.set_upload_cap(kAccountA, MiB + MiB / 2);
  const auto ids = upload_files(3);
  // One fits under the cap; the next meets it after the request procedure's
  // own retries; the third never starts.
  for (int i = 0; i < 3; ++i) pass_and_wait(fx);
  ASSERT_EQ(count(ids, TransferStatus::Completed), 1u);
  ASSERT_EQ(count(ids, TransferStatus::Queued), 2u);
  EXPECT_EQ(count(ids, TransferStatus::Failed), 0u);
  std::vector<TransferTask> waiting;
  for (const auto& id : ids)
    if (fx.task(id).status == TransferStatus::Queued) waiting.push_back(fx.task(id));
  for (const auto& t : waiting) {
    EXPECT_EQ(t.waitReason, "uploadCap");
    EXPECT_EQ(t.errorMessage, std::nullopt);
    // Drive holds nothing of a refused one-request upload, whatever it sent.
    EXPECT_EQ(t.transferredBytes, 0u);
    EXPECT_EQ(stored_bytes(t.id), 0u);
    ASSERT_TRUE(t.retryAtMs.has_value());
    EXPECT_EQ(t.retryAtMs, waiting[0].retryAtMs);
  }
  // The ledger's oldest upload leaves the window only tomorrow: the probe
  // in 30 minutes is sooner.
  EXPECT_NEAR(static_cast<double>(*waiting[0].retryAtMs - now()), 30.0 * kMinute, 60'000.0);
  // One request procedure's six attempts, not a storm.
  EXPECT_EQ(limits.refused_uploads(kAccountA), 6);

  // Before the retry time nothing starts.
  EXPECT_EQ(pass_and_wait(fx), 0u);

  // At the retry time one probe tries, is refused again, and parks again.
  fx.f.clock->advance(std::chrono::minutes(31));
  EXPECT_EQ(pass_and_wait(fx), 1u);
  EXPECT_EQ(limits.refused_uploads(kAccountA), 12);
  EXPECT_EQ(count(ids, TransferStatus::Queued), 2u);
  for (const auto& id : ids) {
    if (fx.task(id).status == TransferStatus::Queued) {
      EXPECT_GT(*fx.task(id).retryAtMs, now());
    }
  }

  // Google lifts the cap; at the next retry time both go on by themselves.
  limits.set_upload_cap(kAccountA, std::nullopt);
  fx.f.clock->advance(std::chrono::minutes(31));
  EXPECT_TRUE(complete(ids));
  for (const auto& id : ids) {
    EXPECT_EQ(fx.task(id).waitReason, std::nullopt);
    EXPECT_EQ(fx.task(id).retryAtMs, std::nullopt);
  }
  EXPECT_EQ(fx.engine->upload_parks().all().size(), 0u);
}

TEST_F(UploadLimitsTest, WhileItsRequestWaitsOutTheRateLimitARunningUploadSaysUntilWhen) {
  limits.set_upload_cap(kAccountA, MiB / 2);
  const auto ids = upload_files(1);
  fx.sink->clear();
  pass_and_wait(fx);
  // Each of the request procedure's five waits was shown on the running
  // task, with its end, before it began. Other updates while a wait lasts
  // (progress, status) carry the same wait, so the waits are told apart by
  // their ends.
  std::vector<std::int64_t> ends;
  for (const auto& payload : fx.sink->payloads("transfer:update")) {
    const auto t = nlohmann::json::parse(payload);
    if (t["waitReason"] != "rateLimited") continue;
    EXPECT_EQ(t["status"], "running");
    const auto end = t["retryAtMs"].get<std::int64_t>();
    if (ends.empty() || ends.back() != end) ends.push_back(end);
  }
  ASSERT_EQ(ends.size(), 5u);
  EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
  // Then the upload parks: the slowing down is over, the park's wait shows.
  EXPECT_EQ(fx.task(ids[0]).waitReason, "uploadCap");
  EXPECT_GT(*fx.task(ids[0]).retryAtMs, ends.back());
}

constexpr const char* kRateLimitBody =
    R"({"error":{"code":403,"message":"Rate Limit Exceeded",)"
    R"("errors":[{"reason":"rateLimitExceeded","message":"Rate Limit Exceeded"}]}})";

TEST_F(UploadLimitsTest, AShownRateLimitWaitIsTakenDownWhenTheRequestGoesThrough) {
  // Two refusals of the per-user rate, then Drive takes the upload.
  fx.f.server.script("POST", "/upload/drive/v3/files",
                     {testing::Fault::respond(403, kRateLimitBody), testing::Fault::respond(429)});
  const auto ids = upload_files(1);
  fx.sink->clear();
  ASSERT_TRUE(complete(ids));
  // Two waits shown (told apart by their ends, as above), then none.
  std::vector<std::int64_t> ends;
  for (const auto& payload : fx.sink->payloads("transfer:update")) {
    const auto t = nlohmann::json::parse(payload);
    if (t["waitReason"] != "rateLimited") continue;
    const auto end = t["retryAtMs"].get<std::int64_t>();
    if (ends.empty() || ends.back() != end) ends.push_back(end);
  }
  EXPECT_EQ(ends.size(), 2u);
  const auto last = nlohmann::json::parse(fx.sink->payloads("transfer:update").back());
  EXPECT_TRUE(last["waitReason"].is_null());
  EXPECT_EQ(fx.task(ids[0]).waitReason, std::nullopt);
  EXPECT_EQ(fx.task(ids[0]).retryAtMs, std::nullopt);
}

TEST_F(UploadLimitsTest, AResumableUploadParkedMidWayGoesOnFromWhatDriveHolds) {
  AppSettings fixed = one_at_a_time();
  fixed.uploadChunkMb = 4;
  fixed.adaptiveChunking = false;
  ASSERT_TRUE(fx.engine->update_settings(fixed).has_value());
  // Two of its three chunks fit under the cap; the third meets it.
  limits.set_upload_cap(kAccountA, 9 * MiB);
  const auto ids = upload_files(1, 12 * MiB);
  pass_and_wait(fx);
  ASSERT_EQ(fx.task(ids[0]).status, TransferStatus::Queued);
  EXPECT_EQ(fx.task(ids[0]).waitReason, "uploadCap");
  ASSERT_EQ(fx.uploads.sessions().size(), 1u);
  EXPECT_EQ(fx.uploads.sessions()[0].stored, 8 * MiB);
  // The parked row shows what the session holds, not the refused chunk's bytes.
  EXPECT_EQ(fx.task(ids[0]).transferredBytes, 8 * MiB);
  EXPECT_EQ(stored_bytes(ids[0]), 8 * MiB);
  EXPECT_EQ(uploaded_in_window(fx.f.db, "", now()).bytes, 0u);  // nothing completed yet

  limits.set_upload_cap(kAccountA, std::nullopt);
  fx.f.clock->advance(std::chrono::minutes(31));
  ASSERT_TRUE(complete(ids));
  // The same session took the last chunk; nothing was sent twice.
  const auto sessions = fx.uploads.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].completed);
  EXPECT_EQ(sessions[0].resent_bytes, 0u);
  EXPECT_EQ(uploaded_in_window(fx.f.db, "", now()).bytes, 12 * MiB);
}

TEST_F(UploadLimitsTest, OneProbeAtATimeWhileTheCapHolds) {
  limits.set_upload_cap(kAccountA, MiB / 2);
  const auto ids = upload_files(4);
  pass_and_wait(fx);
  ASSERT_EQ(count(ids, TransferStatus::Queued), 4u);
  ASSERT_EQ(limits.refused_uploads(kAccountA), 6);
  AppSettings many = one_at_a_time();
  many.maxConcurrentUploads = 4;
  ASSERT_TRUE(fx.engine->update_settings(many).has_value());

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    fx.f.clock->advance(std::chrono::minutes(31));
    // With four free slots, a pass starts one upload and the passes that
    // follow while it runs start none.
    fx.engine->scheduler_pass();
    EXPECT_LE(fx.engine->job_count(), 1u);
    fx.engine->scheduler_pass();
    EXPECT_LE(fx.engine->job_count(), 1u);
    ASSERT_TRUE(eventually([&] { return fx.engine->job_count() == 0; }));
    EXPECT_EQ(limits.refused_uploads(kAccountA), 6 * (round + 1));
    EXPECT_EQ(count(ids, TransferStatus::Queued), 4u);
  }
}

TEST_F(UploadLimitsTest, ResumeTriesAParkedUploadAtOnce) {
  limits.set_upload_cap(kAccountA, MiB / 2);
  const auto ids = upload_files(2);
  pass_and_wait(fx);
  ASSERT_EQ(fx.task(ids[0]).waitReason, "uploadCap");
  limits.set_upload_cap(kAccountA, std::nullopt);
  // No clock moves: the user's resume makes the attempt due now.
  ASSERT_TRUE(fx.engine->resume_transfer(ids[1]).has_value());
  EXPECT_LE(*fx.task(ids[1]).retryAtMs, now());
  EXPECT_TRUE(complete(ids));
}

TEST_F(UploadLimitsTest, ResumeAllTriesParkedUploadsAtOnceAndResumesPausedOnes) {
  limits.set_upload_cap(kAccountA, MiB / 2);
  const auto ids = upload_files(3);
  pass_and_wait(fx);
  ASSERT_TRUE(fx.engine->pause_transfer(ids[2]).has_value());
  EXPECT_EQ(fx.task(ids[2]).status, TransferStatus::Paused);
  EXPECT_EQ(fx.task(ids[2]).waitReason, std::nullopt);  // waits for the user now
  limits.set_upload_cap(kAccountA, std::nullopt);
  ASSERT_TRUE(fx.engine->requeue_tasks(TransferStatus::Paused).has_value());
  EXPECT_TRUE(complete(ids));
}

TEST_F(UploadLimitsTest, TheLedgerCountsUploadsAndSurvivesARestart) {
  const auto ids = upload_files(2, MiB + 10);
  ASSERT_TRUE(complete(ids));
  EXPECT_EQ(uploaded_in_window(fx.f.db, "", now()).bytes, 2 * (MiB + 10));
  fx.reset_engine();
  fx.make_engine(one_at_a_time());
  EXPECT_EQ(uploaded_in_window(fx.f.db, "", now()).bytes, 2 * (MiB + 10));
  fx.f.clock->advance(std::chrono::hours(25));
  EXPECT_EQ(uploaded_in_window(fx.f.db, "", now()).bytes, 0u);
}

// The engine goes away and comes back on the database file opened anew, as
// after a restart of the program.
void restart(UploadFixture& fx) {
  fx.reset_engine();
  fx.f.db = open_db(fx.f.dir.path()).value();
  fx.make_engine(one_at_a_time());
}

TEST_F(UploadLimitsTest, AParkAndTheWaitsOutliveARestartAndGoOnByThemselvesOnTime) {
  limits.set_upload_cap(kAccountA, MiB / 2);
  const auto ids = upload_files(2);
  pass_and_wait(fx);
  const TransferTask before = fx.task(ids[0]);
  ASSERT_EQ(before.waitReason, "uploadCap");
  ASSERT_TRUE(before.retryAtMs.has_value());
  // A download that waits for its file's quota, as the engine stores it.
  TransferTask download = a_download();
  download.waitReason = "downloadQuota";
  download.retryAtMs = now() + 6 * 60 * kMinute;
  ASSERT_TRUE(upsert_transfer(fx.f.db, download));

  restart(fx);
  // Still waiting, for the same reason and until the same time.
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(fx.task(id).status, TransferStatus::Queued);
    EXPECT_EQ(fx.task(id).waitReason, "uploadCap");
    EXPECT_EQ(fx.task(id).retryAtMs, before.retryAtMs);
  }
  EXPECT_EQ(fx.task("download-1").status, TransferStatus::Queued);
  EXPECT_EQ(fx.task("download-1").retryAtMs, download.retryAtMs);
  const auto park = fx.engine->upload_parks().find("");
  ASSERT_TRUE(park.has_value());
  EXPECT_EQ(park->reason, "uploadCap");
  EXPECT_EQ(park->retry_at_ms, *before.retryAtMs);

  // Nothing starts before its time.
  limits.set_upload_cap(kAccountA, std::nullopt);
  fx.f.clock->advance(std::chrono::minutes(29));
  EXPECT_EQ(pass_and_wait(fx), 0u);
  EXPECT_EQ(limits.refused_uploads(kAccountA), 6);

  // At their time the uploads go on by themselves, the download still waits.
  fx.f.clock->advance(std::chrono::minutes(2));
  EXPECT_TRUE(complete(ids));
  EXPECT_FALSE(fx.engine->upload_parks().find("").has_value());
  EXPECT_TRUE(fx.downloads->started().empty());

  // And the lifted park stays lifted after the next restart.
  restart(fx);
  EXPECT_EQ(fx.engine->upload_parks().all().size(), 0u);
  fx.f.clock->advance(std::chrono::hours(6));
  fx.engine->scheduler_pass();
  ASSERT_TRUE(fx.downloads->wait_started("download-1"));
  fx.downloads->finish("download-1");
}

TEST_F(UploadLimitsTest, AfterARestartResumeTriesAParkedUploadAtOnce) {
  limits.set_drive_full(kAccountA, true);
  const auto ids = upload_files(2);
  pass_and_wait(fx);
  ASSERT_EQ(fx.task(ids[1]).waitReason, "storageFull");
  restart(fx);
  ASSERT_EQ(fx.task(ids[1]).waitReason, "storageFull");
  limits.set_drive_full(kAccountA, false);
  // No clock moves: the user's resume makes the attempt due now, and with
  // it goes straight to the upload.
  ASSERT_TRUE(fx.engine->resume_transfer(ids[1]).has_value());
  EXPECT_TRUE(complete(ids));
}

TEST_F(UploadLimitsTest, TheNextAttemptComesWhenTheLedgersWindowHasRoom) {
  // 23 h 50 min ago this account uploaded a lot; that leaves the window in
  // ten minutes, sooner than the 30-minute probe.
  const std::int64_t earlier = now() - 24 * 60 * kMinute + 10 * kMinute;
  ASSERT_TRUE(record_uploaded_bytes(fx.f.db, "", earlier, 700ULL * 1000 * 1000 * 1000));
  limits.set_upload_cap(kAccountA, MiB / 2);
  const auto ids = upload_files(1);
  pass_and_wait(fx);
  ASSERT_EQ(fx.task(ids[0]).waitReason, "uploadCap");
  EXPECT_EQ(fx.task(ids[0]).retryAtMs, earlier + kLedgerWindowMs);
  limits.set_upload_cap(kAccountA, std::nullopt);
  fx.f.clock->advance(std::chrono::minutes(11));
  EXPECT_TRUE(complete(ids));
}

TEST_F(UploadLimitsTest, AFullDriveParksUploadsUntilAboutShowsRoom) {
  limits.set_drive_full(kAccountA, true);
  fx.f.server.with_drive([](testing::DriveState& d) { d.account.usage = "16106127360"; });
  const auto ids = upload_files(2);
  pass_and_wait(fx);
  ASSERT_EQ(fx.task(ids[0]).status, TransferStatus::Queued);
  EXPECT_EQ(fx.task(ids[0]).waitReason, "storageFull");
  EXPECT_EQ(fx.task(ids[1]).waitReason, "storageFull");
  EXPECT_EQ(fx.task(ids[0]).transferredBytes, 0u);
  EXPECT_NEAR(static_cast<double>(*fx.task(ids[0]).retryAtMs - now()), 15.0 * kMinute, 60'000.0);
  // A full Drive's answer is not retried by the request procedure.
  EXPECT_EQ(limits.refused_uploads(kAccountA), 1);

  // Still full by about: the probe asks and sends no upload.
  fx.f.clock->advance(std::chrono::minutes(16));
  fx.f.server.clear_requests();
  EXPECT_EQ(pass_and_wait(fx), 1u);
  EXPECT_EQ(fx.f.server.requests_to("/drive/v3/about").size(), 1u);
  EXPECT_EQ(limits.refused_uploads(kAccountA), 1);
  EXPECT_EQ(count(ids, TransferStatus::Queued), 2u);

  // The user made room: the next check sees it and both go on.
  limits.set_drive_full(kAccountA, false);
  fx.f.server.with_drive([](testing::DriveState& d) { d.account.usage = "1000"; });
  fx.f.clock->advance(std::chrono::minutes(16));
  EXPECT_TRUE(complete(ids));
}

TEST_F(UploadLimitsTest, DownloadsAndAnotherAccountGoOnWhileAnAccountIsParked) {
  limits.set_upload_cap(kAccountA, MiB / 2);
  const auto ids = upload_files(2);
  pass_and_wait(fx);
  ASSERT_EQ(count(ids, TransferStatus::Queued), 2u);

  // A download is not held by the upload park.
  TransferTask download = a_download();
  fx.engine->add_task(download);
  fx.engine->scheduler_pass();
  ASSERT_TRUE(fx.downloads->wait_started("download-1"));
  fx.downloads->finish("download-1");

  // Another account takes uploads: switched to it, the uploads queued under
  // it go through it at once. Those queued under the first account stay
  // with that account, parked: a switch never sends them through another.
  const std::string other = "other@example.com";
  fx.f.oauth.accept_refresh_token("refresh-b");
  fx.f.oauth.accept_access_token("access-b", "refresh-b");
  fx.f.activate(other);
  fx.f.store_tokens(other, 3600, "access-b", "refresh-b");
  set_cached_tokens(fx.f.tokens, std::nullopt);
  ASSERT_EQ(fx.engine->current_account(), other);
  const auto others = upload_files(2);
  EXPECT_TRUE(complete(others));
  EXPECT_GT(limits.uploaded("refresh-b"), 2 * MiB);
  EXPECT_LT(limits.uploaded("refresh-b"), 3 * MiB);
  for (const auto& id : ids) {
    EXPECT_EQ(fx.task(id).status, TransferStatus::Queued) << id;
    EXPECT_EQ(fx.task(id).waitReason, "uploadCap") << id;
    EXPECT_EQ(fx.task(id).account, "") << id;
  }
  // The first account is still parked.
  EXPECT_TRUE(fx.engine->upload_parks().find("").has_value());
}

}  // namespace upload_limits_test
}  // namespace tessavon
