/*
 * Tests setup_app, which takes SetupOptions, prepares the data folder and database, and on success
 * both returns the AppState and registers it in the ManagedState slot. The fixture points Drive at
 * local test addresses and uses in-memory credentials, a recording event sink and an environment
 * lookup that finds nothing. Most tests seed the data folder first with settings, transfer rows,
 * archive folders, junk or damaged database files, or a foreign or linked folder. After calling
 * setup_app they inspect the returned state, the slot, file modes and stored rows. The last two
 * tests cover the file-size signal handling and create_private_dirs on their own.
 */
#include "lib/setup_app.hpp"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/memory_credential_store.hpp"
#include "store/transfer_rows.hpp"
#include "support/engine_fakes.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using testing::eventually;
using testing::RecordingSink;
using testing::TempDir;

// Returns the permission bits, including setuid, setgid and sticky, of the path after following
// links. A missing path reads as 0, so a mode check fails instead of throwing.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Reads the first column of the first row for a query with one ?1 text parameter. It returns
// nullopt when the lock or prepare fails, when no row matches or when the column is NULL. The
// parameter is bound as SQLITE_TRANSIENT, so SQLite keeps its own copy.
std::optional<std::string> stored_text(const Db& db, const char* sql, const std::string& param) {
  auto guard = lock_db(db);
  if (!guard) return std::nullopt;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(guard->handle(), sql, -1, &stmt, nullptr) != SQLITE_OK)
    return std::nullopt;
  sqlite3_bind_text(stmt, 1, param.c_str(), -1, SQLITE_TRANSIENT);
  std::optional<std::string> out;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return out;
}

std::optional<std::string> row_status(const Db& db, const std::string& id) {
  return stored_text(db, "SELECT status FROM transfers WHERE id = ?1", id);
}

// Builds a transfer row that is 100 of 1000 bytes done. Uploads get a Drive parent and downloads a
// Drive file id. The local path /tmp/<id>.bin is not created, which
// ResumedTransfersRunOnTheRealWorkers relies on.
TransferTask stored_task(const std::string& id, TransferDirection direction, TransferStatus status,
                         std::int64_t created_at) {
  TransferTask t;
  t.id = id;
  t.direction = direction;
  t.status = status;
  t.fileName = id + ".bin";
  t.localPath = "/tmp/" + id + ".bin";
  if (direction == TransferDirection::Upload)
    t.driveParentId = "root";
  else
    t.driveFileId = "drive-" + id;
  t.totalBytes = 1000;
  t.transferredBytes = 100;
  t.protocol = "H2";
  t.chunkSizeBytes = 33554432;
  t.createdAt = created_at;
  t.updatedAt = created_at;
  return t;
}

class SetupAppTest : public ::testing::Test {
 protected:
  // data_dir may be left empty so that FolderEnv decides. The env lookup answers nullopt for every
  // variable, so the host's own environment never reaches setup_app.
  SetupOptions options(std::filesystem::path data_dir) {
    SetupOptions o;
    o.data_dir = std::move(data_dir);
    o.drive_api_base = "http://127.0.0.1:9/drive/v3";
    o.upload_base = "http://127.0.0.1:9/upload/drive/v3";
    o.credentials = std::make_shared<MemoryCredentialStore>();
    o.events = sink;
    o.opener = std::make_shared<RecordingOpener>();
    o.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    return o;
  }

  TempDir dir;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // Filled by setup_app only on success; failing cases check that it is still empty.
  ManagedState<AppState> slot;
};

TEST_F(SetupAppTest, FirstStartCreatesPrivateFoldersAndTheDatabaseWithDefaultSettings) {
  const auto data_dir = dir / "share" / "com.tessavon.desktop";
  auto state = setup_app(options(data_dir), slot);
  ASSERT_TRUE(state.has_value()) << state.error();

  EXPECT_EQ(slot.get(), *state) << "the state is registered for the commands";
  // The missing "share" parent is created private too, not only the data folder itself.
  EXPECT_EQ(mode_of(dir / "share"), 0700u);
  EXPECT_EQ(mode_of(data_dir), 0700u);
  EXPECT_EQ(mode_of(data_dir / "thumbs"), 0700u);
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "tessavon.sqlite3"));
  EXPECT_EQ((*state)->thumbs_dir, data_dir / "thumbs");
  EXPECT_EQ((*state)->data_dir, data_dir);
  EXPECT_EQ((*state)->engine->get_settings(), default_settings());
  EXPECT_EQ((*state)->oauth_auth_url, kGoogleOAuthAuthUrl);
  EXPECT_EQ((*state)->drive.api_base, "http://127.0.0.1:9/drive/v3");
  EXPECT_EQ((*state)->drive.upload_base, "http://127.0.0.1:9/upload/drive/v3");
  EXPECT_EQ((*state)->engine->drive()->api_base, "http://127.0.0.1:9/drive/v3");
  // The defaults are used, not written.
  auto db = open_db(data_dir);
  ASSERT_TRUE(db);
  // kv_get succeeds but finds no key: the defaults are in effect without being stored.
  EXPECT_EQ(kv_get(*db, kAppSettingsKey).value(), std::nullopt);
  // The engine runs: its ticker reports.
  EXPECT_TRUE(eventually([&] { return sink->count("transfer:stats") > 0; }));
}

// The cases trace the folder choice. An absolute XDG_DATA_HOME wins. If it is unset or relative,
// home/.local/share is used. With no home, or a relative home, start-up fails.
TEST_F(SetupAppTest, TheDataFolderComesFromXdgAndNeverFromTheCurrentFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> xdg_data_home;
    std::optional<std::filesystem::path> expected;  // nullopt: start-up fails
  };
  const std::string root = dir.path().string();
  const Case cases[] = {
      {"XDG_DATA_HOME set", root + "/home", root + "/xdg", dir / "xdg" / "com.tessavon.desktop"},
      {"XDG_DATA_HOME unset", root + "/home", std::nullopt,
       dir / "home" / ".local" / "share" / "com.tessavon.desktop"},
      {"XDG_DATA_HOME relative", root + "/home", "relative/data",
       dir / "home" / ".local" / "share" / "com.tessavon.desktop"},
      {"no home, relative XDG_DATA_HOME", std::nullopt, "relative/data", std::nullopt},
      {"relative home", "home", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagedState<AppState> case_slot;
    SetupOptions o = options({});
    // The middle FolderEnv field stays unset in every case.
    o.folders = FolderEnv{c.home, std::nullopt, c.xdg_data_home};
    auto state = setup_app(std::move(o), case_slot);
    if (c.expected) {
      ASSERT_TRUE(state.has_value()) << state.error();
      EXPECT_EQ((*state)->data_dir, *c.expected);
      EXPECT_TRUE(std::filesystem::is_regular_file(*c.expected / "tessavon.sqlite3"));
    } else {
      ASSERT_FALSE(state.has_value());
      EXPECT_EQ(state.error(), "Không xác định được thư mục app_data_dir");
      EXPECT_EQ(case_slot.get(), nullptr);
    }
  }
  // Neither relative value was created beneath the current folder.
  EXPECT_FALSE(std::filesystem::exists("relative"));
  EXPECT_FALSE(std::filesystem::exists("home"));
}

// A regular file named thumbs makes creating the folder fail with EEXIST. That system text is the
// error, and since the database is never created, the folders are made before the database is
// opened.
TEST_F(SetupAppTest, AFileNamedThumbsStopsStartUpWithTheSystemError) {
  const auto data_dir = dir / "data";
  std::filesystem::create_directories(data_dir);
  std::ofstream(data_dir / "thumbs") << "not a folder";

  auto state = setup_app(options(data_dir), slot);
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), "File exists (os error 17)");
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(data_dir / "tessavon.sqlite3")) << "later steps did not run";
}

// Text that is not JSON, a field of the wrong type, and an array in place of an object are each
// logged once. Start-up uses the defaults, and the text is moved from kAppSettingsKey to
// kUnreadableSettingsKey.
TEST_F(SetupAppTest, StoredSettingsThatCannotBeReadAreKeptAsideAndStartUpGoesOnWithDefaults) {
  const std::string texts[] = {
      "not json",
      R"({"downloadStreams":"eight"})",
      R"([8, 32])",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    TempDir case_dir;
    {
      auto db = open_db(case_dir.path());
      ASSERT_TRUE(db);
      ASSERT_TRUE(kv_put(*db, kAppSettingsKey, text));
    }
    testing::LogCapture log;
    {
      ManagedState<AppState> case_slot;
      auto state = setup_app(options(case_dir.path()), case_slot);
      ASSERT_TRUE(state.has_value()) << state.error();
      EXPECT_EQ((*state)->engine->get_settings(), default_settings());
      EXPECT_EQ(log.lines_with("the stored settings could not be read").size(), 1u);
    }
    auto db = open_db(case_dir.path());
    ASSERT_TRUE(db);
    EXPECT_EQ(kv_get(*db, kAppSettingsKey).value(), std::nullopt);
    EXPECT_EQ(kv_get(*db, kUnreadableSettingsKey).value(), text);
  }
}

TEST_F(SetupAppTest, StoredSettingsAreUsedNormalised) {
  AppSettings stored = default_settings();
  stored.minimizeToTray = false;
  stored.maxConcurrentUploads = 40;  // above the ceiling of 16
  {
    auto db = open_db(dir.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(kv_put(*db, kAppSettingsKey, settings_json(stored)));
  }
  auto state = setup_app(options(dir.path()), slot);
  ASSERT_TRUE(state.has_value()) << state.error();
  const AppSettings live = (*state)->engine->get_settings();
  EXPECT_FALSE(live.minimizeToTray);
  // The stored 40 is clamped to 16, while minimizeToTray keeps its stored false.
  EXPECT_EQ(live.maxConcurrentUploads, 16u);
  // settings_if_idle reports the same normalised values.
  EXPECT_EQ((*state)->engine->settings_if_idle(), live);
}

// Running, hashing and queued rows come back paused, both in memory and in the database, while
// completed and failed rows keep their status.
TEST_F(SetupAppTest, UnfinishedTransfersComeBackPaused) {
  {
    auto db = open_db(dir.path());
    ASSERT_TRUE(db);
    for (auto t : {stored_task("running", TransferDirection::Download, TransferStatus::Running, 1),
                   stored_task("hashing", TransferDirection::Upload, TransferStatus::Hashing, 2),
                   stored_task("queued", TransferDirection::Upload, TransferStatus::Queued, 3),
                   stored_task("done", TransferDirection::Upload, TransferStatus::Completed, 4),
                   stored_task("broken", TransferDirection::Upload, TransferStatus::Failed, 5)})
      ASSERT_TRUE(upsert_transfer(*db, t));
  }
  auto state = setup_app(options(dir.path()), slot);
  ASSERT_TRUE(state.has_value()) << state.error();

  std::map<std::string, TransferStatus> statuses;
  for (const auto& t : (*state)->engine->list_transfers()) statuses[t.id] = t.status;
  EXPECT_EQ(statuses, (std::map<std::string, TransferStatus>{
                          {"running", TransferStatus::Paused},
                          {"hashing", TransferStatus::Paused},
                          {"queued", TransferStatus::Paused},
                          {"done", TransferStatus::Completed},
                          {"broken", TransferStatus::Failed},
                      }));
  const Db& db = (*state)->engine->db();
  EXPECT_EQ(row_status(db, "running"), "paused");
  EXPECT_EQ(row_status(db, "queued"), "paused");
  EXPECT_EQ(row_status(db, "done"), "completed");
  EXPECT_EQ(row_status(db, "broken"), "failed");
}

// Each job folder under temp_archives is named after a transfer id. Only "kept", which belongs to
// an unfinished upload, survives. The folder with no row and the folder of a completed upload are
// removed.
TEST_F(SetupAppTest, TemporaryArchivesNoUnfinishedUploadReadsAreSweptAtStartUp) {
  const auto archives = dir.path() / "temp_archives";
  for (const char* job : {"kept", "orphan", "done"}) {
    std::filesystem::create_directories(archives / job);
    std::ofstream(archives / job / "a.zip") << "zip";
  }
  {
    auto db = open_db(dir.path());
    ASSERT_TRUE(db);
    auto kept = stored_task("kept", TransferDirection::Upload, TransferStatus::Paused, 1);
    kept.localPath = (archives / "kept" / "a.zip").string();
    auto done = stored_task("done", TransferDirection::Upload, TransferStatus::Completed, 2);
    done.localPath = (archives / "done" / "a.zip").string();
    ASSERT_TRUE(upsert_transfer(*db, kept));
    ASSERT_TRUE(upsert_transfer(*db, done));
  }
  auto state = setup_app(options(dir.path()), slot);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_TRUE(std::filesystem::exists(archives / "kept" / "a.zip"));
  EXPECT_FALSE(std::filesystem::exists(archives / "orphan"));
  EXPECT_FALSE(std::filesystem::exists(archives / "done"));
}

// Start-up installs the real workers: a resumed upload of a file that is
// gone fails with its own reason, and a download with nobody signed in waits
// for a sign-in instead of failing.
TEST_F(SetupAppTest, ResumedTransfersRunOnTheRealWorkers) {
  {
    auto db = open_db(dir.path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(upsert_transfer(
        *db, stored_task("up", TransferDirection::Upload, TransferStatus::Paused, 1)));
    ASSERT_TRUE(upsert_transfer(
        *db, stored_task("down", TransferDirection::Download, TransferStatus::Paused, 2)));
  }
  auto state = setup_app(options(dir.path()), slot);
  ASSERT_TRUE(state.has_value()) << state.error();
  auto& engine = *(*state)->engine;
  // Start-up leaves the tasks paused, so they are requeued here to run on the workers.
  ASSERT_TRUE(engine.requeue_tasks(TransferStatus::Paused));

  // Reads the live task under its own mutex and returns the error text only once the task has
  // failed.
  auto error_of = [&](const std::string& id) -> std::optional<std::string> {
    auto live = engine.find_task(id);
    if (!live) return std::nullopt;
    std::lock_guard lock(live->mutex);
    if (live->task.status != TransferStatus::Failed) return std::nullopt;
    return live->task.errorMessage;
  };
  auto waits_for_sign_in = [&](const std::string& id) {
    auto live = engine.find_task(id);
    if (!live) return false;
    std::lock_guard lock(live->mutex);
    return live->task.status == TransferStatus::Queued && live->task.waitReason == "signIn";
  };
  ASSERT_TRUE(eventually([&] { return error_of("up") && waits_for_sign_in("down"); }));
  // The upload's local file /tmp/up.bin does not exist, so reading it fails with ENOENT.
  EXPECT_EQ(error_of("up"), "Lỗi đọc/ghi tệp: No such file or directory (os error 2)");
  // The stored row is written a moment after the task in memory changes.
  ASSERT_TRUE(eventually([&] {
    return row_status(engine.db(), "up") == "failed" &&
           stored_text(engine.db(), "SELECT wait_reason FROM transfers WHERE id = ?1", "down") ==
               "signIn";
  }));
  EXPECT_EQ(row_status(engine.db(), "down"), "queued");
}

TEST_F(SetupAppTest, AnExistingDataFolderIsNarrowedToTheOwnerAlone) {
  const auto data_dir = dir / "wide";
  std::filesystem::create_directories(data_dir / "thumbs");
  // chmod is not limited by the umask, so both folders really are 0777 before start-up.
  ASSERT_EQ(::chmod(data_dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((data_dir / "thumbs").c_str(), 0777), 0);
  auto state = setup_app(options(data_dir), slot);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(mode_of(data_dir), 0700u);
  EXPECT_EQ(mode_of(data_dir / "thumbs"), 0700u);
}

TEST_F(SetupAppTest, ADataFolderOfAnotherUserOrALinkStopsStartUp) {
  {
    SCOPED_TRACE("owned by another user");
    TempDir case_dir;
    const auto data_dir = case_dir / "foreign";
    std::filesystem::create_directories(data_dir);
    // Picks a uid that differs from the effective one: root gives the folder away to 4242, and
    // other users try root.
    const uid_t other = ::geteuid() == 0 ? 4242 : 0;
    // An ordinary user cannot give a file to root, so on that run this case cannot be set up.
    if (::chown(data_dir.c_str(), other, static_cast<gid_t>(-1)) != 0)
      GTEST_SKIP() << "cannot give a folder to another user here";
    ManagedState<AppState> case_slot;
    auto state = setup_app(options(data_dir), case_slot);
    ASSERT_FALSE(state.has_value());
    // The message is kForeignDataDirText filled with the path, the folder's owner and the
    // effective uid.
    EXPECT_EQ(state.error(), fmt::format(fmt::runtime(kForeignDataDirText), data_dir.string(),
                                         other, static_cast<unsigned>(::geteuid())));
    EXPECT_EQ(case_slot.get(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(data_dir / "tessavon.sqlite3"));
  }
  {
    SCOPED_TRACE("a link in place of the folder");
    TempDir case_dir;
    std::filesystem::create_directories(case_dir / "elsewhere");
    std::filesystem::create_directory_symlink(case_dir / "elsewhere", case_dir / "data");
    ManagedState<AppState> case_slot;
    auto state = setup_app(options(case_dir / "data"), case_slot);
    ASSERT_FALSE(state.has_value());
    // Linux answers a link opened with O_DIRECTORY | O_NOFOLLOW with either
    // error, depending on the kernel.
    const std::string named = (case_dir / "data").string() + ": ";
    EXPECT_THAT(state.error(),
                ::testing::AnyOf(named + "Too many levels of symbolic links (os error 40)",
                                 named + "Not a directory (os error 20)"));
    // Nothing was created through the link in its target folder.
    EXPECT_FALSE(std::filesystem::exists(case_dir / "elsewhere" / "tessavon.sqlite3"));
  }
}

// 8192 bytes of 'x' cannot be a database. The file is renamed with the prefix
// "tessavon.sqlite3.unreadable-", its content stays intact, and a fresh 0600 database takes its
// place.
TEST_F(SetupAppTest, ADatabaseFileThatIsNotSqliteIsMovedAsideAndANewOneStarted) {
  const auto data_dir = dir / "data";
  std::filesystem::create_directories(data_dir);
  const std::string junk(8192, 'x');
  std::ofstream(data_dir / "tessavon.sqlite3") << junk;
  testing::LogCapture log;

  auto state = setup_app(options(data_dir), slot);
  ASSERT_TRUE(state.has_value()) << state.error();
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir))
    if (entry.path().filename().string().starts_with("tessavon.sqlite3.unreadable-"))
      aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
  EXPECT_EQ(mode_of(aside[0]), 0600u);
  EXPECT_EQ(mode_of(data_dir / "tessavon.sqlite3"), 0600u);
  EXPECT_EQ((*state)->engine->get_settings(), default_settings());
  EXPECT_EQ(log.lines_with("moved aside as " + aside[0].string()).size(), 1u);
}

// Damaged pages in the middle of the file: SQLite opens it and only the
// read that reaches them fails, which would stop start-up at the transfer
// rows. The check at open finds them and the file is moved aside.
TEST_F(SetupAppTest, ADatabaseWithDamagedPagesInTheMiddleIsMovedAsideAndANewOneStarted) {
  struct Case {
    const char* what;
    char fill;
  };
  for (const Case& c : {Case{"pages zeroed", '\0'}, Case{"pages of junk", '\xA5'}}) {
    SCOPED_TRACE(c.what);
    TempDir case_dir;
    const auto data_dir = case_dir / "data";
    {
      auto db = open_db(data_dir);
      ASSERT_TRUE(db);
      // 400 rows with ids of about 130 characters make the file span many pages.
      for (int i = 0; i < 400; ++i) {
        TransferTask t = stored_task(fmt::format("task-{:04}-{}", i, std::string(120, 'n')),
                                     TransferDirection::Upload, TransferStatus::Paused, i);
        ASSERT_TRUE(upsert_transfer(*db, t));
      }
    }
    const auto file = data_dir / "tessavon.sqlite3";
    const auto size = std::filesystem::file_size(file);
    // This ensures that damage placed in the middle misses the first pages.
    ASSERT_GE(size, 16u * 4096) << "the fixture must span many pages";
    {
      std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
      // The offset is half the size rounded down to a multiple of 4096. For example, 200000 bytes
      // gives 100000 / 4096 = 24, so the write starts at 98304 and covers 16384 bytes.
      out.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
      const std::string damage(4 * 4096, c.fill);
      out.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    }
    testing::LogCapture log;
    ManagedState<AppState> case_slot;
    auto state = setup_app(options(data_dir), case_slot);
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_TRUE((*state)->engine->list_transfers().empty());
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir))
      if (entry.path().filename().string().starts_with("tessavon.sqlite3.unreadable-"))
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    // The moved file is the whole damaged database, with its size unchanged.
    EXPECT_EQ(std::filesystem::file_size(aside[0]), size);
    EXPECT_EQ(log.lines_with("moved aside as " + aside[0].string()).size(), 1u);
  }
}

TEST_F(SetupAppTest, ATransferRowOfTheWrongTypeIsSkippedAndKept) {
  const auto data_dir = dir / "data";
  {
    auto db = open_db(data_dir);
    ASSERT_TRUE(db);
    ASSERT_TRUE(upsert_transfer(
        *db, stored_task("good", TransferDirection::Upload, TransferStatus::Paused, 1)));
    ASSERT_TRUE(upsert_transfer(
        *db, stored_task("bad", TransferDirection::Upload, TransferStatus::Paused, 2)));
    auto guard = lock_db(*db);
    ASSERT_TRUE(guard);
    // The text 'lots' goes into an integer column, so reading that row fails its type.
    ASSERT_TRUE(guard->exec("UPDATE transfers SET total_bytes = 'lots' WHERE id = 'bad'"));
  }
  testing::LogCapture log;
  auto state = setup_app(options(data_dir), slot);
  ASSERT_TRUE(state.has_value()) << state.error();
  const auto tasks = (*state)->engine->list_transfers();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].id, "good");
  EXPECT_EQ(log.lines_with("skipped the transfer row bad").size(), 1u);
  // The skipped row is neither deleted nor rewritten.
  EXPECT_EQ(row_status((*state)->engine->db(), "bad"), "paused") << "the row stays";
}

TEST(StartUpSignals, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
  // Run in a child: the limit and the signal disposition are the process's.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ignore_file_size_signal();
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    char path[] = "/tmp/tessavon-fsize-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) ::_exit(4);
    ::unlink(path);
    const std::string block(8192, 'x');
    // With a 4096-byte limit, the first write is cut short to 4096. The second gets -1 with EFBIG,
    // because SIGXFSZ is ignored and no longer ends the process.
    const ssize_t n = ::write(fd, block.data(), block.size());  // 4096 fit
    const ssize_t m = ::write(fd, block.data(), block.size());  // nothing more
    ::_exit(n == 4096 && m < 0 && errno == EFBIG ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Had the signal still ended the child, WIFEXITED would be false here.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CreatePrivateDirs, MakesMissingAncestorsAndAcceptsAnExistingFolder) {
  TempDir dir;
  const auto deep = dir / "a" / "b" / "c";
  // Each missing level is created with 0700, not only the last one.
  ASSERT_TRUE(create_private_dirs(deep));
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_TRUE(create_private_dirs(deep)) << "an existing folder is fine";

  std::ofstream(dir / "file") << "x";
  // A path beneath a regular file fails with the ENOTDIR system text.
  auto under_file = create_private_dirs(dir / "file" / "sub");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tessavon
