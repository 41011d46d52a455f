#include "store/db.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "store/statement.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::TempDir;

// On failure this records a test failure with the error message and returns a default-constructed
// Db, so the test goes on instead of stopping here.
Db open_or_die(const std::filesystem::path& dir) {
  auto db = open_db(dir);
  EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().message());
  return db ? *db : Db();
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  return st.st_mode & 07777;
}

// Order by rowid follows the order in which the objects were created. sql IS NOT NULL drops the
// automatic indexes for primary keys, which have no SQL text.
std::vector<std::string> schema_rows(const Db& db) {
  auto guard = lock_db(db).value();
  auto stmt = Statement::prepare(guard.handle(),
                                 "SELECT type || ' ' || name || ': ' || sql FROM sqlite_master "
                                 "WHERE sql IS NOT NULL ORDER BY rowid")
                  .value();
  std::vector<std::string> rows;
  while (stmt.step().value()) rows.push_back(stmt.column_text(0).value());
  return rows;
}

TEST(DbTest, FirstOpenCreatesTheExactSchema) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  const std::vector<std::string> expected = {
      "table kv_store: CREATE TABLE kv_store (\n"
      "key TEXT PRIMARY KEY,\n"
      "value TEXT NOT NULL\n"
      ")",
      "table transfers: CREATE TABLE transfers (\n"
      "id TEXT PRIMARY KEY,\n"
      "direction TEXT NOT NULL,\n"
      "status TEXT NOT NULL,\n"
      "file_name TEXT NOT NULL,\n"
      "local_path TEXT NOT NULL,\n"
      "drive_file_id TEXT,\n"
      "drive_parent_id TEXT,\n"
      "mime_type TEXT,\n"
      "md5_checksum TEXT,\n"
      "total_bytes INTEGER NOT NULL,\n"
      "transferred_bytes INTEGER NOT NULL,\n"
      "protocol TEXT NOT NULL DEFAULT 'H2',\n"
      "active_streams INTEGER NOT NULL DEFAULT 1,\n"
      "chunk_size_bytes INTEGER NOT NULL DEFAULT 16777216,\n"
      "resumable_uri TEXT,\n"
      "error_message TEXT,\n"
      "created_at INTEGER NOT NULL,\n"
      "updated_at INTEGER NOT NULL\n"
      // Columns added by a later schema step follow the original text.
      ", resource_key TEXT, download_root TEXT, wait_reason TEXT, retry_at_ms INTEGER, "
      "generated_file_id TEXT,"
      " update_file_id TEXT, sha256_checksum TEXT, note TEXT, account TEXT,"
      " drive_modified_time TEXT, export_mime TEXT, paused_by TEXT)",
      "table download_chunks: CREATE TABLE download_chunks (\n"
      "task_id TEXT NOT NULL,\n"
      "chunk_index INTEGER NOT NULL,\n"
      "start_byte INTEGER NOT NULL,\n"
      "end_byte INTEGER NOT NULL,\n"
      "downloaded_bytes INTEGER NOT NULL,\n"
      "completed INTEGER NOT NULL DEFAULT 0, synced_bytes INTEGER NOT NULL DEFAULT 0, boot_id "
      "TEXT,\n"
      "PRIMARY KEY (task_id, chunk_index),\n"
      "FOREIGN KEY (task_id) REFERENCES transfers(id) ON DELETE CASCADE\n"
      ")",
      "table upload_ledger: CREATE TABLE upload_ledger (\n"
      "account TEXT NOT NULL,\n"
      "at_ms INTEGER NOT NULL,\n"
      "bytes INTEGER NOT NULL\n"
      ")",
      "table upload_parks: CREATE TABLE upload_parks (\n"
      "account TEXT PRIMARY KEY NOT NULL,\n"
      "reason TEXT NOT NULL,\n"
      "retry_at_ms INTEGER NOT NULL\n"
      ")",
      "index upload_ledger_at_ms: CREATE INDEX upload_ledger_at_ms ON upload_ledger (at_ms)",
      "table sync_pairs: CREATE TABLE sync_pairs (\n"
      "pair_id TEXT PRIMARY KEY NOT NULL,\n"
      "account TEXT NOT NULL,\n"
      "local_dir TEXT NOT NULL,\n"
      "drive_parent_id TEXT NOT NULL,\n"
      "keep_in_sync INTEGER NOT NULL DEFAULT 0,\n"
      "paused INTEGER NOT NULL DEFAULT 0,\n"
      "created_at_ms INTEGER NOT NULL,\n"
      "change_token TEXT,\n"
      "last_run_at_ms INTEGER,\n"
      "last_run TEXT\n"
      ", drive_path TEXT)",
      "table sync_pair_entries: CREATE TABLE sync_pair_entries (\n"
      "pair_id TEXT NOT NULL,\n"
      "path TEXT NOT NULL,\n"
      "is_folder INTEGER NOT NULL,\n"
      "drive_id TEXT,\n"
      "drive_mime TEXT,\n"
      "drive_md5 TEXT,\n"
      "drive_size INTEGER,\n"
      "drive_modified_time TEXT,\n"
      "drive_version TEXT,\n"
      "local_size INTEGER,\n"
      "local_mtime_ms INTEGER,\n"
      "local_inode INTEGER,\n"
      "state INTEGER NOT NULL DEFAULT 0,\n"
      "PRIMARY KEY (pair_id, path),\n"
      "FOREIGN KEY (pair_id) REFERENCES sync_pairs(pair_id) ON DELETE CASCADE\n"
      ")",
      "table sync_pair_conflicts: CREATE TABLE sync_pair_conflicts (\n"
      "pair_id TEXT NOT NULL,\n"
      "path TEXT NOT NULL,\n"
      "reason TEXT NOT NULL,\n"
      "conflict_copy TEXT,\n"
      "found_at_ms INTEGER NOT NULL,\n"
      "PRIMARY KEY (pair_id, path)\n"
      ")",
  };
  // Any difference in a table, a column, the column order or the creation order fails this.
  EXPECT_EQ(schema_rows(db), expected);
  // A fresh database has an empty kv_store, so a missing key reads as nullopt, not as an error.
  EXPECT_EQ(kv_get(db, "app_settings").value(), std::nullopt);
}

TEST(DbTest, ConnectionRunsInWalModeWithForeignKeysAndBusyTimeout) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  auto guard = lock_db(db).value();
  auto pragma = [&](const char* sql) {
    auto stmt = Statement::prepare(guard.handle(), sql).value();
    EXPECT_TRUE(stmt.step().value());
    return sqlite3_column_type(stmt.raw(), 0) == SQLITE_TEXT
               ? stmt.column_text(0).value()
               : std::to_string(stmt.column_int64(0).value());
  };
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma("PRAGMA foreign_keys"), "1");
  EXPECT_EQ(pragma("PRAGMA synchronous"), "1");  // NORMAL
  // busy_timeout is in milliseconds: 5000 is 5 s.
  EXPECT_EQ(pragma("PRAGMA busy_timeout"), "5000");
}

TEST(DbTest, ReopeningKeepsRows) {
  TempDir dir;
  {
    // This Db is destroyed at the end of the block, before the file is opened again.
    Db db = open_or_die(dir.path());
    ASSERT_TRUE(kv_put(db, "k", "v1"));
  }
  Db again = open_or_die(dir.path());
  EXPECT_EQ(kv_get(again, "k").value(), "v1");
}

TEST(DbTest, MissingFoldersAreCreatedPrivateAndTheFileIsPrivate) {
  TempDir dir;
  auto data = dir.path() / "share" / "com.tessavon.desktop";
  Db db = open_or_die(data);
  ASSERT_TRUE(kv_put(db, "oauth_config", "{}"));  // a write creates the -wal file
  // Every folder that was created gets 0700, including share, which sits above the data folder.
  EXPECT_EQ(mode_of(dir.path() / "share"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "tessavon.sqlite3"), 0600u);
  EXPECT_EQ(mode_of(data / "tessavon.sqlite3-wal"), 0600u);
  // WAL mode uses the -wal and -shm files beside the database, and both are kept at 0600 as well.
  EXPECT_EQ(mode_of(data / "tessavon.sqlite3-shm"), 0600u);
}

TEST(DbTest, AnExistingWideFileIsNarrowed) {
  TempDir dir;
  { open_or_die(dir.path()); }
  ASSERT_EQ(::chmod((dir.path() / "tessavon.sqlite3").c_str(), 0644), 0);
  Db db = open_or_die(dir.path());
  EXPECT_EQ(mode_of(dir.path() / "tessavon.sqlite3"), 0600u);
}

TEST(DbTest, AFolderThatCannotBeCreatedIsAnIoError) {
  TempDir dir;
  auto blocker = dir.path() / "file";
  { std::ofstream(blocker) << "x"; }
  // blocker is a regular file, so no folder can be created under it.
  auto db = open_db(blocker / "data");
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind(), AppError::Kind::Io);
}

TEST(DbTest, KvPutReplacesAndDeleteOfAMissingKeySucceeds) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  ASSERT_TRUE(kv_put(db, "app_settings", "first"));
  ASSERT_TRUE(kv_put(db, "app_settings", "second"));
  EXPECT_EQ(kv_get(db, "app_settings").value(), "second");
  {
    auto guard = lock_db(db).value();
    auto stmt = Statement::prepare(guard.handle(), "SELECT COUNT(*) FROM kv_store").value();
    ASSERT_TRUE(stmt.step().value());
    // One row: a second put with the same key replaces the value instead of adding a row.
    EXPECT_EQ(stmt.column_int64(0).value(), 1);
  }
  // Deleting a key that was never stored still succeeds, and it leaves other keys alone.
  EXPECT_TRUE(kv_delete(db, "oauth_config"));
  EXPECT_EQ(kv_get(db, "app_settings").value(), "second");
  EXPECT_TRUE(kv_delete(db, "app_settings"));
  EXPECT_EQ(kv_get(db, "app_settings").value(), std::nullopt);
}

TEST(DbTest, KvGetOfANonTextValueIsADatabaseError) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  {
    auto guard = lock_db(db).value();
    // X'00ff' stores a blob, not text, in the value column.
    ASSERT_TRUE(
        execute_sql(guard.handle(), "INSERT INTO kv_store (key, value) VALUES ('n', X'00ff')"));
  }
  auto v = kv_get(db, "n");
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().kind(), AppError::Kind::Database);
}

TEST(DbTest, DeletingATransferRemovesItsChunks) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  auto guard = lock_db(db).value();
  // guard.exec runs several statements in one call.
  ASSERT_TRUE(guard.exec(
      "INSERT INTO transfers (id, direction, status, file_name, local_path, total_bytes, "
      "transferred_bytes, created_at, updated_at) VALUES ('t', 'download', 'paused', 'f', '/f', "
      "10, 0, 1, 1);"
      "INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, "
      "downloaded_bytes, completed) VALUES ('t', 0, 0, 4, 0, 0), ('t', 1, 5, 9, 0, 0);"));
  // One transfer row deleted. Its chunks go with it through ON DELETE CASCADE, which works only
  // while foreign_keys is on.
  EXPECT_EQ(execute_sql(guard.handle(), "DELETE FROM transfers WHERE id = ?1", "t").value(), 1);
  auto stmt = Statement::prepare(guard.handle(), "SELECT COUNT(*) FROM download_chunks").value();
  ASSERT_TRUE(stmt.step().value());
  EXPECT_EQ(stmt.column_int64(0).value(), 0);
}

TEST(DbTest, SqlErrorsCarryTheMessageAndExtendedCodeAndLeaveTheLockUsable) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  {
    auto guard = lock_db(db).value();
    auto r =
        execute_sql(guard.handle(), "INSERT INTO kv_store (key, value) VALUES (?1, NULL)", "k");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "Lỗi cơ sở dữ liệu SQLite: NOT NULL constraint failed: kv_store.value");
    // The extended code is kept, not the plain SQLITE_CONSTRAINT.
    EXPECT_EQ(r.error().library_error()->code, SQLITE_CONSTRAINT_NOTNULL);

    // "SELEC" is not valid SQL, so prepare fails.
    auto bad = Statement::prepare(guard.handle(), "SELEC 1");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), AppError::Kind::Database);

    auto stmt = Statement::prepare(guard.handle(), "SELECT ?1, ?2").value();
    // One value for two placeholders is refused before the statement runs.
    auto count = stmt.bind_all("only one");
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(
        count.error().message(),
        "Lỗi cơ sở dữ liệu SQLite: Wrong number of parameters passed to query. Got 1, needed 2");
  }
  // The guard above went out of scope normally after its errors, so the lock is free and whole.
  EXPECT_TRUE(kv_put(db, "k", "v"));
}

TEST(DbTest, ABrokenLockFailsEveryLaterOperation) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  ASSERT_TRUE(kv_put(db, "k", "v"));
  // The copy shares its lock with db, so breaking it through the copy is seen through db.
  Db copy = db;
  try {
    auto guard = lock_db(copy).value();
    // The guard is destroyed while this exception unwinds the stack, and that marks the lock
    // broken.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // A broken lock is reported as InvalidInput with this exact message.
  const std::string expected = "Dữ liệu đầu vào không hợp lệ: Lỗi khóa cơ sở dữ liệu nội bộ.";
  auto get = kv_get(db, "k");
  ASSERT_FALSE(get.has_value());
  EXPECT_EQ(get.error().kind(), AppError::Kind::InvalidInput);
  EXPECT_EQ(get.error().message(), expected);
  EXPECT_EQ(kv_put(db, "k", "w").error().message(), expected);
  EXPECT_EQ(kv_delete(db, "k").error().message(), expected);
  EXPECT_EQ(lock_db(copy).error().message(), expected);
  // A failed lock_db does not hold the lock: another thread is not blocked.
  std::thread other([&] { EXPECT_FALSE(lock_db(db).has_value()); });
  // Joining shows that the thread ended, so the failed lock_db above held nothing.
  other.join();
}

TEST(DbTest, AnOrdinaryErrorReturnDoesNotBreakTheLock) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  // TV_TRY returns the error early, so the guard is destroyed by an ordinary return rather than by
  // an exception.
  auto failing = [&]() -> Status {
    auto guard = TV_TRY(lock_db(db));
    TV_TRY(execute_sql(guard.handle(), "SELECT * FROM no_such_table"));
    return {};
  };
  EXPECT_FALSE(failing().has_value());
  // The lock still works after that error return.
  EXPECT_TRUE(kv_put(db, "k", "v"));
}

TEST(DbTest, AGuardCreatedDuringUnwindingIsNotBrokenByIt) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  // Its destructor runs while the throw below unwinds the stack, so kv_put makes a new guard
  // during unwinding. That guard ends normally and must not break the lock.
  struct UsesDbInDestructor {
    Db db;
    ~UsesDbInDestructor() { EXPECT_TRUE(kv_put(db, "from", "unwind")); }
  };
  try {
    UsesDbInDestructor u{db};
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  // The write made during unwinding is stored, and the lock still works afterwards.
  EXPECT_EQ(kv_get(db, "from").value(), "unwind");
}

TEST(DbTest, TheLockSerialisesThreads) {
  TempDir dir;
  Db db = open_or_die(dir.path());
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([db, t] {
      // Keys t*100+i give 0–24, 100–124, 200–224 and 300–324: 100 distinct keys, so no put
      // replaces another.
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(kv_put(db, std::to_string(t * 100 + i), "v"));
    });
  // Clearing the jthreads joins all of them before the rows are counted.
  threads.clear();
  auto guard = lock_db(db).value();
  auto stmt = Statement::prepare(guard.handle(), "SELECT COUNT(*) FROM kv_store").value();
  ASSERT_TRUE(stmt.step().value());
  EXPECT_EQ(stmt.column_int64(0).value(), 100);
}

}  // namespace
}  // namespace tessavon

namespace tessavon {
namespace {

std::int64_t user_version(sqlite3* conn) {
  auto stmt = Statement::prepare(conn, "PRAGMA user_version").value();
  EXPECT_TRUE(stmt.step().value());
  return stmt.column_int64(0).value();
}

bool has_column(sqlite3* conn, std::string_view table, std::string_view column) {
  auto stmt = Statement::prepare(conn, "SELECT name FROM pragma_table_info(?1)").value();
  EXPECT_TRUE(stmt.bind_all(std::string(table)));
  while (stmt.step().value())
    if (stmt.column_text(0).value() == column) return true;
  return false;
}

}  // namespace

TEST(DbTest, OpeningRecordsTheShippedSchemaVersion) {
  TempDir dir;
  auto db = open_db(dir.path()).value();
  auto guard = lock_db(db).value();
  // A fresh open leaves user_version at the number of migration steps, so none are run again on
  // the next open.
  EXPECT_EQ(user_version(guard.handle()), static_cast<std::int64_t>(kSchemaMigrations.size()));
}

TEST(DbTest, MigrationStepsRunOnceEachInOrder) {
  TempDir dir;
  auto db = open_db(dir.path()).value();
  auto guard = lock_db(db).value();
  const std::int64_t start = user_version(guard.handle());
  // The first `start` entries are only placeholders: user_version already counts that many steps,
  // so they are skipped and only the two new steps run, taking the version from start to start +
  // 2.
  std::vector<std::string_view> steps(static_cast<std::size_t>(start), "SELECT 1");
  steps.push_back("ALTER TABLE transfers ADD COLUMN extra_one TEXT");
  steps.push_back("ALTER TABLE transfers ADD COLUMN extra_two INTEGER NOT NULL DEFAULT 7");

  ASSERT_TRUE(run_schema_migrations(guard.handle(), steps));
  EXPECT_EQ(user_version(guard.handle()), start + 2);
  EXPECT_TRUE(has_column(guard.handle(), "transfers", "extra_one"));
  EXPECT_TRUE(has_column(guard.handle(), "transfers", "extra_two"));
  // A second run has nothing left to do: adding the same column again would fail.
  EXPECT_TRUE(run_schema_migrations(guard.handle(), steps));
  EXPECT_EQ(user_version(guard.handle()), start + 2);
}

TEST(DbTest, AFailedMigrationStepKeepsTheStepsBeforeIt) {
  TempDir dir;
  auto db = open_db(dir.path()).value();
  auto guard = lock_db(db).value();
  const std::int64_t start = user_version(guard.handle());
  std::vector<std::string_view> steps(static_cast<std::size_t>(start), "SELECT 1");
  steps.push_back("ALTER TABLE transfers ADD COLUMN kept TEXT");
  // This step fails because the table does not exist.
  steps.push_back("ALTER TABLE no_such_table ADD COLUMN lost TEXT");

  auto result = run_schema_migrations(guard.handle(), steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), AppError::Kind::Database);
  // The version stops at start + 1: the step that succeeded stays, with its column, and the failed
  // one is not recorded.
  EXPECT_EQ(user_version(guard.handle()), start + 1);
  EXPECT_TRUE(has_column(guard.handle(), "transfers", "kept"));
}

// A download stopped by an older version keeps its progress: its rows carry
// no boot, and their claim becomes what is believed synced.
TEST(DbTest, SegmentRowsFromBeforeTheSyncColumnsKeepTheirClaim) {
  TempDir dir;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "old.sqlite3").c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> conn(raw, &sqlite3_close);
  // kSchemaSql lays down the base tables. A new file's user_version is 0, so no step counts as
  // applied yet.
  ASSERT_EQ(sqlite3_exec(conn.get(), kSchemaSql, nullptr, nullptr, nullptr), SQLITE_OK);
  // The steps before the sync columns: resource key, download root, the
  // wait columns and the upload ledger.
  const std::vector<std::string_view> older_steps(kSchemaMigrations.begin(),
                                                  kSchemaMigrations.begin() + 5);
  ASSERT_TRUE(run_schema_migrations(conn.get(), older_steps));
  ASSERT_EQ(sqlite3_exec(conn.get(),
                         "INSERT INTO transfers (id, direction, status, file_name, local_path, "
                         "total_bytes, transferred_bytes, created_at, updated_at) VALUES ('t', "
                         "'download', 'paused', 'f', '/f', 20, 0, 1, 1);"
                         "INSERT INTO download_chunks VALUES ('t', 0, 0, 9, 7, 0), "
                         "('t', 1, 10, 19, 10, 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Only the steps after the first five run, and they add synced_bytes and boot_id to the rows
  // already stored.
  ASSERT_TRUE(run_schema_migrations(conn.get(), kSchemaMigrations));
  auto stmt = Statement::prepare(conn.get(),
                                 "SELECT synced_bytes, boot_id IS NULL FROM download_chunks "
                                 "ORDER BY chunk_index")
                  .value();
  // synced_bytes takes each row's downloaded_bytes, 7 and 10, and boot_id stays NULL.
  for (std::int64_t expected : {7, 10}) {
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.column_int64(0).value(), expected);
    EXPECT_EQ(stmt.column_int64(1).value(), 1);
  }
}

// Tasks queued before tasks kept their account were queued under the
// account active then, which is the one active at the upgrade.
TEST(DbTest, RowsFromBeforeTheAccountColumnTakeTheAccountActiveAtTheUpgrade) {
  struct Case {
    const char* name;
    const char* registry;  // nullptr: none stored
    const char* account;
  };
  const Case cases[] = {
      {"active", R"({"active_email":"an@example.com","accounts":[{"email":"an@example.com"}]})",
       "an@example.com"},
      {"none active", R"({"active_email":null,"accounts":[]})", ""},
      {"no registry", nullptr, ""},
      {"unreadable registry", "{not json", ""},
      {"not a text", R"({"active_email":7,"accounts":[]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "old.sqlite3").c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> conn(raw, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(conn.get(), kSchemaSql, nullptr, nullptr, nullptr), SQLITE_OK);
    const std::vector<std::string_view> older_steps(kSchemaMigrations.begin(),
                                                    kSchemaMigrations.begin() + 13);
    ASSERT_TRUE(run_schema_migrations(conn.get(), older_steps));
    ASSERT_EQ(sqlite3_exec(conn.get(),
                           "INSERT INTO transfers (id, direction, status, file_name, local_path, "
                           "total_bytes, transferred_bytes, created_at, updated_at) VALUES "
                           "('up', 'upload', 'queued', 'f', '/f', 20, 0, 1, 1), "
                           "('down', 'download', 'paused', 'g', '/g', 20, 0, 2, 2)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The registry is stored as text under google_accounts_v1 before the remaining steps run.
    if (c.registry) {
      auto put = Statement::prepare(conn.get(),
                                    "INSERT INTO kv_store (key, value) VALUES "
                                    "('google_accounts_v1', ?1)")
                     .value();
      ASSERT_TRUE(put.bind_all(std::string(c.registry)));
      ASSERT_TRUE(put.step());
    }
    ASSERT_TRUE(run_schema_migrations(conn.get(), kSchemaMigrations));
    auto stmt = Statement::prepare(conn.get(), "SELECT account FROM transfers ORDER BY id").value();
    for (int row = 0; row < 2; ++row) {
      ASSERT_TRUE(stmt.step().value());
      // The upload and the download both get the same account. It is empty when there is no
      // registry, when the registry cannot be read, or when active_email is null or not a string.
      EXPECT_EQ(stmt.column_text(0).value(), c.account);
    }
  }
}

}  // namespace tessavon

namespace tessavon {
namespace {

// Rows from before the start told apart who paused a task cannot say: a
// paused one stays paused as a person's, and nothing else is marked.
TEST(DbTest, PausedRowsFromBeforeWhoPausedThemCountAsAPersonsPause) {
  TempDir dir;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "old.sqlite3").c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> conn(raw, &sqlite3_close);
  ASSERT_EQ(sqlite3_exec(conn.get(), kSchemaSql, nullptr, nullptr, nullptr), SQLITE_OK);
  // Every step before the two (21, 22) that record who paused a task.
  const std::vector<std::string_view> older_steps(kSchemaMigrations.begin(),
                                                  kSchemaMigrations.begin() + 20);
  // Applies the first 20 steps, so user_version is 20 and the later steps run in the full
  // migration below.
  ASSERT_TRUE(run_schema_migrations(conn.get(), older_steps));
  ASSERT_EQ(sqlite3_exec(conn.get(),
                         "INSERT INTO transfers (id, direction, status, file_name, local_path, "
                         "total_bytes, transferred_bytes, created_at, updated_at) VALUES "
                         "('paused', 'upload', 'paused', 'a', '/a', 1, 0, 1, 1), "
                         "('running', 'upload', 'running', 'b', '/b', 1, 0, 2, 2), "
                         "('queued', 'download', 'queued', 'c', '/c', 1, 0, 3, 3), "
                         "('failed', 'upload', 'failed', 'd', '/d', 1, 0, 4, 4), "
                         "('done', 'download', 'completed', 'e', '/e', 1, 1, 5, 5)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(run_schema_migrations(conn.get(), kSchemaMigrations));
  // The remaining steps ran, and the version now counts every step.
  EXPECT_EQ(user_version(conn.get()), static_cast<std::int64_t>(kSchemaMigrations.size()));
  auto stmt = Statement::prepare(conn.get(),
                                 "SELECT id, status, COALESCE(paused_by, '-') FROM transfers "
                                 "ORDER BY created_at")
                  .value();
  // Only the paused row is marked "user". Every other row keeps paused_by NULL, shown here as "-".
  const std::vector<std::array<std::string, 3>> expected = {{"paused", "paused", "user"},
                                                            {"running", "running", "-"},
                                                            {"queued", "queued", "-"},
                                                            {"failed", "failed", "-"},
                                                            {"done", "completed", "-"}};
  for (const auto& row : expected) {
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.column_text(0).value(), row[0]);
    EXPECT_EQ(stmt.column_text(1).value(), row[1]) << row[0];
    EXPECT_EQ(stmt.column_text(2).value(), row[2]) << row[0];
  }
  // Exactly the five inserted rows: the migration added none.
  EXPECT_FALSE(stmt.step().value());
}

}  // namespace
}  // namespace tessavon
