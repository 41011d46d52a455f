/*
 * Tests for StatementCache through Statement::prepare_cached. The cache keeps prepared statements
 * by SQL text for one connection. A statement comes back from the cache reset and with its
 * bindings cleared. A second request for text that is already in use gets a statement of its own.
 * Failed prepares and texts beyond kCapacity are not kept. Transactions run BEGIN DEFERRED and
 * COMMIT through the cache and roll back when the commit is missing or fails. Guards from lock_db
 * share their connection's cache.
 */
#include "store/statement.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/db.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

// sqlite3_close_v2 does not fail when prepared statements remain; it delays the actual close until
// they are finalized.
struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// The cache is declared after the connection so that it ends first, as the
// program's connection state does.
struct MemoryConnection {
  // The table starts with rows 1, 2 and 3, which the tests step through and count.
  MemoryConnection() {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    conn.reset(raw);
    EXPECT_EQ(sqlite3_exec(raw, "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  std::unique_ptr<sqlite3, CloseConnection> conn;
  StatementCache cache;
};

// sqlite3_next_stmt visits every statement prepared on the connection. sqlite3_stmt_busy is true
// for one that has been stepped but not reset or run to completion, which means it still holds a
// read.
bool any_statement_busy(sqlite3* db) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
    if (sqlite3_stmt_busy(s)) return true;
  return false;
}

// The first statement is dropped after one of three rows. Handing it back must reset it; otherwise
// any_statement_busy would see it. The same handle is returned, ?1 reads as NULL because its
// binding was cleared, and v starts again at 1.
TEST(StatementCacheTest, AKeptStatementComesBackResetAndWithoutItsBindings) {
  MemoryConnection c;
  sqlite3_stmt* first_raw = nullptr;
  {
    auto stmt = Statement::prepare_cached(c.conn.get(), c.cache, "SELECT ?1, v FROM t").value();
    first_raw = stmt.raw();
    ASSERT_TRUE(stmt.bind_all(std::int64_t{7}).has_value());
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.column_int64(0).value(), 7);
    EXPECT_EQ(stmt.column_int64(1).value(), 1);
    // Left part-way through its rows, as an early return leaves a statement.
  }
  EXPECT_FALSE(any_statement_busy(c.conn.get())) << "a handed-back statement still holds its read";

  auto again = Statement::prepare_cached(c.conn.get(), c.cache, "SELECT ?1, v FROM t").value();
  EXPECT_EQ(again.raw(), first_raw);
  EXPECT_EQ(c.cache.size(), 1u);
  ASSERT_TRUE(again.step().value());
  EXPECT_TRUE(again.column_is_null(0)) << "the last use's binding was kept";
  EXPECT_EQ(again.column_int64(1).value(), 1) << "the rows did not start again";
}

// While the outer statement is still in use, the inner request gets a different handle. The outer
// one keeps its binding of 2 and its position, so it returns 2, then 3, then no more rows.
TEST(StatementCacheTest, ANestedUseOfTheSameTextGetsAStatementOfItsOwn) {
  MemoryConnection c;
  const char* sql = "SELECT v FROM t WHERE v >= ?1 ORDER BY v";
  auto outer = Statement::prepare_cached(c.conn.get(), c.cache, sql).value();
  ASSERT_TRUE(outer.bind_all(std::int64_t{2}).has_value());
  ASSERT_TRUE(outer.step().value());
  {
    auto inner = Statement::prepare_cached(c.conn.get(), c.cache, sql).value();
    EXPECT_NE(inner.raw(), outer.raw());
    ASSERT_TRUE(inner.bind_all(std::int64_t{3}).has_value());
    ASSERT_TRUE(inner.step().value());
    EXPECT_EQ(inner.column_int64(0).value(), 3);
  }
  // The outer statement's rows and bindings are untouched by the inner one.
  EXPECT_EQ(outer.column_int64(0).value(), 2);
  ASSERT_TRUE(outer.step().value());
  EXPECT_EQ(outer.column_int64(0).value(), 3);
  EXPECT_FALSE(outer.step().value());
  EXPECT_EQ(c.cache.size(), 1u);
}

// Each of the kCapacity+5 distinct texts is prepared and stepped once. Afterwards the cache holds
// exactly kCapacity entries. A second connection starts with an empty cache, so its size after the
// failed "SELEC 1" shows that the failure was not kept.
TEST(StatementCacheTest, TextsPastTheCapacityAndFailedTextsAreNotKept) {
  MemoryConnection c;
  for (std::size_t i = 0; i < StatementCache::kCapacity + 5; ++i) {
    auto stmt =
        Statement::prepare_cached(c.conn.get(), c.cache, "SELECT " + std::to_string(i)).value();
    ASSERT_TRUE(stmt.step().value());
    EXPECT_EQ(stmt.column_int64(0).value(), static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(c.cache.size(), StatementCache::kCapacity);

  MemoryConnection d;
  auto bad = Statement::prepare_cached(d.conn.get(), d.cache, "SELEC 1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message().find("syntax error"), std::string::npos) << bad.error().message();
  EXPECT_EQ(d.cache.size(), 0u);
}

// Uses the uncached prepare so that counting rows leaves the cache size unchanged.
std::int64_t row_count(sqlite3* db) {
  auto stmt = Statement::prepare(db, "SELECT COUNT(*) FROM t").value();
  EXPECT_TRUE(stmt.step().value());
  return stmt.column_int64(0).value();
}

TEST(StatementCacheTest, ATransactionRunsItsBeginAndCommitAsKeptStatements) {
  MemoryConnection c;
  sqlite3* db = c.conn.get();
  for (int round = 0; round < 2; ++round) {
    auto tx = Transaction::begin(db, &c.cache).value();
    ASSERT_TRUE(execute_sql(db, "INSERT INTO t VALUES (9)").has_value());
    ASSERT_TRUE(tx.commit().has_value());
    EXPECT_EQ(sqlite3_get_autocommit(db), 1) << "the COMMIT did not end the transaction";
  }
  EXPECT_EQ(row_count(db), 5);
  EXPECT_EQ(c.cache.size(), 2u);  // BEGIN DEFERRED and COMMIT, each kept once

  {
    auto tx = Transaction::begin(db, &c.cache).value();
    ASSERT_TRUE(execute_sql(db, "INSERT INTO t VALUES (10)").has_value());
  }  // no commit: rolled back
  EXPECT_EQ(sqlite3_get_autocommit(db), 1);
  EXPECT_EQ(row_count(db), 5);

  // A COMMIT that fails leaves the transaction to the rollback, as before.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA foreign_keys = ON;"
                         "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                         "CREATE TABLE child (p INTEGER REFERENCES parent(id))",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    auto tx = Transaction::begin(db, &c.cache).value();
    ASSERT_TRUE(execute_sql(db, "PRAGMA defer_foreign_keys = ON").has_value());
    ASSERT_TRUE(execute_sql(db, "INSERT INTO child VALUES (404)").has_value());
    auto committed = tx.commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_NE(committed.error().message().find("FOREIGN KEY"), std::string::npos)
        << committed.error().message();
  }
  EXPECT_EQ(sqlite3_get_autocommit(db), 1);
  auto children = Statement::prepare(db, "SELECT COUNT(*) FROM child").value();
  ASSERT_TRUE(children.step().value());
  EXPECT_EQ(children.column_int64(0).value(), 0);
}

// The kv_store row inserted through the first guard stays visible after that guard ends. The
// second guard gets the same handle for the same text, which shows the cache belongs to the
// connection rather than to each guard.
TEST(StatementCacheTest, TheConnectionsGuardsShareItsKeptStatements) {
  testing::TempDir dir;
  auto db = open_db(dir.path()).value();
  sqlite3_stmt* first_raw = nullptr;
  {
    auto guard = lock_db(db).value();
    ASSERT_TRUE(execute_sql(guard, "INSERT INTO kv_store (key, value) VALUES (?1, ?2)", "a", "1")
                    .has_value());
    auto stmt = guard.prepare("SELECT value FROM kv_store WHERE key = ?1").value();
    first_raw = stmt.raw();
  }
  auto guard = lock_db(db).value();
  auto stmt = guard.prepare("SELECT value FROM kv_store WHERE key = ?1").value();
  EXPECT_EQ(stmt.raw(), first_raw);
  ASSERT_TRUE(stmt.bind_all("a").has_value());
  ASSERT_TRUE(stmt.step().value());
  EXPECT_EQ(stmt.column_text(0).value(), "1");
}

}  // namespace
}  // namespace tessavon
