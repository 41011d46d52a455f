#include "store/db.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/unique_fd.hpp"
#include "store/statement.hpp"

namespace tessavon {

const char* const kSchemaSql =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "PRAGMA foreign_keys = ON;\n"
    "CREATE TABLE IF NOT EXISTS kv_store (\n"
    "key TEXT PRIMARY KEY,\n"
    "value TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS transfers (\n"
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
    ");\n"
    "CREATE TABLE IF NOT EXISTS download_chunks (\n"
    "task_id TEXT NOT NULL,\n"
    "chunk_index INTEGER NOT NULL,\n"
    "start_byte INTEGER NOT NULL,\n"
    "end_byte INTEGER NOT NULL,\n"
    "downloaded_bytes INTEGER NOT NULL,\n"
    "completed INTEGER NOT NULL DEFAULT 0,\n"
    "PRIMARY KEY (task_id, chunk_index),\n"
    "FOREIGN KEY (task_id) REFERENCES transfers(id) ON DELETE CASCADE\n"
    ");";

// Schema changes after the first release, oldest first. The database's
// PRAGMA user_version counts the steps it has run, so each runs once. Never edit
// or reorder a step once it has shipped: append a new one.
const std::vector<std::string_view> kSchemaMigrations = {
    // 1: the resource key of a download from a pasted link, sent with every
    // request for that file.
    "ALTER TABLE transfers ADD COLUMN resource_key TEXT",
    // 2: the folder a download was queued into, below which no link is
    // followed.
    "ALTER TABLE transfers ADD COLUMN download_root TEXT",
    // 3, 4: why a queued task waits for Google, and until when.
    "ALTER TABLE transfers ADD COLUMN wait_reason TEXT",
    "ALTER TABLE transfers ADD COLUMN retry_at_ms INTEGER",
    // 5: the bytes each account uploaded, for its rolling 24-hour total.
    "CREATE TABLE IF NOT EXISTS upload_ledger (\n"
    "account TEXT NOT NULL,\n"
    "at_ms INTEGER NOT NULL,\n"
    "bytes INTEGER NOT NULL\n"
    ")",
    // 6: the id generated for an upload's new file, so that a create sent
    // again (after a lost answer or a restart) names the same file.
    "ALTER TABLE transfers ADD COLUMN generated_file_id TEXT",
    // 7: the Drive file an upload gives a new revision instead of a new file.
    "ALTER TABLE transfers ADD COLUMN update_file_id TEXT",
    // 8-10: a segment row claims the bytes write() returned (downloaded_bytes,
    // stamped with the boot it was written in) and, apart, the bytes known to
    // be on the disk (synced_bytes). Rows from before never claimed more than
    // the program then believed, so they keep their claim.
    "ALTER TABLE download_chunks ADD COLUMN synced_bytes INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE download_chunks ADD COLUMN boot_id TEXT",
    "UPDATE download_chunks SET synced_bytes = downloaded_bytes",
    // 11: Drive's SHA-256 of a download's content, its check when given.
    "ALTER TABLE transfers ADD COLUMN sha256_checksum TEXT",
    // 12: the accounts whose uploads wait for Google, so a restart keeps the
    // wait and its time.
    "CREATE TABLE IF NOT EXISTS upload_parks (\n"
    "account TEXT PRIMARY KEY NOT NULL,\n"
    "reason TEXT NOT NULL,\n"
    "retry_at_ms INTEGER NOT NULL\n"
    ")",
    // 13: every upload drops the ledger's rows older than the window; without
    // an index that read the whole day's rows, once per file.
    "CREATE INDEX IF NOT EXISTS upload_ledger_at_ms ON upload_ledger (at_ms)",
    // 14: what a task did other than it was asked (a revision sent to a new
    // file instead), for the user to read on its row.
    "ALTER TABLE transfers ADD COLUMN note TEXT",
    // 15, 16: the account a task was queued under. Rows from before were
    // queued under the account active now (a registry that cannot be read
    // names none).
    "ALTER TABLE transfers ADD COLUMN account TEXT",
    "UPDATE transfers SET account = COALESCE((SELECT json_extract(value, '$.active_email')\n"
    "FROM kv_store WHERE key = 'google_accounts_v1' AND json_valid(value)\n"
    "AND json_type(value, '$.active_email') = 'text'), '')",
    // 17, 18: the remembered sync pairs, and what each file of a pair was on
    // both sides at its last run.
    "CREATE TABLE IF NOT EXISTS sync_pairs (\n"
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
    ")",
    "CREATE TABLE IF NOT EXISTS sync_pair_entries (\n"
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
    // 19: Drive's modifiedTime of a download's file, which the local file
    // takes when it is in place.
    "ALTER TABLE transfers ADD COLUMN drive_modified_time TEXT",
    // 20: the MIME type a Google-apps document is exported as, chosen when
    // the download was queued.
    "ALTER TABLE transfers ADD COLUMN export_mime TEXT",
    // 21, 22: who paused a paused task, so a start can resume what the
    // engine's own stop interrupted and leave what a person paused. Rows from
    // before cannot tell: they stay paused, as a person's.
    "ALTER TABLE transfers ADD COLUMN paused_by TEXT",
    "UPDATE transfers SET paused_by = 'user' WHERE status = 'paused'",
    // 23: the files of a pair a person has yet to settle (changed on both
    // sides, or on Drive alone), kept until settled, with the name of the
    // conflict copy a run made.
    "CREATE TABLE IF NOT EXISTS sync_pair_conflicts (\n"
    "pair_id TEXT NOT NULL,\n"
    "path TEXT NOT NULL,\n"
    "reason TEXT NOT NULL,\n"
    "conflict_copy TEXT,\n"
    "found_at_ms INTEGER NOT NULL,\n"
    "PRIMARY KEY (pair_id, path)\n"
    ")",
    // 24: where the pair's Drive folder is, as a path of names from the top
    // of its drive, so two folders of one name are told apart.
    "ALTER TABLE sync_pairs ADD COLUMN drive_path TEXT",
};

// Each step runs with its new version in one transaction, so a crash between
// steps leaves a version that tells the truth. A database written by a newer
// program keeps its extra columns.
Status run_schema_migrations(sqlite3* conn, std::span<const std::string_view> steps) {
  auto version_query = TV_TRY(Statement::prepare(conn, "PRAGMA user_version"));
  if (!TV_TRY(version_query.step())) return {};
  const std::int64_t version = TV_TRY(version_query.column_int64(0));
  for (auto step = static_cast<std::size_t>(std::max<std::int64_t>(version, 0));
       step < steps.size(); ++step) {
    auto transaction = TV_TRY(Transaction::begin(conn));
    TV_TRY(execute_sql(conn, steps[step]));
    // PRAGMA takes no bound parameters; the number is ours.
    TV_TRY(execute_sql(conn, fmt::format("PRAGMA user_version = {}", step + 1)));
    TV_CHECK(transaction.commit());
  }
  return {};
}

Db::State::~State() {
  statements.clear();
  if (conn) sqlite3_close_v2(conn);
}

DbGuard::DbGuard(std::shared_ptr<Db::State> s, std::unique_lock<std::mutex> l)
    : state_(std::move(s)), lock_(std::move(l)), exceptions_on_entry_(std::uncaught_exceptions()) {}

DbGuard::~DbGuard() {
  // More exceptions in flight than when the guard was made: this scope is
  // being unwound, possibly half-way through a statement or transaction.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_on_entry_)
    state_->broken.store(true);
}

Result<Statement> DbGuard::prepare(std::string_view sql) const {
  return Statement::prepare_cached(state_->conn, state_->statements, sql);
}

Result<Transaction> DbGuard::begin_transaction() const {
  return Transaction::begin(state_->conn, &state_->statements);
}

Status DbGuard::exec(const char* sql) const {
  int rc = sqlite3_exec(state_->conn, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(state_->conn, rc));
  return {};
}

namespace {

// Creates `dir` and its missing ancestors with mode 0700.
Status create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir)
    TV_CHECK(create_private_dirs(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(AppError::io_errno(errno));
  return {};
}

// The database file is created private before SQLite opens it, so it never
// exists with a wider mode; SQLite gives the -wal and -shm files the same
// mode as the database. An existing file is narrowed to 0600.
Status make_private_file(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(AppError::io_errno(errno));
  if (::fchmod(fd.get(), 0600) != 0) return fail(AppError::io_errno(errno));
  return {};
}

void narrow_companion_files(const std::filesystem::path& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::path p = path;
    p += suffix;
    ::chmod(p.c_str(), 0600);  // missing files are fine
  }
}

}  // namespace

namespace {

constexpr std::string_view kLogTarget = "tessavon_lib::store";

// SQLite's verdict on a file that is not a database it can read.
bool unreadable_file(const AppError& error) {
  const LibraryError* lib = error.library_error();
  if (!error.is(AppError::Kind::Database) || !lib) return false;
  const int primary = lib->code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Moves the database (with its journals) aside as
// "tessavon.sqlite3.unreadable-{ms}", mode 0600: kept for a repair, out of
// the way of a new one. The shared-memory index is only a cache of the
// write-ahead log and is removed.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::filesystem::path aside = path;
  aside += fmt::format(".unreadable-{}", ms);
  if (::rename(path.c_str(), aside.c_str()) != 0) return fail(AppError::io_errno(errno));
  ::chmod(aside.c_str(), 0600);
  for (const char* suffix : {"-wal", "-journal"}) {
    std::filesystem::path from = path, to = aside;
    from += suffix;
    to += suffix;
    if (::rename(from.c_str(), to.c_str()) == 0) ::chmod(to.c_str(), 0600);
  }
  std::filesystem::path shm = path;
  shm += "-shm";
  ::unlink(shm.c_str());
  return aside;
}

// SQLite's quick integrity check: damaged pages in the middle of a file
// let it open and only fail the read that reaches them, which at start-up
// is the loading of the transfer rows. Found here, the file is treated like
// one that is not a database at all.
Status check_integrity(sqlite3* conn) {
  std::vector<std::string> problems;
  auto collect = [](void* out, int columns, char** values, char**) -> int {
    auto& list = *static_cast<std::vector<std::string>*>(out);
    if (columns > 0 && values[0] && list.size() < 3) list.emplace_back(values[0]);
    return 0;
  };
  const int rc = sqlite3_exec(conn, "PRAGMA quick_check", collect, &problems, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(conn, rc));
  if (problems.size() == 1 && problems[0] == "ok") return {};
  std::string text = "the integrity check failed";
  for (const auto& p : problems) text += ": " + p;
  return fail(AppError::database(LibraryError{std::move(text), {}, SQLITE_CORRUPT}));
}

}  // namespace

Result<Db> open_db(const std::filesystem::path& data_dir) {
  std::filesystem::path path = data_dir / kDbFileName;
  TV_CHECK(create_private_dirs(path.parent_path()));

  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos)
    return fail(AppError::database(
        LibraryError{"the database path contains a NUL character", {}, SQLITE_CANTOPEN}));

  // Opens the file and brings its schema up to date; the connection is
  // closed again on any failure.
  auto open_connection = [&]() -> Result<std::shared_ptr<Db::State>> {
    TV_CHECK(make_private_file(path));
    auto state = std::make_shared<Db::State>();
    // The program's lock is the connection's only guard (NOMUTEX). An absolute
    // path never starts with "file:", so URI handling cannot change its meaning.
    std::string open_path = std::filesystem::absolute(path).native();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(open_path.c_str(), &state->conn, flags, nullptr);
    if (rc != SQLITE_OK) {
      AppError error = state->conn ? sqlite_error(state->conn, rc)
                                   : AppError::database(LibraryError{sqlite3_errstr(rc), {}, rc});
      return fail(std::move(error));
    }
    rc = sqlite3_busy_timeout(state->conn, 5000);
    if (rc != SQLITE_OK) return fail(sqlite_error(state->conn, rc));
    TV_CHECK(check_integrity(state->conn));
    rc = sqlite3_exec(state->conn, kSchemaSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(sqlite_error(state->conn, rc));
    TV_CHECK(run_schema_migrations(state->conn, kSchemaMigrations));
    return state;
  };

  auto state = open_connection();
  if (!state && unreadable_file(state.error())) {
    // A file that is not a database at all, or one with damaged pages, would
    // otherwise keep the program from starting until the user finds and
    // removes it.
    const std::string why = state.error().message();
    const std::filesystem::path aside = TV_TRY(move_aside(path));
    log_warn(kLogTarget,
             "the database could not be read ({}); moved aside as {}, starting a new one", why,
             aside.string());
    state = open_connection();
  }
  if (!state) return fail(std::move(state.error()));
  narrow_companion_files(path);
  return Db(std::move(*state));
}

Result<DbGuard> lock_db(const Db& db) {
  if (!db.state_) return fail(AppError::invalid_input(std::string(kDbLockBrokenText)));
  std::unique_lock<std::mutex> lock(db.state_->mutex);
  if (db.state_->broken.load())
    return fail(AppError::invalid_input(std::string(kDbLockBrokenText)));
  return DbGuard(db.state_, std::move(lock));
}

Result<std::optional<std::string>> kv_get(const Db& db, std::string_view key) {
  auto guard = TV_TRY(lock_db(db));
  auto stmt = TV_TRY(guard.prepare("SELECT value FROM kv_store WHERE key = ?1"));
  TV_CHECK(stmt.bind_all(key));
  if (!TV_TRY(stmt.step())) return std::optional<std::string>();
  return std::optional<std::string>(TV_TRY(stmt.column_text(0)));
}

Status kv_put(const Db& db, std::string_view key, std::string_view value) {
  auto guard = TV_TRY(lock_db(db));
  TV_TRY(execute_sql(guard,
                     "INSERT INTO kv_store (key, value) VALUES (?1, ?2)\n"
                     "             ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     key, value));
  return {};
}

Status kv_delete(const Db& db, std::string_view key) {
  auto guard = TV_TRY(lock_db(db));
  TV_TRY(execute_sql(guard, "DELETE FROM kv_store WHERE key = ?1", key));
  return {};
}

}  // namespace tessavon
