// Prepared statements and transactions on a connection the caller has locked
// with lock_db. A statement is either prepared afresh and finalized when its
// object ends, or borrowed from the connection's StatementCache and handed
// back, reset, when it ends; every SQLite failure becomes AppError::database
// carrying SQLite's message and extended result code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tessavon {

// The Database error for the connection's last failure (result code `rc`).
AppError sqlite_error(sqlite3* db, int rc);

// The statements one connection keeps prepared between uses. Parsing SQL
// costs more than running most of the program's statements, which run once
// or more for every transfer. Only the holder of the connection's lock
// touches it; it finalizes its statements when it ends, so it must end before
// the connection is closed.
class StatementCache {
 public:
  // At most this many texts are kept; further ones are prepared each time.
  static constexpr std::size_t kCapacity = 64;

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache();

  std::size_t size() const { return entries_.size(); }
  // Finalizes every statement; none may be lent out.
  void clear();

 private:
  friend class Statement;
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
  };
  // Looks texts up without copying them into a string first.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  // Node-based, so an Entry stays where it is while others are added.
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
};

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);
  // The cache's statement for `sql`, prepared on first use. A text whose
  // statement is already lent out (a nested use) gets one of its own.
  static Result<Statement> prepare_cached(sqlite3* db, StatementCache& cache, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1 ("?1", "?2", ...).
  Status bind_text(int index, std::string_view text);
  Status bind_int64(int index, std::int64_t value);
  Status bind_null(int index);
  Status bind_optional_text(int index, const std::optional<std::string>& text);
  Status bind_optional_int64(int index, std::optional<std::int64_t> value);

  // Binds every value in order to ?1, ?2, ...; the count must equal the
  // statement's parameter count. Accepts texts, integers, optionals of
  // either, and nullptr for NULL.
  template <typename... Args>
  Status bind_all(const Args&... args) {
    TV_CHECK(check_parameter_count(static_cast<int>(sizeof...(Args))));
    int index = 0;
    Status status;
    auto bind_next = [&](const auto& v) {
      if (status) status = bind_value(++index, v);
    };
    (bind_next(args), ...);
    (void)bind_next;
    return status;
  }

  // One step: true when a row is available, false when the statement is done.
  Result<bool> step();
  // Steps to completion and answers the number of rows changed.
  Result<std::int64_t> execute();
  // Resets the statement and clears its bindings for the next row of a batch.
  Status reset();

  int column_count() const;
  bool column_is_null(int col) const;
  // Column reads are strict: a column of another storage class (NULL
  // included) is a Database error naming the column.
  Result<std::int64_t> column_int64(int col) const;
  Result<std::string> column_text(int col) const;
  // NULL reads as absent; any other class than TEXT is an error.
  Result<std::optional<std::string>> column_optional_text(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt, StatementCache::Entry* lent_from = nullptr)
      : db_(db), stmt_(stmt), lent_from_(lent_from) {}
  Status check_parameter_count(int given) const;
  AppError column_type_error(int col) const;

  Status bind_value(int index, std::string_view v) { return bind_text(index, v); }
  Status bind_value(int index, const std::string& v) { return bind_text(index, v); }
  Status bind_value(int index, const char* v) { return bind_text(index, v); }
  Status bind_value(int index, std::int64_t v) { return bind_int64(index, v); }
  Status bind_value(int index, int v) { return bind_int64(index, v); }
  Status bind_value(int index, std::nullptr_t) { return bind_null(index); }
  Status bind_value(int index, const std::optional<std::string>& v) {
    return bind_optional_text(index, v);
  }
  Status bind_value(int index, const std::optional<std::int64_t>& v) {
    return bind_optional_int64(index, v);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Set for a borrowed statement: it goes back there instead of being finalized.
  StatementCache::Entry* lent_from_ = nullptr;
};

// Prepares, binds and runs one statement that returns no rows; answers the
// number of changed rows.
template <typename... Args>
Result<std::int64_t> execute_sql(sqlite3* db, std::string_view sql, const Args&... args) {
  auto stmt = TV_TRY(Statement::prepare(db, sql));
  TV_CHECK(stmt.bind_all(args...));
  return stmt.execute();
}

// A transaction begun with "BEGIN DEFERRED"; rolled back when it ends
// without commit() while the connection is still inside it.
class Transaction {
 public:
  // With a cache, BEGIN and COMMIT run as its kept statements.
  static Result<Transaction> begin(sqlite3* db, StatementCache* cache = nullptr);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Status commit();

 private:
  Transaction(sqlite3* db, StatementCache* cache) : db_(db), cache_(cache) {}
  sqlite3* db_ = nullptr;
  StatementCache* cache_ = nullptr;
  bool done_ = false;
};

}  // namespace tessavon
