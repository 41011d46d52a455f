/*
 * Unit tests for the transfer store: each test gets a fresh database in its own temporary
 * directory, writes transfer records, download chunk plans and side columns through the store
 * functions, then reads the stored rows back with raw SQL to check exactly what was kept, cleared
 * or refused. The fixture's helpers each lock the database for a single statement and let go on
 * return, so the tests close their own guard scopes before calling them. break_lock leaves the
 * lock unusable, which lets two tests tell which calls touch the database and which return before
 * locking. Segments are written in brace form as index, start byte, end byte, downloaded bytes,
 * completed.
 */
#include "store/transfer_rows.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "store/statement.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

// Per-test fixture: SetUp runs before each TEST_F body, so no rows or triggers carry over from one
// test to the next.
class TransferRowsTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside SetUp stops the test before its body runs when the database cannot be
  // opened.
  void SetUp() override {
    auto opened = open_db(dir_.path());
    ASSERT_TRUE(opened.has_value());
    db_ = *opened;
  }

  // Builds the smallest record the tests write: queued upload by default, a 16 MiB (2^24) chunk
  // size, and created and updated times of 1000, which later tests read back to prove a row was
  // left untouched.
  static TransferTask task(std::string id, TransferStatus status = TransferStatus::Queued,
                           TransferDirection dir = TransferDirection::Upload) {
    TransferTask t;
    t.id = std::move(id);
    t.direction = dir;
    t.status = status;
    t.fileName = "file.bin";
    t.localPath = "/home/u/file.bin";
    t.totalBytes = 100;
    t.protocol = "H2";
    t.chunkSizeBytes = 16777216;
    t.createdAt = 1000;
    t.updatedAt = 1000;
    return t;
  }

  // Column values of one row as texts ("NULL" for NULL).
  std::map<std::string, std::string> row(const std::string& id) {
    // The guard holds the lock for as long as the statement is alive; it is released when the
    // function returns.
    auto guard = lock_db(db_).value();
    auto stmt = Statement::prepare(guard.handle(), "SELECT * FROM transfers WHERE id = ?1").value();
    EXPECT_TRUE(stmt.bind_all(id));
    std::map<std::string, std::string> out;
    // step() yields false when no row matches, so an empty map means the row does not exist, which
    // the delete tests rely on.
    if (!stmt.step().value()) return out;
    for (int i = 0; i < stmt.column_count(); ++i) {
      const char* name = sqlite3_column_name(stmt.raw(), i);
      const unsigned char* text = sqlite3_column_text(stmt.raw(), i);
      // sqlite3_column_text gives a null pointer for a NULL column, so it is mapped to the text
      // "NULL"; integers come back as their decimal text, such as "16777216".
      out[name] = text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    return out;
  }

  // Runs a query that must yield one row and returns its first column as an integer; used for
  // COUNT(*) and for single synced_bytes values.
  std::int64_t count(const char* sql) {
    auto guard = lock_db(db_).value();
    auto stmt = Statement::prepare(guard.handle(), sql).value();
    EXPECT_TRUE(stmt.step().value());
    return stmt.column_int64(0).value();
  }

  // Runs raw SQL under the lock, for triggers and rows the store functions would never write
  // themselves.
  void exec(const char* sql) {
    auto guard = lock_db(db_).value();
    ASSERT_TRUE(guard.exec(sql));
  }

  // Takes the lock and throws while the guard is still held, so the guard is unwound by an
  // exception; as EveryOperationFailsOnceTheLockIsBroken shows, every later call that locks then
  // fails with the internal lock error.
  void break_lock() {
    try {
      auto guard = lock_db(db_).value();
      throw 1;
    } catch (int) {
    }
  }

  // Declared before db_, so the directory exists when SetUp opens the database and is destroyed
  // only after db_, since members are destroyed in reverse order.
  TempDir dir_;
  Db db_;
};

// An upsert on an existing id updates only the columns that change during a transfer: direction,
// file name, local path and created time keep their first values, while status, times, byte
// counts, error, streams and protocol take the new ones.
TEST_F(TransferRowsTest, UpsertInsertsThenKeepsTheIdentityColumns) {
  auto first = task("t1");
  first.driveParentId = "root";
  ASSERT_TRUE(upsert_transfer(db_, first));
  auto r = row("t1");
  EXPECT_EQ(r["direction"], "upload");
  EXPECT_EQ(r["status"], "queued");
  EXPECT_EQ(r["drive_parent_id"], "root");
  EXPECT_EQ(r["error_message"], "NULL");
  EXPECT_EQ(r["chunk_size_bytes"], "16777216");

  // The second record differs in every field, so each column shows on its own whether it was kept
  // or replaced.
  auto second = task("t1", TransferStatus::Failed, TransferDirection::Download);
  second.fileName = "other.bin";
  second.localPath = "/elsewhere";
  second.createdAt = 5;
  second.updatedAt = 2000;
  second.transferredBytes = 40;
  second.errorMessage = "Lỗi mạng HTTP: x";
  second.activeStreams = 4;
  second.protocol = "H3/QUIC";
  ASSERT_TRUE(upsert_transfer(db_, second));
  r = row("t1");
  EXPECT_EQ(r["direction"], "upload");
  EXPECT_EQ(r["file_name"], "file.bin");
  EXPECT_EQ(r["local_path"], "/home/u/file.bin");
  EXPECT_EQ(r["created_at"], "1000");
  EXPECT_EQ(r["status"], "failed");
  EXPECT_EQ(r["updated_at"], "2000");
  EXPECT_EQ(r["transferred_bytes"], "40");
  EXPECT_EQ(r["error_message"], "Lỗi mạng HTTP: x");
  EXPECT_EQ(r["active_streams"], "4");
  EXPECT_EQ(r["protocol"], "H3/QUIC");
  // drive_parent_id is replaced rather than kept: the second record carries none, so the column
  // becomes NULL.
  EXPECT_EQ(r["drive_parent_id"], "NULL");
  // One row for the id after two upserts: the second write updated the first instead of adding
  // another.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfers"), 1);
}

// Sizes are unsigned in the record but stored as signed 64-bit integers, so any value of 2^63 or
// above is refused as InvalidInput naming the field, and the table stays empty.
TEST_F(TransferRowsTest, SizesBeyondTheSignedRangeAreRefusedBeforeAnySql) {
  struct Case {
    void (*set)(TransferTask&);
    const char* field;
  };
  const Case cases[] = {
      {[](TransferTask& t) { t.totalBytes = std::numeric_limits<std::uint64_t>::max(); },
       "totalBytes"},
      {[](TransferTask& t) { t.transferredBytes = (1ull << 63); }, "transferredBytes"},
      {[](TransferTask& t) { t.chunkSizeBytes = (1ull << 63) + 5; }, "chunkSizeBytes"},
  };
  for (const auto& c : cases) {
    auto t = task("big");
    c.set(t);
    auto r = upsert_transfer(db_, t);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidInput);
    // The error text must name the offending field, for example "totalBytes" for the first case.
    EXPECT_NE(r.error().text().find(c.field), std::string::npos) << r.error().text();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfers"), 0);
  auto max = task("max");
  // 2^63 - 1, the largest signed value, is the boundary that is still accepted.
  max.totalBytes = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(upsert_transfer(db_, max));

  // The same limit holds for segments: an end byte of 2^63 is refused before the plan is saved.
  auto seg = save_download_chunks(db_, "max", {{0, 0, 1ull << 63, 0, false}});
  ASSERT_FALSE(seg.has_value());
  EXPECT_EQ(seg.error().kind(), AppError::Kind::InvalidInput);
}

TEST_F(TransferRowsTest, SetStatusCountsExistingRowsAndHonoursTheErrorFlag) {
  for (const char* id : {"a", "b"}) {
    auto t = task(id, TransferStatus::Failed);
    t.errorMessage = "boom";
    ASSERT_TRUE(upsert_transfer(db_, t));
  }
  // An empty id list changes nothing and reports 0 rows.
  EXPECT_EQ(set_transfers_status(db_, {}, TransferStatus::Paused, false, 1).value(), 0u);
  // The count covers only ids that exist: three ids, one of them missing, give 2, and the stored
  // error message survives the pause.
  EXPECT_EQ(mark_paused_rows(db_, {"a", "missing", "b"}, 7000).value(), 2u);
  EXPECT_EQ(row("a")["status"], "paused");
  EXPECT_EQ(row("a")["updated_at"], "7000");
  EXPECT_EQ(row("a")["error_message"], "boom");

  // Only rows still paused are requeued: "b" was written by its job meanwhile.
  auto b = task("b", TransferStatus::Failed);
  b.errorMessage = "boom";
  ASSERT_TRUE(upsert_transfer(db_, b));
  // Requeueing only moves rows still in the given status: "a" is paused and becomes queued with
  // its error cleared, while "b" was rewritten as failed and is left alone, so the count is 1.
  EXPECT_EQ(mark_requeued_rows(db_, {"a", "b"}, TransferStatus::Paused, 8000).value(), 1u);
  EXPECT_EQ(row("a")["status"], "queued");
  EXPECT_EQ(row("a")["error_message"], "NULL");
  EXPECT_EQ(row("b")["status"], "failed");
  EXPECT_EQ(row("b")["error_message"], "boom");
}

TEST_F(TransferRowsTest, AnEmptyIdListDoesNotTouchTheDatabase) {
  // Both calls below must return 0 without locking, since any lock attempt would now fail.
  break_lock();  // any use of the lock would now fail
  EXPECT_EQ(set_transfers_status(db_, {}, TransferStatus::Queued, true, 1).value(), 0u);
  EXPECT_EQ(mark_cancelled_rows(db_, {}, {}, 1).value(), 0u);
}

// The trigger aborts the update of "b" after "a" was already updated in the same batch; the batch
// runs in one transaction, so "a" keeps its old status and updated_at of 1000.
TEST_F(TransferRowsTest, AFailingBulkUpdateIsRolledBackWhole) {
  ASSERT_TRUE(upsert_transfer(db_, task("a")));
  ASSERT_TRUE(upsert_transfer(db_, task("b")));
  // A trigger makes the second row's update fail half-way through the batch.
  exec(
      "CREATE TRIGGER refuse_b BEFORE UPDATE ON transfers WHEN old.id = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto r = mark_paused_rows(db_, {"a", "b"}, 9000);
  ASSERT_FALSE(r.has_value());
  // The message is the store's database-error prefix followed by the text given to RAISE.
  EXPECT_EQ(r.error().message(), "Lỗi cơ sở dữ liệu SQLite: refused");
  EXPECT_EQ(row("a")["status"], "queued");
  EXPECT_EQ(row("a")["updated_at"], "1000");
  // The connection is usable and outside any transaction afterwards.
  EXPECT_EQ(mark_paused_rows(db_, {"a"}, 9000).value(), 1u);
  EXPECT_EQ(row("a")["status"], "paused");
}

// Cancelling deletes the given partial files; a path that does not exist is passed over without
// failing the call, and the row keeps its error message.
TEST_F(TransferRowsTest, CancelRemovesPartialFilesIgnoringFailuresAndKeepsErrors) {
  auto t = task("d", TransferStatus::Running, TransferDirection::Download);
  t.errorMessage = "kept";
  ASSERT_TRUE(upsert_transfer(db_, t));
  auto part = dir_.path() / "x.tessavon.part";
  { std::ofstream(part) << "partial"; }
  auto r = mark_cancelled_rows(db_, {dir_.path() / "missing.part", part}, {"d"}, 3000);
  EXPECT_EQ(r.value(), 1u);
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_EQ(row("d")["status"], "cancelled");
  EXPECT_EQ(row("d")["error_message"], "kept");
}

TEST_F(TransferRowsTest, DeleteFinishedKeepsUnfinishedRowsAndDropsChunks) {
  // One downloaded row per status, with the status word as its id, so row("completed") finds the
  // completed row.
  const TransferStatus all[] = {TransferStatus::Queued,    TransferStatus::Hashing,
                                TransferStatus::Running,   TransferStatus::Paused,
                                TransferStatus::Completed, TransferStatus::Failed,
                                TransferStatus::Cancelled, TransferStatus::Skipped};
  for (auto s : all)
    ASSERT_TRUE(upsert_transfer(
        db_, task(std::string(transfer_status_word(s)), s, TransferDirection::Download)));
  ASSERT_TRUE(save_download_chunks(db_, "completed", {{0, 0, 9, 0, false}}));
  ASSERT_TRUE(save_download_chunks(db_, "paused", {{0, 0, 9, 0, false}}));
  // Three of the eight rows are removed, "completed" among them and "failed" not; the chunks of a
  // removed row go with it, while the paused row keeps its own.
  EXPECT_EQ(delete_finished_rows(db_).value(), 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfers"), 5);
  EXPECT_TRUE(row("completed").empty());
  EXPECT_FALSE(row("failed").empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM download_chunks WHERE task_id = 'completed'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM download_chunks WHERE task_id = 'paused'"), 1);
}

TEST_F(TransferRowsTest, DeletingOneRowDropsItsChunks) {
  ASSERT_TRUE(upsert_transfer(db_, task("d", TransferStatus::Paused, TransferDirection::Download)));
  ASSERT_TRUE(save_download_chunks(db_, "d", {{0, 0, 4, 0, false}, {1, 5, 9, 0, false}}));
  // Deleting returns the number of rows removed: 1 the first time, then 0 for an id that is
  // already gone, and its two chunks go with the row.
  EXPECT_EQ(delete_transfer_row(db_, "d").value(), 1u);
  EXPECT_EQ(delete_transfer_row(db_, "d").value(), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM download_chunks"), 0);
}

TEST_F(TransferRowsTest, ChunksAreReplacedWholeAndReadInIndexOrder) {
  ASSERT_TRUE(upsert_transfer(db_, task("d", TransferStatus::Paused, TransferDirection::Download)));
  // The plan is given out of index order on purpose, to show that loading sorts by chunk index.
  std::vector<TransferSegment> plan = {
      {2, 20, 29, 0, false}, {0, 0, 9, 9, true}, {1, 10, 19, 3, false}};
  ASSERT_TRUE(save_download_chunks(db_, "d", plan));
  // Saving a plan replaces every stored segment of the task, so the count stays at 3 after two
  // saves.
  ASSERT_TRUE(save_download_chunks(db_, "d", plan));  // replaced, not duplicated
  EXPECT_EQ(count("SELECT COUNT(*) FROM download_chunks"), 3);
  {
    auto guard = lock_db(db_).value();
    auto loaded = load_download_chunks(guard, "d").value();
    // Read back in index order 0, 1, 2, which are plan positions 1, 2 and 0.
    std::vector<TransferSegment> expected = {plan[1], plan[2], plan[0]};
    EXPECT_EQ(loaded, expected);
  }
  TransferSegment progressed{1, 10, 19, 10, true};
  // Progress is written to the stored segment with the same index and stamped with the boot id of
  // the run that wrote it.
  ASSERT_TRUE(update_chunk_progress(db_, "d", progressed, "boot-1"));
  {
    auto guard = lock_db(db_).value();
    EXPECT_EQ(load_download_chunks(guard, "d").value()[1], progressed);
  }
  // An empty plan clears all segments of the task.
  ASSERT_TRUE(save_download_chunks(db_, "d", {}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM download_chunks"), 0);
}

// What a resumed download believes of a row: the bytes write() returned
// while the machine has not been restarted since; only the synced bytes
// after a restart (or when the boot cannot be told).
TEST_F(TransferRowsTest, ARowIsBelievedPastItsSyncedBytesOnlyInTheBootThatWroteIt) {
  struct Case {
    const char* name;
    std::optional<std::string> stamped;  // boot id of the row; nullopt: none (new plan)
    std::optional<std::string> now;      // boot id of this run; nullopt: unknown
    std::uint64_t downloaded, synced;
    bool completed;
    TransferSegment expected;
  };
  // Worked cases: in the same boot a claim of 7 bytes is believed; after a reboot or with an
  // unknown boot only the 2 synced bytes count; a complete chunk stays complete only when all 10
  // bytes were synced, otherwise it drops to 6 and not complete; and a synced count of 6 above a
  // claim of 4 still yields 4.
  const Case cases[] = {
      {"same boot", "boot-1", "boot-1", 7, 2, false, {0, 0, 9, 7, false}},
      {"same boot, complete", "boot-1", "boot-1", 10, 0, true, {0, 0, 9, 10, true}},
      {"after a reboot", "boot-1", "boot-2", 7, 2, false, {0, 0, 9, 2, false}},
      {"after a reboot, complete but not synced",
       "boot-1",
       "boot-2",
       10,
       6,
       true,
       {0, 0, 9, 6, false}},
      {"after a reboot, complete and synced",
       "boot-1",
       "boot-2",
       10,
       10,
       true,
       {0, 0, 9, 10, true}},
      {"boot unknown", "boot-1", std::nullopt, 7, 2, false, {0, 0, 9, 2, false}},
      {"row without a stamp", std::nullopt, "boot-1", 7, 3, false, {0, 0, 9, 3, false}},
      // A sync recorded just before the row's own save: never more than claimed.
      {"synced ahead of the claim", "boot-2", "boot-1", 4, 6, false, {0, 0, 9, 4, false}},
  };
  ASSERT_TRUE(upsert_transfer(db_, task("d", TransferStatus::Paused, TransferDirection::Download)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new plan, which resets synced bytes to 0; without it the grow-only
    // rule would ignore a smaller synced value from a later case.
    ASSERT_TRUE(save_download_chunks(db_, "d", {{0, 0, 9, 0, false}}));
    if (c.stamped)
      ASSERT_TRUE(update_chunk_progress(db_, "d", {0, 0, 9, c.downloaded, c.completed}, c.stamped));
    else
      exec(fmt::format("UPDATE download_chunks SET downloaded_bytes = {}, completed = {}",
                       c.downloaded, c.completed ? 1 : 0)
               .c_str());
    ASSERT_TRUE(update_chunks_synced(db_, "d", {{0, c.synced}}));
    auto guard = lock_db(db_).value();
    EXPECT_EQ(load_resumable_chunks(guard, "d", c.now).value(),
              std::vector<TransferSegment>{c.expected});
    // The interface's reading shows the claim as it is.
    EXPECT_EQ(load_download_chunks(guard, "d").value().at(0).downloaded, c.downloaded);
  }
}

// update_chunks_synced takes chunk index and byte pairs and keeps the larger value: 3 after 8
// leaves 8, and chunk 1, not named in the second call, keeps 5.
TEST_F(TransferRowsTest, SyncedBytesOnlyEverGrow) {
  ASSERT_TRUE(upsert_transfer(db_, task("d", TransferStatus::Paused, TransferDirection::Download)));
  ASSERT_TRUE(save_download_chunks(db_, "d", {{0, 0, 9, 0, false}, {1, 10, 19, 0, false}}));
  ASSERT_TRUE(update_chunks_synced(db_, "d", {{0, 8}, {1, 5}}));
  ASSERT_TRUE(update_chunks_synced(db_, "d", {{0, 3}}));
  EXPECT_EQ(count("SELECT synced_bytes FROM download_chunks WHERE chunk_index = 0"), 8);
  EXPECT_EQ(count("SELECT synced_bytes FROM download_chunks WHERE chunk_index = 1"), 5);
  // A new plan starts with nothing synced.
  ASSERT_TRUE(save_download_chunks(db_, "d", {{0, 0, 19, 0, false}}));
  EXPECT_EQ(count("SELECT synced_bytes FROM download_chunks"), 0);
}

// The failed save is one transaction: the duplicate index aborts it and the earlier single-segment
// plan is still the stored one.
TEST_F(TransferRowsTest, AFailingChunkSaveLeavesTheOldSegments) {
  ASSERT_TRUE(upsert_transfer(db_, task("d", TransferStatus::Paused, TransferDirection::Download)));
  ASSERT_TRUE(save_download_chunks(db_, "d", {{0, 0, 9, 0, false}}));
  // Two segments with the same index violate the primary key on the second insert.
  auto r = save_download_chunks(db_, "d", {{0, 0, 4, 0, false}, {0, 5, 9, 0, false}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
  auto guard = lock_db(db_).value();
  EXPECT_EQ(load_download_chunks(guard, "d").value(),
            (std::vector<TransferSegment>{{0, 0, 9, 0, false}}));
}

// A download's start with a new plan writes the plan and the running row
// together, or neither: a failure leaves the old segments and the old status.
TEST_F(TransferRowsTest, ANewPlanAndTheRunningRowAreWrittenTogether) {
  ASSERT_TRUE(upsert_transfer(db_, task("d", TransferStatus::Queued, TransferDirection::Download)));
  ASSERT_TRUE(save_download_chunks(db_, "d", {{0, 0, 49, 50, true}, {1, 50, 99, 7, false}}));
  const std::vector<TransferSegment> plan = {{0, 0, 99, 0, false}};

  // Two segments with the same index fail on the second insert.
  auto refused =
      save_download_start(db_, task("d", TransferStatus::Running, TransferDirection::Download),
                          {{0, 0, 49, 0, false}, {0, 50, 99, 0, false}});
  // The refused start changes neither the status, still queued, nor the two old segments with
  // their progress.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(row("d").at("status"), "queued");
  {
    auto guard = lock_db(db_).value();
    EXPECT_EQ(load_download_chunks(guard, "d").value(),
              (std::vector<TransferSegment>{{0, 0, 49, 50, true}, {1, 50, 99, 7, false}}));
  }

  ASSERT_TRUE(save_download_start(
      db_, task("d", TransferStatus::Running, TransferDirection::Download), plan));
  EXPECT_EQ(row("d").at("status"), "running");
  auto guard = lock_db(db_).value();
  EXPECT_EQ(load_download_chunks(guard, "d").value(), plan);
}

// Out-of-range stored values are clamped when read: a start of -5 and downloaded of -1 become 0,
// and a completed value of 5 counts as true.
TEST_F(TransferRowsTest, StoredChunkValuesAreReadLeniently) {
  ASSERT_TRUE(upsert_transfer(db_, task("d", TransferStatus::Paused, TransferDirection::Download)));
  exec(
      "INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, downloaded_bytes, "
      "completed) VALUES ('d', 0, -5, 9, -1, 5)");
  auto guard = lock_db(db_).value();
  EXPECT_EQ(load_download_chunks(guard, "d").value(),
            (std::vector<TransferSegment>{{0, 0, 9, 0, true}}));
}

// Text in a numeric chunk column is not clamped like a bad number; the whole load fails as a
// database error.
TEST_F(TransferRowsTest, AChunkColumnOfAnotherTypeIsADatabaseError) {
  ASSERT_TRUE(upsert_transfer(db_, task("d", TransferStatus::Paused, TransferDirection::Download)));
  exec(
      "INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, downloaded_bytes, "
      "completed) VALUES ('d', 0, 'abc', 9, 0, 0)");
  auto guard = lock_db(db_).value();
  auto r = load_download_chunks(guard, "d");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
}

// Restore rules: rows come back newest first, an unknown status reads as paused without rewriting
// the row, any direction other than "download" (even "Download") reads as upload, negative sizes
// read as 0, and active streams are held between 1 and 32, so 40 gives 32 and -5 or 0 give 1.
TEST_F(TransferRowsTest, RestoreAppliesTheReadingRules) {
  exec(
      "INSERT INTO transfers (id, direction, status, file_name, local_path, total_bytes, "
      "transferred_bytes, protocol, active_streams, chunk_size_bytes, created_at, updated_at) "
      "VALUES "
      "('run', 'upload', 'running', 'f', '/f', 10, 5, 'H2', 1, 16, 1, 11),"
      "('hash', 'upload', 'hashing', 'f', '/f', 10, 5, 'H2', 0, 16, 2, 12),"
      "('que', 'download', 'queued', 'f', '/f', -1, -2, 'H2', 40, -3, 3, 13),"
      "('odd', 'Download', 'stopped', 'f', '/f', 10, 0, 'H1.1', -5, 16, 4, 14),"
      "('done', 'download', 'completed', 'f', '/f', 10, 10, 'H2', 8, 16, 5, 15);"
      "INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, downloaded_bytes, "
      "completed, synced_bytes) VALUES ('que', 1, 5, 9, 0, 0, 0), ('que', 0, 0, 4, 5, 1, 5),"
      "('odd', 0, 0, 9, 0, 0, 0);");
  auto tasks = restore_transfer_rows(db_).value();
  ASSERT_EQ(tasks.size(), 5u);
  std::vector<std::string> order;
  for (const auto& t : tasks) order.push_back(t.id);
  // The rows' created and updated times fall from "done" to "run", matching this order.
  EXPECT_EQ(order, (std::vector<std::string>{"done", "odd", "que", "hash", "run"}));

  const auto& done = tasks[0];
  EXPECT_EQ(done.status, TransferStatus::Completed);
  EXPECT_EQ(done.activeStreams, 8);
  EXPECT_TRUE(done.segments.empty());

  const auto& odd = tasks[1];
  EXPECT_EQ(odd.status, TransferStatus::Paused);
  EXPECT_EQ(odd.direction, TransferDirection::Upload);
  EXPECT_EQ(odd.activeStreams, 1);
  // "odd" has a chunk row, but it reads as an upload, so no segments are loaded.
  EXPECT_TRUE(odd.segments.empty());           // uploads never load segments
  EXPECT_EQ(row("odd")["status"], "stopped");  // kept until the task is next written

  const auto& que = tasks[2];
  EXPECT_EQ(que.status, TransferStatus::Paused);
  EXPECT_EQ(que.direction, TransferDirection::Download);
  EXPECT_EQ(que.totalBytes, 0u);
  EXPECT_EQ(que.transferredBytes, 0u);
  EXPECT_EQ(que.chunkSizeBytes, 0u);
  EXPECT_EQ(que.activeStreams, 32);
  EXPECT_EQ(que.speedBps, 0.0);
  EXPECT_EQ(que.etaSeconds, std::nullopt);
  // The queued download's segments are loaded in index order, though inserted index 1 first.
  EXPECT_EQ(que.segments, (std::vector<TransferSegment>{{0, 0, 4, 5, true}, {1, 5, 9, 0, false}}));

  EXPECT_EQ(tasks[3].status, TransferStatus::Paused);
  EXPECT_EQ(tasks[3].activeStreams, 1);
  EXPECT_EQ(tasks[4].status, TransferStatus::Paused);
  // Running, hashing and queued rows are rewritten as paused, yet updated_at keeps its stored 11.
  for (const char* id : {"run", "hash", "que"}) EXPECT_EQ(row(id)["status"], "paused");
  EXPECT_EQ(row("run")["updated_at"], "11");
}

// Who paused a task is kept on a paused row only, whichever way the row is
// written.
TEST_F(TransferRowsTest, WhoPausedATaskIsStoredOnAPausedRowOnly) {
  // pausedBy is stored as written on a paused row, defaults to "user" when a paused record gives
  // none, and is cleared on any other status.
  auto restarted = task("restarted", TransferStatus::Paused);
  restarted.pausedBy = std::string(kPausedByRestart);
  ASSERT_TRUE(upsert_transfer(db_, restarted));
  EXPECT_EQ(row("restarted")["paused_by"], "restart");
  // A paused record that does not say is a person's pause.
  ASSERT_TRUE(upsert_transfer(db_, task("unsaid", TransferStatus::Paused)));
  EXPECT_EQ(row("unsaid")["paused_by"], "user");
  // On any other status the column is cleared, whatever the record kept.
  restarted.status = TransferStatus::Running;
  ASSERT_TRUE(upsert_transfer(db_, restarted));
  EXPECT_EQ(row("restarted")["paused_by"], "NULL");

  // mark_paused_rows always writes "user", overwriting the earlier "restart".
  ASSERT_TRUE(mark_paused_rows(db_, {"restarted"}, 10));
  EXPECT_EQ(row("restarted")["paused_by"], "user");
  // A requeue clears the column on every row it moves.
  ASSERT_TRUE(mark_requeued_rows(db_, {"restarted", "unsaid"}, TransferStatus::Paused, 11));
  EXPECT_EQ(row("restarted")["paused_by"], "NULL");
  EXPECT_EQ(row("unsaid")["paused_by"], "NULL");

  // The restart's own mark, and what a restore reads back.
  ASSERT_TRUE(upsert_transfer(db_, task("running", TransferStatus::Running)));
  ASSERT_TRUE(upsert_transfer(db_, task("held", TransferStatus::Paused)));
  // Restore marks rows that were running or queued as paused by "restart", both in memory and in
  // the row; a row already paused keeps its "user".
  auto tasks = restore_transfer_rows(db_).value();
  std::map<std::string, std::optional<std::string>> by;
  for (const auto& t : tasks) by[t.id] = t.pausedBy;
  EXPECT_EQ(by["running"], "restart");
  EXPECT_EQ(by["held"], "user");
  EXPECT_EQ(by["restarted"], "restart");  // queued when the program stopped
  EXPECT_EQ(row("running")["paused_by"], "restart");
}

TEST_F(TransferRowsTest, AWaitForGoogleIsStoredAndEndsWithARequeueOrARestart) {
  // The wait reason is stored as its text ("uploadCap") and the retry time as a millisecond
  // integer.
  auto waiting = task("wait");
  waiting.waitReason = std::string(kWaitUploadCap);
  waiting.retryAtMs = 1'700'001'800'000;
  ASSERT_TRUE(upsert_transfer(db_, waiting));
  EXPECT_EQ(row("wait")["wait_reason"], "uploadCap");
  EXPECT_EQ(row("wait")["retry_at_ms"], "1700001800000");
  auto failed = task("failed", TransferStatus::Failed);
  failed.waitReason = std::string(kWaitDownloadQuota);
  failed.retryAtMs = 5;
  failed.errorMessage = "x";
  ASSERT_TRUE(upsert_transfer(db_, failed));
  // A paused row keeps what it showed; a requeue clears it with the error.
  ASSERT_TRUE(mark_paused_rows(db_, {"failed"}, 2000));
  EXPECT_EQ(row("failed")["wait_reason"], "downloadQuota");
  ASSERT_TRUE(mark_requeued_rows(db_, {"failed"}, TransferStatus::Paused, 3000));
  EXPECT_EQ(row("failed")["wait_reason"], "NULL");
  EXPECT_EQ(row("failed")["retry_at_ms"], "NULL");
  EXPECT_EQ(row("failed")["error_message"], "NULL");

  // The waiting row outlives a restart as it was: it was to go on by itself.
  ASSERT_TRUE(upsert_transfer(db_, waiting));
  // A queued row with a wait reason is not paused by restore: it stays queued in memory and in the
  // row, with its reason and retry time.
  auto tasks = restore_transfer_rows(db_).value();
  auto restored = std::find_if(tasks.begin(), tasks.end(), [](auto& t) { return t.id == "wait"; });
  ASSERT_NE(restored, tasks.end());
  EXPECT_EQ(restored->status, TransferStatus::Queued);
  EXPECT_EQ(restored->waitReason, "uploadCap");
  EXPECT_EQ(restored->retryAtMs, 1'700'001'800'000);
  EXPECT_EQ(row("wait")["status"], "queued");
  EXPECT_EQ(row("wait")["wait_reason"], "uploadCap");
}

// A failed row's wait fields are read back unchanged by restore.
TEST_F(TransferRowsTest, AFinishedRowKeepsItsWaitFieldsThroughARestart) {
  auto done = task("done", TransferStatus::Failed);
  done.waitReason = std::string(kWaitStorageFull);
  done.retryAtMs = 42;
  ASSERT_TRUE(upsert_transfer(db_, done));
  auto tasks = restore_transfer_rows(db_).value();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].waitReason, "storageFull");
  EXPECT_EQ(tasks[0].retryAtMs, 42);
}

// A row whose numeric column holds text is skipped by restore without failing the call; the other
// row is still returned.
TEST_F(TransferRowsTest, RestoreSkipsARowWithANonNumericColumnAndKeepsIt) {
  ASSERT_TRUE(upsert_transfer(db_, task("good")));
  exec(
      "INSERT INTO transfers (id, direction, status, file_name, local_path, total_bytes, "
      "transferred_bytes, created_at, updated_at) VALUES "
      "('x', 'upload', 'paused', 'f', '/f', 'lots', 0, 1, 1)");
  auto r = restore_transfer_rows(db_);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->at(0).id, "good");
  // The skipped row is left in the table exactly as stored.
  EXPECT_EQ(row("x")["total_bytes"], "lots");  // left as it was, for a later version
}

// Every call that needs the lock fails with the same message: the invalid-input prefix followed by
// the internal lock error.
TEST_F(TransferRowsTest, EveryOperationFailsOnceTheLockIsBroken) {
  ASSERT_TRUE(upsert_transfer(db_, task("a")));
  break_lock();
  const std::string expected = "Dữ liệu đầu vào không hợp lệ: Lỗi khóa cơ sở dữ liệu nội bộ.";
  EXPECT_EQ(upsert_transfer(db_, task("a")).error().message(), expected);
  EXPECT_EQ(mark_paused_rows(db_, {"a"}, 1).error().message(), expected);
  EXPECT_EQ(mark_requeued_rows(db_, {"a"}, TransferStatus::Paused, 1).error().message(), expected);
  EXPECT_EQ(mark_cancelled_rows(db_, {}, {"a"}, 1).error().message(), expected);
  EXPECT_EQ(delete_finished_rows(db_).error().message(), expected);
  EXPECT_EQ(delete_transfer_row(db_, "a").error().message(), expected);
  // Unlike an empty id list, an empty plan still locks, since saving it must remove the stored
  // segments.
  EXPECT_EQ(save_download_chunks(db_, "a", {}).error().message(), expected);
  EXPECT_EQ(update_chunk_progress(db_, "a", {}, std::nullopt).error().message(), expected);
  EXPECT_EQ(update_chunks_synced(db_, "a", {{0, 1}}).error().message(), expected);
  EXPECT_EQ(restore_transfer_rows(db_).error().message(), expected);
}

// Upload ids are set by their own calls and are not among the columns an upsert writes, so
// rewriting the record keeps them; setting nullopt clears an id.
TEST_F(TransferRowsTest, UploadIdsLiveBesideTheRecord) {
  ASSERT_TRUE(upsert_transfer(db_, task("u1")));
  EXPECT_EQ(load_upload_ids(db_, "u1").value().generated_file_id, std::nullopt);
  ASSERT_TRUE(set_transfer_generated_file_id(db_, "u1", "gen1"));
  ASSERT_TRUE(set_transfer_update_file_id(db_, "u1", "file9"));
  // Writing the record again leaves them alone.
  TransferTask again = task("u1", TransferStatus::Running);
  ASSERT_TRUE(upsert_transfer(db_, again));
  UploadIds ids = load_upload_ids(db_, "u1").value();
  EXPECT_EQ(ids.generated_file_id, "gen1");
  EXPECT_EQ(ids.update_file_id, "file9");
  ASSERT_TRUE(set_transfer_generated_file_id(db_, "u1", std::nullopt));
  EXPECT_EQ(load_upload_ids(db_, "u1").value().generated_file_id, std::nullopt);
  // No row: nothing, not an error.
  ids = load_upload_ids(db_, "none").value();
  EXPECT_EQ(ids.generated_file_id, std::nullopt);
  EXPECT_EQ(ids.update_file_id, std::nullopt);
}

TEST_F(TransferRowsTest, ADownloadsSideColumnsAreWrittenWithItsRowAndOutliveLaterWrites) {
  const TransferTask with_all = task("d1", TransferStatus::Queued, TransferDirection::Download);
  // Side columns in order: resource key, sha256, download root, modified time and export MIME
  // type; the shorter list below leaves the last two empty.
  ASSERT_TRUE(insert_download_row(
      db_, with_all,
      {"0-key", "ab12", "/home/u/Tải về", "2024-05-01T10:20:30.123Z", "application/pdf"}));
  const TransferTask bare = task("d2", TransferStatus::Queued, TransferDirection::Download);
  ASSERT_TRUE(insert_download_row(db_, bare, {std::nullopt, std::nullopt, "/home/u"}));

  // Writing the record again (a job's start, its end) leaves them alone.
  ASSERT_TRUE(upsert_transfer(db_, task("d1", TransferStatus::Completed)));
  DownloadSideColumns side = load_download_side_columns(db_, "d1").value();
  EXPECT_EQ(side.resource_key, "0-key");
  EXPECT_EQ(side.sha256, "ab12");
  EXPECT_EQ(side.download_root, "/home/u/Tải về");
  EXPECT_EQ(side.modified_time, "2024-05-01T10:20:30.123Z");
  EXPECT_EQ(side.export_mime, "application/pdf");
  EXPECT_EQ(row("d1")["status"], "completed");

  // set_transfer_sha256 changes only that column; the root from the insert stays.
  ASSERT_TRUE(set_transfer_sha256(db_, "d2", "cd34"));
  side = load_download_side_columns(db_, "d2").value();
  EXPECT_EQ(side.resource_key, std::nullopt);
  EXPECT_EQ(side.sha256, "cd34");
  EXPECT_EQ(side.download_root, "/home/u");
  EXPECT_EQ(side.modified_time, std::nullopt);
  EXPECT_EQ(side.export_mime, std::nullopt);

  side = load_download_side_columns(db_, "none").value();
  EXPECT_EQ(side.resource_key, std::nullopt);
  EXPECT_EQ(side.sha256, std::nullopt);
  EXPECT_EQ(side.download_root, std::nullopt);
}

TEST_F(TransferRowsTest, ADownloadRowWhoseSideColumnsFailIsNotLeftBehind) {
  {
    // Stands in for a write that fails half-way (a full disk).
    auto guard = lock_db(db_).value();
    // A temporary trigger on this connection refuses any update of download_root, so the step that
    // writes the root after the row is inserted fails; the guard's scope closes before the store
    // call locks again.
    ASSERT_TRUE(
        guard.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF download_root ON "
                   "transfers BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  }
  const TransferTask t = task("d1", TransferStatus::Queued, TransferDirection::Download);
  auto written = insert_download_row(db_, t, {std::nullopt, std::nullopt, "/home/u"});
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().message().find("disk full"), std::string::npos)
      << written.error().message();
  // The insert and the root update form one transaction, so the failed update leaves no row for
  // "d1".
  EXPECT_TRUE(row("d1").empty()) << "a row without its download root would be opened elsewhere";
}

}  // namespace
}  // namespace tessavon
