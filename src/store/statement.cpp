/*
 * Wraps SQLite's prepare, bind, step and column calls in methods that return Result or Status. A
 * Statement either owns its handle and finalizes it when it ends, or borrows one from a
 * StatementCache entry; when a borrowed one ends, it is reset, its bindings are cleared and the
 * entry's lent flag is cleared. Transaction pairs BEGIN DEFERRED with a COMMIT that marks it done,
 * and its destructor rolls back otherwise. Errors are read back from the connection right after
 * the call that failed.
 */
#include "store/statement.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace tessavon {

AppError sqlite_error(sqlite3* db, int rc) {
  // With a connection, the extended code is preferred (SQLITE_CONSTRAINT_UNIQUE rather than plain
  // SQLITE_CONSTRAINT). Without one, or when the connection reports OK, the code passed in is
  // kept.
  int code = db ? sqlite3_extended_errcode(db) : rc;
  if (code == SQLITE_OK) code = rc;
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // The connection's message can lag behind a code returned directly (for
  // example a misuse reported without touching the connection).
  if (message.empty() || message == "not an error") message = sqlite3_errstr(rc);
  return AppError::database(LibraryError{std::move(message), {}, code});
}

namespace {

Result<sqlite3_stmt*> prepare_raw(sqlite3* db, std::string_view sql, unsigned flags) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // On failure the handle is normally null, and finalizing a null handle is a no-op in SQLite.
    sqlite3_finalize(stmt);
    return fail(sqlite_error(db, rc));
  }
  if (!stmt)  // only white space or a comment
    return fail(AppError::database(LibraryError{"empty SQL statement", {}, SQLITE_MISUSE}));
  return stmt;
}

}  // namespace

StatementCache::~StatementCache() {
  clear();
}

void StatementCache::clear() {
  for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.stmt);
  entries_.clear();
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  return Statement(db, TV_TRY(prepare_raw(db, sql, 0)));
}

Result<Statement> Statement::prepare_cached(sqlite3* db, StatementCache& cache,
                                            std::string_view sql) {
  auto& entries = cache.entries_;
  auto found = entries.find(sql);
  if (found == entries.end()) {
    // Once 64 texts are kept, a new text is prepared afresh and finalized when its Statement ends,
    // so the cache never grows past kCapacity.
    if (entries.size() >= StatementCache::kCapacity) return prepare(db, sql);
    sqlite3_stmt* stmt = TV_TRY(prepare_raw(db, sql, SQLITE_PREPARE_PERSISTENT));
    found = entries.emplace(std::string(sql), StatementCache::Entry{stmt, false}).first;
  }
  // A nested use of a text whose statement is still borrowed gets an owned statement, so the two
  // never share bindings or a step position.
  if (found->second.lent) return prepare(db, sql);
  found->second.lent = true;
  return Statement(db, found->second.stmt, &found->second);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), lent_from_(other.lent_from_) {
  // The moved-from object keeps db_ but no handle, so its destructor returns at once and neither
  // finalizes nor hands back the statement.
  other.stmt_ = nullptr;
  other.lent_from_ = nullptr;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (!lent_from_) {
    sqlite3_finalize(stmt_);
    return;
  }
  // Reset ends any read the statement still holds open, as finalizing would;
  // its result repeats the last step's error, which was already reported.
  sqlite3_reset(stmt_);
  // Clearing the bindings keeps the next borrower from running with values left over from this
  // use.
  sqlite3_clear_bindings(stmt_);
  lent_from_->lent = false;
}

Status Statement::check_parameter_count(int given) const {
  // For example, "VALUES (?1, ?2, ?3)" given two values fails with "Got 2, needed 3" and
  // SQLITE_RANGE before anything is bound.
  int needed = sqlite3_bind_parameter_count(stmt_);
  if (given != needed)
    return fail(AppError::database(LibraryError{
        fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given, needed),
        {},
        SQLITE_RANGE}));
  return {};
}

Status Statement::bind_text(int index, std::string_view text) {
  int rc =
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return {};
}

Status Statement::bind_int64(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return {};
}

Status Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return {};
}

Status Statement::bind_optional_text(int index, const std::optional<std::string>& text) {
  return text ? bind_text(index, *text) : bind_null(index);
}

Status Statement::bind_optional_int64(int index, std::optional<std::int64_t> value) {
  return value ? bind_int64(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(db_, rc));
}

Result<std::int64_t> Statement::execute() {
  // Rows the statement returns are stepped past and dropped, and the first failing step ends the
  // loop with its error.
  while (TV_TRY(step())) {
  }
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

Status Statement::reset() {
  int rc = sqlite3_reset(stmt_);
  // Bindings are cleared even when reset repeats the last step's error, so a batch never reuses
  // them.
  sqlite3_clear_bindings(stmt_);
  if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
  return {};
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

bool Statement::column_is_null(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

AppError Statement::column_type_error(int col) const {
  // A storage class outside the listed ones keeps the "Null" label. A message reads, for example,
  // "Invalid column type Text at index: 3, name: found_at_ms".
  const char* type = "Null";
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      type = "Integer";
      break;
    case SQLITE_FLOAT:
      type = "Real";
      break;
    case SQLITE_TEXT:
      type = "Text";
      break;
    case SQLITE_BLOB:
      type = "Blob";
      break;
    default:
      break;
  }
  const char* name = sqlite3_column_name(stmt_, col);
  return AppError::database(LibraryError{
      fmt::format("Invalid column type {} at index: {}, name: {}", type, col, name ? name : ""),
      {},
      SQLITE_MISMATCH});
}

Result<std::int64_t> Statement::column_int64(int col) const {
  // No conversion is attempted: a REAL 2.0 or a TEXT "2" fails just as NULL does.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return fail(column_type_error(col));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::string> Statement::column_text(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return fail(column_type_error(col));
  const unsigned char* text = sqlite3_column_text(stmt_, col);
  int size = sqlite3_column_bytes(stmt_, col);
  // The column was checked to be TEXT, so SQLite answers a null pointer here only when it could
  // not allocate the text.
  if (!text) return fail(sqlite_error(db_, SQLITE_NOMEM));
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

Result<std::optional<std::string>> Statement::column_optional_text(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>();
  return std::optional<std::string>(TV_TRY(column_text(col)));
}

namespace {

// BEGIN and COMMIT: run through the cache when there is one, since every
// write of several rows pays for both.
Status run_transaction_sql(sqlite3* db, StatementCache* cache, const char* sql) {
  if (cache) {
    auto stmt = TV_TRY(Statement::prepare_cached(db, *cache, sql));
    TV_TRY(stmt.execute());
    return {};
  }
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(db, rc));
  return {};
}

}  // namespace

Result<Transaction> Transaction::begin(sqlite3* db, StatementCache* cache) {
  // A Transaction object exists only once BEGIN has succeeded, so a failed begin leaves nothing to
  // roll back.
  TV_CHECK(run_transaction_sql(db, cache, "BEGIN DEFERRED"));
  return Transaction(db, cache);
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), cache_(other.cache_), done_(other.done_) {
  // Marking the source done stops its destructor from rolling back the transaction the new object
  // now holds.
  other.done_ = true;
}

Transaction::~Transaction() {
  // A failed statement or COMMIT may already have ended the transaction;
  // roll back only while still inside it, and ignore the rollback's own error.
  if (!done_ && sqlite3_get_autocommit(db_) == 0)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::commit() {
  TV_CHECK(run_transaction_sql(db_, cache_, "COMMIT"));
  // done_ is set only after COMMIT succeeds. A failed COMMIT leaves it false, and the destructor
  // then rolls back if the connection is still inside the transaction.
  done_ = true;
  return {};
}

}  // namespace tessavon
