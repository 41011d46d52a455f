#include "store/upload_ledger.hpp"

#include <gtest/gtest.h>

#include "store/statement.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

constexpr std::int64_t kHour = 60 * 60 * 1000;
constexpr std::int64_t kNow = 1'700'000'000'000;

std::int64_t rows(const Db& db) {
  auto guard = lock_db(db).value();
  auto stmt = Statement::prepare(guard.handle(), "SELECT COUNT(*) FROM upload_ledger").value();
  EXPECT_TRUE(stmt.step().value());
  return stmt.column_int64(0).value();
}

TEST(UploadLedgerTest, CountsPerAccountOverTheLast24HoursAndSurvivesAReopen) {
  TempDir dir;
  {
    Db db = open_db(dir.path()).value();
    ASSERT_TRUE(record_uploaded_bytes(db, "a@x", kNow - 25 * kHour, 7));  // left the window
    ASSERT_TRUE(record_uploaded_bytes(db, "a@x", kNow - 23 * kHour, 100));
    ASSERT_TRUE(record_uploaded_bytes(db, "a@x", kNow - kHour, 50));
    ASSERT_TRUE(record_uploaded_bytes(db, "b@x", kNow - kHour, 1000));
    ASSERT_TRUE(record_uploaded_bytes(db, "a@x", kNow, 0));  // nothing moved: no row
  }
  Db db = open_db(dir.path()).value();
  const auto a = uploaded_in_window(db, "a@x", kNow);
  EXPECT_EQ(a.bytes, 150u);
  EXPECT_EQ(a.oldest_at_ms, kNow - 23 * kHour);
  EXPECT_EQ(uploaded_in_window(db, "b@x", kNow).bytes, 1000u);
  EXPECT_EQ(uploaded_in_window(db, "", kNow).bytes, 0u);
  EXPECT_EQ(uploaded_in_window(db, "", kNow).oldest_at_ms, std::nullopt);
  // An hour later the oldest entry has left the window.
  EXPECT_EQ(uploaded_in_window(db, "a@x", kNow + kHour).bytes, 50u);
  // The row that left the window was dropped by a later write.
  EXPECT_EQ(rows(db), 3);
}

// Each upload drops the rows that left the window: through the index on
// their time, not by reading every row of the day, once per file.
TEST(UploadLedgerTest, DroppingOldRowsSearchesTheirTimeInsteadOfReadingTheDay) {
  TempDir dir;
  Db db = open_db(dir.path()).value();
  for (std::int64_t i = 0; i < 50; ++i)
    ASSERT_TRUE(record_uploaded_bytes(db, "a@x", kNow - 30 * kHour + i * kHour, 1));
  EXPECT_EQ(rows(db), 24);
  auto guard = lock_db(db).value();
  auto plan = Statement::prepare(guard.handle(),
                                 "EXPLAIN QUERY PLAN DELETE FROM upload_ledger WHERE at_ms <= ?1")
                  .value();
  std::string details;
  while (plan.step().value()) details += plan.column_text(3).value() + "\n";
  EXPECT_NE(details.find("USING INDEX upload_ledger_at_ms"), std::string::npos) << details;
}

TEST(UploadLedgerTest, TheNextAttemptIsTheProbeOrTheWindowsRoomWhicheverIsSooner) {
  constexpr std::int64_t kProbe = kHour / 2;
  struct Case {
    const char* name;
    std::optional<std::int64_t> oldest;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"nothing counted: the probe", std::nullopt, kNow + kProbe},
      {"room only tomorrow: the probe", kNow - kHour, kNow + kProbe},
      {"room in ten minutes", kNow - 24 * kHour + kHour / 6, kNow + kHour / 6},
      {"room now", kNow - 24 * kHour, kNow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upload_cap_retry_at(LedgerWindow{1, c.oldest}, kNow, kProbe), c.expected);
  }
}

}  // namespace
}  // namespace tessavon
