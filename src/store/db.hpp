// The one SQLite connection of the process behind one blocking lock, and the
// key-value store on it. Every SQL statement of the program runs while its
// thread holds that lock (taken with lock_db); the lock is always the last
// one taken, after the task map's and a task's.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/statement.hpp"

struct sqlite3;

namespace tessavon {

// The text of lock_db's error once the lock is broken.
inline constexpr std::string_view kDbLockBrokenText = "Lỗi khóa cơ sở dữ liệu nội bộ.";

// The schema batch run at every open, statement after statement.
extern const char* const kSchemaSql;

// Schema changes after the first release, run once each in order on open
// (PRAGMA user_version counts them). Append only.
extern const std::vector<std::string_view> kSchemaMigrations;

// Runs the steps past the database's PRAGMA user_version, one transaction per
// step. open_db calls it with kSchemaMigrations.
Status run_schema_migrations(sqlite3* conn, std::span<const std::string_view> steps);

// The database file's name inside the application data folder.
inline constexpr std::string_view kDbFileName = "tessavon.sqlite3";

// A cheap, copyable handle: copies share one connection and one lock. The
// connection is closed when the last copy goes away.
class Db {
 public:
  Db() = default;
  bool is_open() const { return state_ != nullptr; }

 private:
  friend class DbGuard;
  friend Result<Db> open_db(const std::filesystem::path& data_dir);
  friend Result<class DbGuard> lock_db(const Db& db);

  struct State {
    ~State();
    sqlite3* conn = nullptr;
    StatementCache statements;
    std::mutex mutex;
    // Set when a holder of the lock was torn down by an exception; from then
    // on nothing can trust that the connection is in a consistent state.
    std::atomic<bool> broken{false};
  };
  explicit Db(std::shared_ptr<State> s) : state_(std::move(s)) {}

  std::shared_ptr<State> state_;
};

// Exclusive access to the connection; the lock is released when the guard
// ends. A guard destroyed while an exception propagates through its scope
// marks the lock broken.
class DbGuard {
 public:
  DbGuard(DbGuard&&) noexcept = default;
  DbGuard& operator=(DbGuard&&) = delete;
  DbGuard(const DbGuard&) = delete;
  ~DbGuard();

  sqlite3* handle() const { return state_->conn; }
  // The connection's kept statement for `sql` (see StatementCache). The
  // statement must end before this guard does.
  Result<Statement> prepare(std::string_view sql) const;
  // A transaction whose BEGIN and COMMIT are kept statements too.
  Result<Transaction> begin_transaction() const;
  // Runs a batch of SQL without parameters (sqlite3_exec).
  Status exec(const char* sql) const;

 private:
  friend Result<DbGuard> lock_db(const Db& db);
  DbGuard(std::shared_ptr<Db::State> s, std::unique_lock<std::mutex> l);

  std::shared_ptr<Db::State> state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_on_entry_ = 0;
};

// Prepares (or takes from the cache), binds and runs one statement that
// returns no rows; answers the number of changed rows.
template <typename... Args>
Result<std::int64_t> execute_sql(const DbGuard& guard, std::string_view sql, const Args&... args) {
  auto stmt = TV_TRY(guard.prepare(sql));
  TV_CHECK(stmt.bind_all(args...));
  return stmt.execute();
}

// Opens (creating when missing) "tessavon.sqlite3" in `data_dir` and runs the
// schema. Missing folders are created with mode 0700; the database file and
// its -wal/-shm companions are kept at mode 0600 (the store holds the OAuth
// client secret).
Result<Db> open_db(const std::filesystem::path& data_dir);

// Waits for the lock and takes it; InvalidInput "Lỗi khóa cơ sở dữ liệu nội
// bộ." when an earlier holder broke it.
Result<DbGuard> lock_db(const Db& db);

Result<std::optional<std::string>> kv_get(const Db& db, std::string_view key);
Status kv_put(const Db& db, std::string_view key, std::string_view value);
// Deleting a key that has no row succeeds.
Status kv_delete(const Db& db, std::string_view key);

}  // namespace tessavon
