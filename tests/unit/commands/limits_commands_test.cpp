/*
 * Checks the drive-limits command's answer. It builds an application state whose engine runs on
 * fake workers over the fixture's database, then seeds the upload ledger, the stored parks and the
 * rate limiter's backoffs. The first test compares the parsed answer field by field; the second
 * compares it byte for byte. Parks must be saved before the engine is created, because the engine
 * reads them as it starts. Ledger entries and backoffs can be set afterward, because the command
 * reads them when it is called.
 */
#include "commands/limits_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/accounts_registry.hpp"
#include "store/upload_ledger.hpp"
#include "store/upload_park_rows.hpp"
#include "support/drive_fixture.hpp"
#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

using testing::DriveFixture;
using testing::DriveFixtureOptions;

// The application state the command reads: the fixture's Drive and an
// engine on fake workers (restoring the stored parks as it starts).
AppState state_with_engine(DriveFixture& f) {
  EngineDeps deps;
  deps.db = f.db;
  deps.drive = std::make_shared<DriveClient>(f.drive);
  deps.upload_worker = std::make_shared<testing::FakeWorker>();
  deps.download_worker = std::make_shared<testing::FakeWorker>();
  deps.events = std::make_shared<testing::RecordingSink>();
  deps.clock = f.clock;
  AppState state;
  state.drive = f.drive;
  // value() assumes the engine starts; neither test has a path for a failed start.
  state.engine = TransferEngine::create(std::move(deps)).value();
  return state;
}

TEST(LimitsCommandsTest, AnswersEachAccountsLedgerParkAndThrottle) {
  DriveFixture f(DriveFixtureOptions{.account = "an@example.com"});
  // A second signed-in account in the registry.
  AccountsRegistry registry = load_accounts_registry(f.db);
  registry.accounts.push_back(AccountSummary{"binh@example.com", std::nullopt, std::nullopt});
  ASSERT_TRUE(save_accounts_registry(f.db, registry));

  AppState state = state_with_engine(f);

  const std::int64_t now = f.clock->unix_millis();
  ASSERT_TRUE(record_uploaded_bytes(f.db, "an@example.com", now - 1000, 312'000'000'000));
  // These 5 bytes were recorded 25 hours before now, and the answer below counts them as 0. So
  // they fall outside the span the ledger sums, while bytes from one second ago still count.
  ASSERT_TRUE(record_uploaded_bytes(f.db, "binh@example.com", now - 25LL * 3600 * 1000, 5));
  // A backoff ending 40 seconds after now shows up as throttledUntilMs = now + 40000 in the first
  // account's row.
  f.drive.rate_limits->backing_off("an@example.com", now + 40'000);
  f.drive.rate_limits->backing_off("binh@example.com", now - 1);  // over

  auto answer = nlohmann::json::parse(
      ::tessavon::json::write_json(commands::get_drive_limits(state).value()));
  EXPECT_EQ(answer["activeAccount"], "an@example.com");
  // The cap is a single top-level figure, not one per account, and this test does not set it.
  EXPECT_EQ(answer["uploadCapBytes"], 750'000'000'000ULL);
  ASSERT_EQ(answer["accounts"].size(), 2u);
  EXPECT_EQ(answer["accounts"][0],
            nlohmann::json::parse(R"({"account":"an@example.com","uploadedBytes":312000000000,)"
                                  R"("waitReason":null,"retryAtMs":null,)"
                                  R"("throttledUntilMs":)" +
                                  std::to_string(now + 40'000) + "}"));
  // This account's row is all null apart from a 0 byte count. Its bytes are too old, it has no
  // park, and its backoff ended at now - 1, so it is no longer throttled.
  EXPECT_EQ(
      answer["accounts"][1],
      nlohmann::json::parse(R"({"account":"binh@example.com","uploadedBytes":0,)"
                            R"("waitReason":null,"retryAtMs":null,"throttledUntilMs":null})"));
}

// The answer byte for byte: a parked account's reason and time, an account
// the engine alone knows, nulls for the states an account is not in.
TEST(LimitsCommandsTest, AnswersTheExactText) {
  DriveFixture f(DriveFixtureOptions{.account = "an@example.com"});
  const std::int64_t now = f.clock->unix_millis();
  // Stored parks come back with the engine.
  ASSERT_TRUE(save_upload_park(f.db, "an@example.com", kWaitUploadCap, now + 5000));
  ASSERT_TRUE(save_upload_park(f.db, "old@example.com", kWaitStorageFull, now + 6000));
  AppState state = state_with_engine(f);

  // 7 bytes recorded one second ago fall inside the counted span, so the active account answers
  // uploadedBytes 7.
  ASSERT_TRUE(record_uploaded_bytes(f.db, "an@example.com", now - 1000, 7));
  f.drive.rate_limits->backing_off("old@example.com", now + 7000);

  // Exact text pins the key order: activeAccount, uploadCapBytes, accounts; then, per account,
  // account, uploadedBytes, waitReason, retryAtMs and throttledUntilMs. The park reasons
  // kWaitUploadCap and kWaitStorageFull are written as uploadCap and storageFull.
  EXPECT_EQ(::tessavon::json::write_json(commands::get_drive_limits(state).value()),
            R"({"activeAccount":"an@example.com","uploadCapBytes":750000000000,"accounts":[)"
            R"({"account":"an@example.com","uploadedBytes":7,"waitReason":"uploadCap",)"
            R"("retryAtMs":)" +
                std::to_string(now + 5000) +
                R"(,"throttledUntilMs":null},)"
                R"({"account":"old@example.com","uploadedBytes":0,"waitReason":"storageFull",)"
                R"("retryAtMs":)" +
                std::to_string(now + 6000) + R"(,"throttledUntilMs":)" +
                std::to_string(now + 7000) + "}]}");
}

}  // namespace
}  // namespace tessavon
