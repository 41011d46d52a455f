// The command line as people and scripts run it: the real `tessavon`
// executable, the engine it starts in the background for a data folder
// (`tessavon daemon`), its socket, and the local test server as Drive.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/accounts_registry.hpp"
#include "auth/oauth_config.hpp"
#include "auth/token_store.hpp"
#include "base/unique_fd.hpp"
#include "commands/command_catalog.hpp"
#include "engine_process_test.hpp"
#include "lib/cli/exit_codes.hpp"
#include "lib/cli/verb_table.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/secret_service_store.hpp"
#include "store/db.hpp"
#include "store/transfer_rows.hpp"
#include "support/drive_state.hpp"
#include "support/eventually.hpp"
#include "support/media_routes.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"
#include "support/upload_routes.hpp"

namespace tessavon::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ojson = nlohmann::ordered_json;
using process_test::EngineProcessTest;
using process_test::eventually;
using process_test::Ran;
using testing::SpawnOptions;
using testing::Subprocess;

constexpr const char* kAccount = "cli@tessavon.test";
// Above the size that goes up in one request, so uploads use chunks the
// server can hold.
constexpr std::size_t kLargeFile = 6 * 1024 * 1024;

// Each test runs the built executable against the fresh data folder that EngineProcessTest
// provides. The test server answers as Drive and as the OAuth endpoint, and the account is already
// signed in, so any verb can reach Drive without a login step.
class CliProcessTest : public EngineProcessTest {
 protected:
  // The base SetUp runs first because it provides the data folder, server and oauth members. The
  // OAuth endpoint is told which client and tokens to accept before sign_in writes the same values
  // into the data folder, so a later engine's requests carry credentials the endpoint accepts.
  void SetUp() override {
    EngineProcessTest::SetUp();
    oauth.set_client("cli-client", "cli-secret");
    oauth.accept_access_token("cli-access");
    oauth.accept_refresh_token("cli-refresh");
    // The Drive's account email is set to the same constant the registry names, so the `status
    // --json` check of `auth.userEmail` compares against one value.
    server.with_drive([](testing::DriveState& d) { d.account.email_address = kAccount; });
    sign_in();
  }

  // Writes a signed-in state straight into the data folder: the OAuth client goes to the database,
  // the tokens go through the secret-service credential entry for the account, and the registry
  // makes that account the only and active one. The ASSERTs only return from this helper, so SetUp
  // goes on after a failure here.
  void sign_in() {
    auto db = open_db(data_dir());
    ASSERT_TRUE(db);
    ASSERT_TRUE(store_oauth_config(*db, OAuthConfig{"cli-client", "cli-secret"}));
    TokenStoreOptions options;
    options.credentials = std::make_shared<SecretServiceStore>();
    auto store = open_token_store(data_dir(), *db, nullptr, options);
    // The access token expires 3600 seconds after now, so during a test the engine can use it as
    // it is, and the endpoint accepts it because SetUp registered the same token.
    StoredTokens tokens{"cli-access", "cli-refresh",
                        static_cast<std::int64_t>(std::time(nullptr)) + 3600, "Bearer"};
    // The same optional account value keys the stored tokens through entry_user_name and
    // entry_fallback_path, and names the active account in the registry, so the three always
    // agree.
    const std::optional<std::string> account = kAccount;
    ASSERT_TRUE(write_stored_tokens(*options.credentials, entry_user_name(account),
                                    entry_fallback_path(store, account), tokens));
    auto registry = load_accounts_registry(*db);
    registry.active_email = account;
    registry.accounts = {AccountSummary{kAccount, "Người dùng", std::nullopt}};
    ASSERT_TRUE(save_accounts_registry(*db, registry));
  }

  // Fills a file in the test's temporary folder with kLargeFile bytes of 'x' and answers its path.
  // Calling it again with the same name rewrites the file.
  std::filesystem::path large_file(const std::string& name) const {
    const auto path = dir / name;
    std::ofstream(path) << std::string(kLargeFile, 'x');
    return path;
  }

  // Queues one upload and answers its task id.
  std::string upload(const std::filesystem::path& path) {
    // `--json` makes the verb answer an object with a `tasks` array. The parse passes
    // allow_exceptions=false, so output that is not JSON becomes a discarded value and is reported
    // by the check below instead of throwing.
    auto ran = run({"upload", path.string(), "--json"});
    EXPECT_EQ(ran.code, kExitOk) << ran.err;
    auto answer = json::parse(ran.out, nullptr, false);
    // One path queues exactly one task. Any other shape records a failure and answers an empty id,
    // which callers such as the restart tests check with ASSERT_FALSE or meet as a later mismatch.
    if (!answer.is_object() || !answer["tasks"].is_array() || answer["tasks"].size() != 1) {
      ADD_FAILURE() << "upload answered " << ran.out << ran.err;
      return {};
    }
    return answer["tasks"][0]["id"].get<std::string>();
  }

  // The tasks of `list --json`, which answers the queue as one page.
  json list() {
    // `list` is a verb that starts an engine when none is running (only `--no-start` stops that),
    // so calling this helper can itself bring the engine up.
    auto ran = run({"list", "--json"});
    EXPECT_EQ(ran.code, kExitOk) << ran.err;
    auto page = json::parse(ran.out, nullptr, false);
    // A malformed answer is recorded as a failure and an empty array is answered, so callers that
    // loop over the tasks or take size() still run.
    if (!page.is_object() || !page.contains("tasks")) {
      ADD_FAILURE() << "list answered " << ran.out << ran.err;
      return json::array();
    }
    return page["tasks"];
  }

  // One call on the running engine's socket as any client makes it (not
  // through the command line's own client): the answer's result, with the
  // key order it had on the wire.
  ojson wire_call(const std::string& method, const json& params = json::object()) {
    // The socket path is derived from the data folder alone, the same way the engine derives it.
    // The call therefore never starts an engine: one must already be running, or the connect below
    // fails.
    auto socket_path = engine_socket_path(data_dir());
    if (!socket_path) {
      ADD_FAILURE() << socket_path.error();
      return nullptr;
    }
    // The address is zero-initialised, which leaves a terminating NUL after the path bytes copied
    // in below.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_path->c_str(), socket_path->string().size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A 60-second receive timeout makes a silent engine turn recv into an error, so the test
    // records a failure instead of hanging.
    timeval limit{60, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ADD_FAILURE() << "no engine at " << *socket_path;
      return nullptr;
    }
    // The wire is newline-delimited JSON-RPC 2.0: one request line per connection with the fixed
    // id 7, and the answer must carry that same id.
    const std::string request =
        json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}}.dump() + "\n";
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the test process. A short
    // send is treated as a failure instead of being retried.
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      ADD_FAILURE() << "could not send " << method;
      return nullptr;
    }
    std::string line;
    // Large answers, such as a page of the listing, arrive over several recv calls. The loop keeps
    // appending until a newline shows that the whole answer line is in.
    char chunk[65536];
    while (line.find('\n') == std::string::npos) {
      const ssize_t n = ::recv(fd.get(), chunk, sizeof(chunk), 0);
      // A return of 0 means the engine closed the connection; a negative value is an error or the
      // 60-second timeout. Both end the call, with the first 200 bytes received shown.
      if (n <= 0) {
        ADD_FAILURE() << method << " unanswered: " << line.substr(0, 200);
        return nullptr;
      }
      line.append(chunk, static_cast<std::size_t>(n));
    }
    // Only the text before the first newline is parsed. ordered_json keeps keys in the order they
    // came over the wire, which the JSON-output test compares against the command line's own
    // output.
    auto answer = ojson::parse(line.substr(0, line.find('\n')), nullptr, false);
    // An error reply has no `result`, and an answer with another id is not the reply to this
    // request; both are failures and answer null.
    if (!answer.is_object() || answer.value("id", 0) != 7 || !answer.contains("result")) {
      ADD_FAILURE() << method << " answered " << line.substr(0, 200);
      return nullptr;
    }
    return answer["result"];
  }

  // Puts `count` paused uploads in the queue before any engine runs; the
  // newest has createdAt `count`.
  void store_paused_uploads(int count) {
    // Writes task rows directly into the store, so it only works before an engine opens the
    // database. `{:05}` pads the index: for i = 42 the id is `t00042`, so ids sort in creation
    // order up to 99999.
    auto db = open_db(data_dir());
    ASSERT_TRUE(db);
    for (int i = 1; i <= count; ++i) {
      TransferTask t;
      t.id = fmt::format("t{:05}", i);
      t.status = TransferStatus::Paused;
      t.fileName = t.id + ".bin";
      t.localPath = (dir / t.fileName).string();
      t.driveParentId = "root";
      t.totalBytes = 1000;
      // Both createdAt and updatedAt equal i, so the task with index count is the newest. The
      // listing test expects the newest first: `t02500` leads and `t00001` comes last.
      t.createdAt = i;
      t.updatedAt = i;
      ASSERT_TRUE(upsert_transfer(*db, t));
    }
  }

  // Runs a full `list --json` on every call and scans it. An id not in the queue answers an empty
  // string, which never equals any status a test compares with.
  std::string status_of(const std::string& id) {
    for (const auto& t : list())
      if (t["id"] == id) return t["status"];
    return {};
  }

  // Members are built after the base fixture, so the server they register their routes on already
  // exists. uploads lets tests hold chunks past a byte count and release them later.
  testing::UploadRoutes uploads{server};
  testing::MediaRoutes media{server};
};

// Without a running engine, `status` reports none, and a local path that does not exist is refused
// before any engine starts. `--no-start` keeps `list` from starting one; the absent engine.log is
// the proof that none ran.
TEST_F(CliProcessTest, WithoutAnEngineStatusSaysSoAndAMissingPathQueuesNothing) {
  auto status = run({"status"});
  EXPECT_EQ(status.code, kExitNoEngine) << status.err;
  EXPECT_NE(status.out.find("Không có dịch vụ Tessavon nào đang chạy"), std::string::npos)
      << status.out;

  // The missing file is caught locally, with kExitNotFound and the file's own name echoed on
  // stderr.
  auto missing = run({"upload", (dir / "không có.txt").string()});
  EXPECT_EQ(missing.code, kExitNotFound);
  EXPECT_NE(missing.err.find("không có.txt"), std::string::npos) << missing.err;
  auto no_start = run({"list", "--no-start"});
  EXPECT_EQ(no_start.code, kExitNoEngine) << no_start.err;
  // Neither started an engine.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "engine.log"));
  // A second `status` still finds no engine, so the first `status` did not quietly start one.
  EXPECT_EQ(run({"status"}).code, kExitNoEngine);
}

// Access tokens are managed in the data folder with no engine. The secret is printed alone on the
// last line of output, and only a hash of it is stored next to its name.
TEST_F(CliProcessTest, TokensAreMadeListedAndRevokedWithoutAnEngine) {
  auto made = run({"token", "create", "--name", "laptop"});
  ASSERT_EQ(made.code, kExitOk) << made.err;
  ASSERT_FALSE(made.out.empty());
  ASSERT_EQ(made.out.back(), '\n');
  // The trailing newline is dropped and the text after the last remaining newline is taken. If the
  // output is a single line, rfind answers npos, and npos + 1 wraps to 0, so the whole body is the
  // token.
  const std::string body = made.out.substr(0, made.out.size() - 1);
  const std::string token = body.substr(body.rfind('\n') + 1);
  EXPECT_TRUE(token.starts_with("tsv_")) << made.out;
  EXPECT_EQ(token.find(' '), std::string::npos) << "alone on the last line";
  std::ifstream stored(data_dir() / "access_tokens.json");
  const std::string file((std::istreambuf_iterator<char>(stored)), {});
  EXPECT_NE(file.find("laptop"), std::string::npos);
  // substr(4) drops the four-character `tsv_` prefix. Finding the remaining secret in the file
  // would mean the token was stored as given.
  EXPECT_EQ(file.find(token.substr(4)), std::string::npos) << "only its hash is kept";

  auto read_only = run({"token", "create", "--read-only", "--json"});
  ASSERT_EQ(read_only.code, kExitOk) << read_only.err;
  const json record = json::parse(read_only.out);
  // With no `--name`, the first unnamed token is called `token-1`. `--read-only` gives scope
  // `read`, while the default scope is `control`, as the list check shows.
  EXPECT_EQ(record["name"], "token-1");
  EXPECT_EQ(record["scope"], "read");
  EXPECT_NE(record["token"], token);

  // A name already in use, and `token` with no sub-verb, are both usage errors.
  EXPECT_EQ(run({"token", "create", "--name", "laptop"}).code, kExitUsage) << "a name in use";
  EXPECT_EQ(run({"token"}).code, kExitUsage);
  auto listed = run({"token", "list", "--json"});
  ASSERT_EQ(listed.code, kExitOk) << listed.err;
  const json tokens = json::parse(listed.out);
  // Two tokens are listed, the first one created first, and the listing never shows a secret.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0]["name"], "laptop");
  EXPECT_EQ(tokens[0]["scope"], "control");
  EXPECT_EQ(listed.out.find(token), std::string::npos);

  EXPECT_EQ(run({"token", "revoke", "laptop"}).code, kExitOk);
  // Revoking the same name twice: the first call succeeds, the second finds nothing and exits
  // kExitNotFound.
  EXPECT_EQ(run({"token", "revoke", "laptop"}).code, kExitNotFound);
  EXPECT_EQ(json::parse(run({"token", "list", "--json"}).out).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "engine.log")) << "no engine was started";
}

// Each argument set must exit kExitUsage, print the usage text on stderr, and print nothing on
// stdout: an unknown verb, an unknown option, and `wait` with no task id.
TEST_F(CliProcessTest, AnUnknownVerbOrOptionIsAUsageError) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"frobnicate"}, {"list", "--frobnicate"}, {"wait"}}) {
    auto ran = run(args);
    EXPECT_EQ(ran.code, kExitUsage) << ran.err;
    EXPECT_NE(ran.err.find("Usage: tessavon"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
}

// Each kind of wrong Drive id is refused with its own code and message, and nothing reaches the
// queue. Ids that are right, including a folder that refuses children but can still be listed,
// keep working.
TEST_F(CliProcessTest, WrongDriveIdsAreRefusedBeforeAnythingIsQueued) {
  struct Ids {
    std::string folder, file, shortcut, closed;
  };
  // with_drive runs the lambda against the server's Drive state and answers what it returns, so
  // the ids built there can be used in the cases below.
  const Ids ids = server.with_drive([](testing::DriveState& d) {
    Ids made;
    made.folder = d.add_folder("Ảnh");
    made.file = d.add_file("ghi chú.txt", made.folder, "abc");
    made.shortcut =
        d.add_shortcut("lối tắt", "root", made.folder, std::string(testing::kDriveFolderMime));
    made.closed = d.add_folder("Chỉ xem");
    // The folder exists but its capabilities say it cannot take children. An upload into it is
    // refused, while `ls` on it still succeeds.
    d.find(made.closed)->capabilities = testing::DriveCapabilities{.can_add_children = false};
    return made;
  });
  const std::string local = (dir / "một.txt").string();
  std::ofstream(local) << "x";
  // An id that no folder or file in the server's Drive has, so every verb given it meets
  // not-found.
  const std::string missing = "1tvKhongCoThuMucNaoNhuTheNay0000";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;
  };
  // A file used as a folder, a shortcut, and a closed folder exit kExitError, while an id that
  // names nothing exits kExitNotFound. `said` only has to appear somewhere in stderr.
  const std::vector<Case> cases = {
      {{"ls", missing}, kExitNotFound, "Không tìm thấy thư mục " + missing + " trên Drive."},
      {{"ls", ids.file}, kExitError, "ghi chú.txt (" + ids.file + ") không phải là thư mục."},
      {{"upload", local, "--to", missing}, kExitNotFound, "Không tìm thấy thư mục " + missing},
      {{"upload", local, "--to", ids.file}, kExitError, "không phải là thư mục."},
      {{"upload", local, "--to", ids.shortcut}, kExitError, "là lối tắt"},
      {{"upload", local, "--to", ids.closed}, kExitError, "canAddChildren = false"},
      {{"download", missing}, kExitNotFound, "Không truy cập được link Google Drive"},
  };
  for (const Case& c : cases) {
    auto ran = run(c.args);
    EXPECT_EQ(ran.code, c.code) << c.args.front() << " " << c.args.back() << ": " << ran.err;
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
  // list() starts the engine if needed. The empty queue shows that every refusal above came before
  // anything was queued.
  EXPECT_EQ(list().size(), 0u) << "nothing was queued";

  // The ids that are right still work.
  auto listed = run({"ls", ids.folder});
  EXPECT_EQ(listed.code, kExitOk) << listed.err;
  EXPECT_NE(listed.out.find("ghi chú.txt"), std::string::npos) << listed.out;
  auto empty = run({"ls", ids.closed});
  EXPECT_EQ(empty.code, kExitOk) << empty.err;
  EXPECT_EQ(empty.out, "Thư mục trống.\n");
  // A good folder id with `--json` queues one task, which the next list() sees.
  auto queued = run({"upload", local, "--to", ids.folder, "--json"});
  EXPECT_EQ(queued.code, kExitOk) << queued.err;
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(CliProcessTest, SettingsSetSaysWhatItStoredOtherwiseAndRefusesWrongValues) {
  // 999 is above the range 1..12, so 12 is stored. The command still exits ok and says on stderr
  // what it stored in place of the value given.
  auto clamped = run({"settings", "set", "maxConcurrentDownloads=999"});
  EXPECT_EQ(clamped.code, kExitOk) << clamped.err;
  EXPECT_NE(clamped.err.find("maxConcurrentDownloads: đã lưu 12 thay vì 999 (trong khoảng 1..12)"),
            std::string::npos)
      << clamped.err;
  const json stored = json::parse(run({"settings", "get", "--json"}).out);
  EXPECT_EQ(stored["maxConcurrentDownloads"], 12);

  struct Case {
    std::string pair;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"exportDocument=xlsx", "exportDocument: xlsx không phải là một lựa chọn"},
      {"enableHttp3=yes", "enableHttp3 cần true hoặc false, không phải yes"},
      {"downloadStreams=1.5", "downloadStreams cần một số nguyên (1..16)"},
      {"downloadDir=tải-về",
       "Dữ liệu đầu vào không hợp lệ: Thư mục tải về phải là đường dẫn tuyệt đối (bắt đầu bằng "
       "/), không phải tải-về."},
      {"noSuchKey=1", "không có cài đặt noSuchKey"},
  };
  // A valid pair comes first in each call. The whole call must still fail with kExitUsage, and the
  // comparison after the loop shows that even the valid pair was not stored.
  for (const Case& c : cases) {
    // With a good pair first: a wrong one stores none of them.
    auto ran = run({"settings", "set", "maxConcurrentUploads=3", c.pair});
    EXPECT_EQ(ran.code, kExitUsage) << c.pair << ": " << ran.err;
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
  // The settings are compared whole against those read after the clamped set, so no case stored
  // anything.
  EXPECT_EQ(json::parse(run({"settings", "get", "--json"}).out), stored);

  const std::string folder = (dir / "tải về").string();
  std::filesystem::create_directories(folder);
  // An absolute folder that already exists is stored as given, and stderr stays empty.
  auto absolute = run({"settings", "set", "downloadDir=" + folder, "--json"});
  EXPECT_EQ(absolute.code, kExitOk) << absolute.err;
  EXPECT_EQ(json::parse(absolute.out)["downloadDir"], folder);
  EXPECT_EQ(absolute.err, "");

  // The help for `settings set` must list each key together with its allowed range or choices.
  auto help = run({"settings", "set", "--help"});
  EXPECT_EQ(help.code, kExitOk);
  for (const char* line : {"maxConcurrentDownloads", "1..12", "exportDocument", "docx",
                           "downloadDir", "đường dẫn tuyệt đối", "speedLimitMbps", "0 trở lên"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line << " in " << help.out;
}

// The example the command line's page gives is run as it is written there.
TEST_F(CliProcessTest, TheDocumentedSettingsExampleWorks) {
  // TESSAVON_SOURCE_DIR is the source tree given at build time. The page is read from there, so
  // this test runs the documentation as it is checked in.
  std::ifstream page(std::filesystem::path(TESSAVON_SOURCE_DIR) / "docs" / "command-line.md");
  const std::string text((std::istreambuf_iterator<char>(page)), {});
  // Finds the first backticked example that starts with `tessavon settings set`. Starting at at +
  // 1 skips the opening backtick, and the length stops just before the closing one.
  const auto at = text.find("`tessavon settings set ");
  ASSERT_NE(at, std::string::npos);
  std::istringstream example(text.substr(at + 1, text.find('`', at + 1) - at - 1));
  std::vector<std::string> args;
  // Words are split on whitespace, so an example value containing a space would be broken apart.
  for (std::string word; example >> word;) args.push_back(word);
  args.erase(args.begin());  // the program's name
  // At least `settings`, `set` and one key=value pair must remain after the program name is
  // dropped.
  ASSERT_GT(args.size(), 2u);
  auto ran = run(args);
  EXPECT_EQ(ran.code, kExitOk) << ran.err;
  // No `đã lưu` note on stderr means no value in the example was clamped.
  EXPECT_EQ(ran.err.find("đã lưu"), std::string::npos) << ran.err;
  const json stored = json::parse(run({"settings", "get", "--json"}).out);
  // Every pair from index 2 on is read back. Its value is parsed as JSON, so `3` compares as a
  // number and `true` as a bool; a bare word that is not JSON would throw here.
  for (std::size_t i = 2; i < args.size(); ++i) {
    const auto eq = args[i].find('=');
    const std::string key = args[i].substr(0, eq);
    ASSERT_TRUE(stored.contains(key)) << key;
    EXPECT_EQ(stored[key], json::parse(args[i].substr(eq + 1))) << key;
  }
}

// The daemon reads daemon.conf from the data folder, and its own options override the file. A
// value out of range exits kExitUsage with the file's line number, and no engine is left behind.
TEST_F(CliProcessTest, TheDaemonReadsItsConfFileAndItsCommandLineWins) {
  // Answers the `web: listening on` line from the daemon's stderr up to its newline, or an empty
  // string until that line appears.
  auto web_line = [](const Subprocess& p) {
    const std::string err = p.stderr_text();
    const auto at = err.find("web: listening on ");
    return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
  };
  // The comment line and blank line must be skipped. Port 0 lets the system choose a free port, so
  // only the address part is checked below.
  std::ofstream(data_dir() / "daemon.conf") << "# the owner's choices\n"
                                               "\n"
                                               "listen 127.0.0.1:0\n"
                                               "head-deadline 30\n";
  {
    // The wait ends as soon as the line appears or the daemon has exited, so a daemon that dies
    // fails quickly instead of waiting out the full time.
    Subprocess from_file(spawn({"daemon"}));
    ASSERT_TRUE(eventually([&] { return !web_line(from_file).empty() || !from_file.running(); }));
    EXPECT_NE(web_line(from_file).find("http://127.0.0.1:"), std::string::npos)
        << from_file.stderr_text();
    // `stop` from the command line ends the daemon, which exits 0. The scope block ends this
    // Subprocess before the next daemon starts.
    EXPECT_EQ(run({"stop"}).code, kExitOk);
    EXPECT_EQ(from_file.wait(60s), 0);
  }
  {
    Subprocess overridden(spawn({"daemon", "--listen", "127.0.0.2:0"}));
    ASSERT_TRUE(eventually([&] { return !web_line(overridden).empty() || !overridden.running(); }));
    EXPECT_NE(web_line(overridden).find("http://127.0.0.2:"), std::string::npos)
        << overridden.stderr_text();
    EXPECT_EQ(run({"stop"}).code, kExitOk);
    EXPECT_EQ(overridden.wait(60s), 0);
  }
  std::ofstream(data_dir() / "daemon.conf") << "listen 127.0.0.1:0\n"
                                               "\n"
                                               "head-deadline 999\n";
  Subprocess bad(spawn({"daemon"}));
  EXPECT_EQ(bad.wait(60s), kExitUsage);
  EXPECT_NE(
      bad.stderr_text().find(
          "daemon.conf dòng 3: head-deadline: cần một số nguyên từ 1 đến 300, không phải 999"),
      std::string::npos)
      << bad.stderr_text();
  EXPECT_EQ(run({"status"}).code, kExitNoEngine);

  auto help = run({"daemon", "--help"});
  EXPECT_EQ(help.code, kExitOk) << help.err;
  for (const char* option : {"--listen", "--upload-root", "--allow-host", "--tls-cert",
                             "--head-deadline", "--connections-per-source", "daemon.conf"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option << " in " << help.out;
}

// A daemon.conf that names where the tokens go (planted there, or written
// by hand) stops the start with its line named, before anything is sent; a
// folder in its place says what it is and what to do.
TEST_F(CliProcessTest, TheDaemonRefusesAConfFileThatRedirectsTokensOrIsNoFile) {
  // The second line sets the token endpoint. The daemon must refuse it with that line number, and
  // exit kExitUsage before it sends anything.
  std::ofstream(data_dir() / "daemon.conf") << "listen 127.0.0.1:0\n"
                                               "oauth-token-url http://127.0.0.1:9/token\n";
  Subprocess redirected(spawn({"daemon"}));
  EXPECT_EQ(redirected.wait(60s), kExitUsage);
  EXPECT_NE(redirected.stderr_text().find(
                "daemon.conf dòng 2: oauth-token-url không đặt được trong daemon.conf"),
            std::string::npos)
      << redirected.stderr_text();

  std::filesystem::remove(data_dir() / "daemon.conf");
  // A folder in place of the file is refused with its full path and a message saying what the path
  // must be.
  std::filesystem::create_directory(data_dir() / "daemon.conf");
  Subprocess folder(spawn({"daemon"}));
  EXPECT_EQ(folder.wait(60s), kExitUsage);
  EXPECT_NE(folder.stderr_text().find((data_dir() / "daemon.conf").string() +
                                      " không phải là một tệp: daemon.conf phải là một tệp văn "
                                      "bản."),
            std::string::npos)
      << folder.stderr_text();
  EXPECT_EQ(run({"status"}).code, kExitNoEngine);
}

TEST_F(CliProcessTest, TheSocketListsItsMethodsAndTheWiresVersion) {
  // `list` starts an engine first, because wire_call only connects to one that is already running.
  ASSERT_EQ(run({"list"}).code, kExitOk);
  const ojson methods = wire_call("list_methods");
  ASSERT_TRUE(methods.is_array()) << methods.dump();
  std::map<std::string, ojson> listed;
  // Methods are keyed by name. A map smaller than the array would mean some name was listed twice.
  for (const auto& m : methods) listed[m["name"].get<std::string>()] = m;
  EXPECT_EQ(listed.size(), methods.size()) << "each once";
  // Every catalog command must appear with the same scope and the same arguments in the same
  // order. Each match is erased, so only methods outside the catalog remain afterwards.
  for (const CommandInfo& command : command_catalog()) {
    ASSERT_TRUE(listed.contains(command.name)) << command.name;
    const ojson& m = listed[command.name];
    EXPECT_EQ(m["scope"], command.scope == Scope::Read ? "read" : "control") << command.name;
    ASSERT_EQ(m["arguments"].size(), command.arguments.size()) << command.name;
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
      EXPECT_EQ(m["arguments"][i]["name"], command.arguments[i].key);
      EXPECT_EQ(m["arguments"][i]["optional"], command.arguments[i].optional);
    }
    listed.erase(command.name);
  }
  // The rest are the socket's own methods.
  std::set<std::string> own;
  for (const auto& [name, m] : listed) own.insert(name);
  // Exactly these five methods belong to the socket itself rather than to the catalog.
  EXPECT_EQ(own, (std::set<std::string>{"engine_info", "list_methods", "stop_engine", "subscribe",
                                        "unsubscribe"}));
  EXPECT_EQ(listed["stop_engine"]["scope"], "control");
  EXPECT_EQ(listed["list_methods"]["scope"], "read");
  EXPECT_EQ(listed["subscribe"]["arguments"][0]["name"], "since");

  // The socket and `status --json` must report the same wire version, 1.
  EXPECT_EQ(wire_call("engine_info")["wireVersion"], 1);
  const json status = json::parse(run({"status", "--json"}).out, nullptr, false);
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["engine"]["wireVersion"], 1) << status.dump();
}

TEST_F(CliProcessTest, WatchAndWaitReconnectAcrossAnEngineRestart) {
  // The server holds every chunk past the first mebibyte, so the upload stays running and neither
  // `wait` nor `watch` ends on its own.
  uploads.hold_chunks_after(1024 * 1024);
  const std::string held = upload(large_file("giữ lại.bin"));
  ASSERT_FALSE(held.empty());
  // Each read waits up to 120 seconds for a line, so a stuck engine fails the test instead of
  // hanging it.
  auto first_line = [](Subprocess& p) { return p.read_line(std::chrono::milliseconds(120000)); };
  Subprocess watch(spawn({"watch", "--ndjson"}));
  Subprocess wait(spawn({"wait", held, "--ndjson"}));
  // A watcher that gives up at once, beside them.
  Subprocess brief(spawn({"watch", "--ndjson", "--reconnect-limit", "0"}));
  // All three followers must first print a line naming the held task, which proves each one is
  // connected before the engine stops.
  for (Subprocess* p : {&watch, &wait, &brief}) {
    auto line = first_line(*p);
    ASSERT_TRUE(line) << p->stderr_text();
    EXPECT_NE(line->find(held), std::string::npos) << *line;
  }

  // After `stop`, the follower with a reconnect limit of 0 exits kExitNoEngine and says it was
  // trying to reconnect, while the other two keep waiting for a new engine.
  ASSERT_EQ(run({"stop"}).code, kExitOk);
  EXPECT_EQ(brief.wait(60s), kExitNoEngine) << brief.stderr_text();
  EXPECT_NE(brief.stderr_text().find("đang thử kết nối lại"), std::string::npos);
  EXPECT_TRUE(watch.running());
  EXPECT_TRUE(wait.running());

  // Any verb starts the engine again; both find it and read the queue anew.
  uploads.release();
  // The release comes first so that the resumed upload can finish. `resume` starts a new engine,
  // and `wait` must reconnect to it and end with kExitOk.
  ASSERT_EQ(run({"resume", held}).code, kExitOk);
  EXPECT_EQ(wait.wait(120s), kExitOk) << wait.stderr_text();
  EXPECT_NE(wait.stderr_text().find("đã kết nối lại"), std::string::npos) << wait.stderr_text();
  // A task queued only after the restart can appear only in the new engine's events. The loop
  // reads lines until one names it.
  const std::string after = upload(large_file("sau.bin"));
  bool seen = false;
  while (!seen) {
    auto line = first_line(watch);
    ASSERT_TRUE(line) << watch.stderr_text();
    seen = line->find(after) != std::string::npos;
  }
  EXPECT_NE(watch.stderr_text().find("đã kết nối lại"), std::string::npos);
}

// A stand-in for systemctl on PATH: it logs how it was called, answers
// is-enabled with $UNIT_ENABLED_CODE, and for start runs the daemon as the
// unit would, detached.
TEST_F(CliProcessTest, AVerbStartsTheEnabledUserUnitInsteadOfADaemonOfItsOwn) {
  // A shell script called systemctl is put first on PATH. The command line then finds it in place
  // of the system's own, and its calls are appended to a log.
  const auto bin = dir / "bin";
  const auto calls = dir / "systemctl.log";
  std::filesystem::create_directories(bin);
  // The daemon command is built with each part in single quotes, and with the same engine options
  // the fixture gives its own starts.
  std::string daemon = std::string("'") + TESSAVON_CLI_PATH + "' daemon";
  for (const auto& option : engine_options()) daemon += " '" + option + "'";
  // The script logs its arguments, exits with UNIT_ENABLED_CODE for `is-enabled`, and for `start`
  // runs the daemon under setsid in the background with every stream closed, then exits 0.
  std::ofstream(bin / "systemctl") << "#!/bin/sh\n"
                                      "echo \"$*\" >> '"
                                   << calls.string()
                                   << "'\n"
                                      "case \"$*\" in\n"
                                      "  *is-enabled*) exit \"$UNIT_ENABLED_CODE\" ;;\n"
                                      "  *start*) setsid "
                                   << daemon
                                   << " </dev/null >/dev/null 2>&1 & exit 0 ;;\n"
                                      "esac\n"
                                      "exit 1\n";
  // owner_all adds the execute bit, without which the shell could not run the script.
  std::filesystem::permissions(bin / "systemctl", std::filesystem::perms::owner_all);
  // The user's own data folder is the test's, as the unit's would be.
  std::filesystem::create_directories(dir / "xdg");
  // With XDG_DATA_HOME pointing here, the command line's default data folder resolves through this
  // symlink to the test's data folder, the same one the script's daemon serves.
  std::filesystem::create_directory_symlink(data_dir(), dir / "xdg" / "com.tessavon.desktop");
  // Stdout is read to the end before waiting on the process, so a full pipe cannot block the
  // child.
  auto run_with_unit = [&](const char* enabled_code, const std::vector<std::string>& args) {
    SpawnOptions o = spawn(args);
    o.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
    o.env["XDG_DATA_HOME"] = (dir / "xdg").string();
    o.env["UNIT_ENABLED_CODE"] = enabled_code;
    Subprocess p(o);
    Ran ran;
    ran.out = p.read_to_end(120s);
    ran.code = p.wait(120s);
    ran.err = p.stderr_text();
    return ran;
  };
  auto log = [&] {
    std::ifstream in(calls);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };

  // Code 1 means the unit is not enabled. The command line starts its own background daemon, and
  // the log holds only the one is-enabled query.
  auto own = run_with_unit("1", {"list"});
  EXPECT_EQ(own.code, kExitOk) << own.err;
  EXPECT_NE(own.err.find("đã khởi động dịch vụ chạy nền"), std::string::npos) << own.err;
  EXPECT_EQ(log(), "--user is-enabled --quiet tessavon.service\n");
  ASSERT_EQ(run({"stop"}).code, kExitOk);

  // Code 0 means the unit is enabled, so the command line calls `start` instead of running a
  // daemon itself. The log keeps growing across runs, which makes three lines after this call.
  auto unit = run_with_unit("0", {"list"});
  EXPECT_EQ(unit.code, kExitOk) << unit.err;
  EXPECT_NE(unit.err.find("đã khởi động dịch vụ systemd tessavon.service (systemctl --user start)"),
            std::string::npos)
      << unit.err;
  EXPECT_EQ(unit.err.find("dịch vụ chạy nền"), std::string::npos) << unit.err;
  EXPECT_EQ(log(),
            "--user is-enabled --quiet tessavon.service\n"
            "--user is-enabled --quiet tessavon.service\n"
            "--user start tessavon.service\n");
  // The engine the unit started serves; the next verb only connects to it.
  auto again = run_with_unit("0", {"status", "--json"});
  // The engine is already up, so this verb calls systemctl not at all, and the log stays at three
  // lines. `host` is `daemon` because the script started the daemon.
  EXPECT_EQ(again.code, kExitOk) << again.err;
  EXPECT_EQ(json::parse(again.out)["engine"]["host"], "daemon");
  EXPECT_EQ(std::ranges::count(log(), '\n'), 3) << log();
}

// Two uploads run at once, and only one engine starts. That engine's queue holds both tasks.
TEST_F(CliProcessTest, TwoCommandLinesAtOnceStartOneEngineAndShareItsQueue) {
  const auto a = large_file("một.bin");
  const auto b = large_file("hai.bin");
  // Chunks are held, so neither upload finishes and both stay in the queue for the check.
  uploads.hold_chunks_after(1024 * 1024);
  Subprocess first(spawn({"upload", a.string(), "--json"}));
  Subprocess second(spawn({"upload", b.string(), "--json"}));
  EXPECT_EQ(first.wait(120s), kExitOk) << first.stderr_text();
  EXPECT_EQ(second.wait(120s), kExitOk) << second.stderr_text();
  // Either process may be the one that started the engine, so the message is looked for in both
  // stderr texts together.
  const std::string said = first.stderr_text() + second.stderr_text();
  EXPECT_NE(said.find("đã khởi động dịch vụ chạy nền"), std::string::npos) << said;

  auto tasks = list();
  ASSERT_EQ(tasks.size(), 2u) << tasks.dump();
  std::set<std::string> names;
  for (const auto& t : tasks) names.insert(t["fileName"]);
  EXPECT_EQ(names, (std::set<std::string>{"một.bin", "hai.bin"}));
  auto status = json::parse(run({"status", "--json"}).out, nullptr, false);
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["auth"]["userEmail"], kAccount);
  // Held chunks are let go at the end, so the running uploads are not left waiting.
  uploads.release();
}

TEST_F(CliProcessTest, WaitEndsWithTheTasksOutcome) {
  // Completed.
  const std::string done = upload(large_file("xong.bin"));
  // A completed upload makes `wait` exit kExitOk within its 120-second limit.
  auto waited = run({"wait", done, "--timeout", "120"});
  EXPECT_EQ(waited.code, kExitOk) << waited.err << waited.out;

  // Timed out while the server holds the upload, then cancelled from a
  // second command line while a third waits.
  uploads.hold_chunks_after(1024 * 1024);
  const std::string held = upload(large_file("giữ.bin"));
  // The wait for the server to hold the upload ensures that the timed-out `wait` below meets a
  // task that is still running.
  ASSERT_TRUE(eventually([&] { return uploads.stalled(); }));
  auto timed_out = run({"wait", held, "--timeout", "0.3"});
  // A limit of 0.3 seconds runs out while the chunk is held, giving kExitTimedOut.
  EXPECT_EQ(timed_out.code, kExitTimedOut) << timed_out.err;
  // Whether it reads the task before or after the cancel, it ends the same.
  Subprocess waiting(spawn({"wait", held}));
  // Cancelling from another command line ends the waiting one with kExitTaskFailed and the
  // cancelled status on its stderr.
  EXPECT_EQ(run({"cancel", held}).code, kExitOk);
  EXPECT_EQ(waiting.wait(60s), kExitTaskFailed) << waiting.stderr_text();
  EXPECT_NE(waiting.stderr_text().find("Đã hủy"), std::string::npos) << waiting.stderr_text();
  uploads.release();

  // Failed: Drive refuses the upload's session.
  server.script(
      "POST", "/upload/drive/v3/files",
      testing::Fault::respond(
          400,
          R"({"error":{"code":400,"message":"Bad Request","errors":[{"reason":"badRequest"}]}})",
          {{"Content-Type", "application/json"}}));
  // With the scripted 400 in place for the upload route, this upload's session is refused, and the
  // task ends failed.
  const std::string refused = upload(large_file("hỏng.bin"));
  auto failed = run({"wait", refused, "--timeout", "120"});
  EXPECT_EQ(failed.code, kExitTaskFailed) << failed.err;
  EXPECT_EQ(status_of(refused), "failed");

  // An id that names no task makes `wait` exit kExitNotFound.
  auto unknown = run({"wait", "no-such-task"});
  EXPECT_EQ(unknown.code, kExitNotFound) << unknown.err;
}

TEST_F(CliProcessTest, JsonOutputIsTheWiresAnswerFromTheSameEngine) {
  // The task is waited to completion first, so the listing cannot change between the command-line
  // calls and the direct wire calls.
  const std::string id = upload(large_file("so sánh.bin"));
  ASSERT_EQ(run({"wait", id, "--timeout", "120"}).code, kExitOk);
  auto listed = run({"list", "--json"});
  auto shown = run({"show", id, "--json"});
  auto settings = run({"settings", "get", "--json"});
  ASSERT_EQ(listed.code, kExitOk) << listed.err;
  ASSERT_EQ(shown.code, kExitOk) << shown.err;
  ASSERT_EQ(settings.code, kExitOk) << settings.err;

  // The engine that answered the command lines, asked directly; the queue
  // fits in one page, so the whole answer is the same document, key order
  // included.
  const ojson page = wire_call("list_transfers");
  // One task fits on one page, so the command line's `--json` output must equal the engine's page
  // exactly, key order included, because both are compared as ordered_json.
  ASSERT_TRUE(page.is_object()) << page.dump();
  ASSERT_EQ(page["tasks"].size(), 1u) << page.dump();
  EXPECT_EQ(ojson::parse(listed.out), page);
  EXPECT_EQ(ojson::parse(shown.out), page["tasks"][0]);
  EXPECT_EQ(ojson::parse(settings.out), wire_call("get_settings"));
  // The raw text must also start with the tasks array and, within it, the id key, so nothing was
  // re-sorted on the way.
  EXPECT_TRUE(listed.out.starts_with(R"({"tasks":[{"id":)")) << listed.out;
}

// The task verbs send each id to its command and take its answer: an id
// that names no task is the engine's own not-found error (exit 3), and the
// queue is not read first to find out.
TEST_F(CliProcessTest, ATaskVerbForAnUnknownIdExitsNotFoundWithTheEnginesAnswer) {
  // Two paused tasks are stored before any engine runs: t00001 and t00002.
  store_paused_uploads(2);
  // Each task verb sends the unknown id to the engine and repeats the engine's own invalid-input
  // message, exiting kExitNotFound.
  for (const char* verb : {"pause", "resume", "cancel", "retry", "remove"}) {
    auto unknown = run({verb, "no-such-task"});
    EXPECT_EQ(unknown.code, kExitNotFound) << verb << ": " << unknown.err;
    EXPECT_NE(unknown.err.find("Dữ liệu đầu vào không hợp lệ: Không tìm thấy tác vụ no-such-task."),
              std::string::npos)
        << verb << ": " << unknown.err;
  }
  // Known ids go on as before; they are taken in order up to an unknown one.
  auto paused = run({"cancel", "t00001", "no-such-task", "t00002"});
  // Ids are taken in order: t00001 is cancelled, the unknown id stops the command with
  // kExitNotFound, and t00002 is never reached, so it stays paused.
  EXPECT_EQ(paused.code, kExitNotFound) << paused.err;
  EXPECT_EQ(status_of("t00001"), "cancelled");
  EXPECT_EQ(status_of("t00002"), "paused");
  auto removed = run({"remove", "t00002"});
  // Removing one of two tasks leaves one in the queue.
  EXPECT_EQ(removed.code, kExitOk) << removed.err;
  EXPECT_EQ(list().size(), 1u);
}

// `--all` with nothing to set going is not a success: a script can tell
// "nothing was paused" from "resumed".
TEST_F(CliProcessTest, ResumeOrRetryOfAllWithNothingToDoExitsNotFound) {
  // Both stored tasks are paused and none has failed, so `retry --all` finds nothing to do, exits
  // kExitNotFound and leaves the tasks as they were.
  store_paused_uploads(2);
  auto retried = run({"retry", "--all"});
  EXPECT_EQ(retried.code, kExitNotFound) << retried.out << retried.err;
  EXPECT_NE(retried.err.find("Không có tác vụ lỗi nào để thử lại."), std::string::npos)
      << retried.err;
  EXPECT_EQ(status_of("t00001"), "paused");
  // `resume --all` takes both paused tasks and reports the count 2.
  auto resumed = run({"resume", "--all"});
  EXPECT_EQ(resumed.code, kExitOk) << resumed.err;
  EXPECT_NE(resumed.out.find("Đã tiếp tục 2 tác vụ."), std::string::npos) << resumed.out;
  EXPECT_NE(status_of("t00001"), "paused");
}

TEST_F(CliProcessTest, ListFollowsThePagesToTheLastTask) {
  // More tasks than one page of the engine's listing holds.
  constexpr int kTasks = 2500;
  // 2500 tasks are more than one page of the engine's listing, which the check below confirms
  // rather than assumes.
  store_paused_uploads(kTasks);
  auto listed = run({"list", "--json"});
  ASSERT_EQ(listed.code, kExitOk) << listed.err;

  // The pages as the engine hands them out, one after another.
  ojson paged = ojson::array();
  // The pages are fetched by hand, each request carrying the previous answer's nextCursor, until
  // the cursor comes back null.
  json params = json::object();
  int pages = 0;
  for (;;) {
    const ojson page = wire_call("list_transfers", params);
    ASSERT_TRUE(page.is_object());
    ++pages;
    for (const auto& t : page["tasks"]) paged.push_back(t);
    if (page["nextCursor"].is_null()) break;
    params["cursor"] = page["nextCursor"];
  }
  ASSERT_GT(pages, 1) << "the queue must take more than one page";

  const ojson whole = ojson::parse(listed.out);
  // The command line joins every page into one document: all 2500 tasks in the engine's own order,
  // the total, and a null cursor.
  ASSERT_EQ(whole["tasks"].size(), static_cast<std::size_t>(kTasks));
  EXPECT_EQ(whole["tasks"], paged);
  EXPECT_EQ(whole["total"], kTasks);
  EXPECT_TRUE(whole["nextCursor"].is_null());
  // Newest first: createdAt 2500 leads, and createdAt 1 comes last.
  EXPECT_EQ(whole["tasks"][0]["id"], "t02500");
  EXPECT_EQ(whole["tasks"][kTasks - 1]["id"], "t00001");

  // Every other form of the listing reaches the last page too.
  auto lines = [](const std::string& text) {
    // Counts newline characters, one per printed line.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  auto ndjson = run({"list", "--status", "paused", "--ndjson"});
  EXPECT_EQ(ndjson.code, kExitOk) << ndjson.err;
  // `--ndjson` prints one line per task. The table prints one extra header line: 2500 + 1 = 2501.
  EXPECT_EQ(lines(ndjson.out), kTasks);
  auto table = run({"list"});
  EXPECT_EQ(table.code, kExitOk) << table.err;
  EXPECT_EQ(lines(table.out), kTasks + 1);
  EXPECT_NE(table.out.find("t00001"), std::string::npos);
  auto none = run({"list", "--status", "completed", "--json"});
  // A filter that matches nothing still answers the full document shape, with an empty array, a
  // null cursor and a total of 0.
  EXPECT_EQ(ojson::parse(none.out), ojson::parse(R"({"tasks":[],"nextCursor":null,"total":0})"));
  EXPECT_EQ(run({"list", "--status", "completed"}).out, "Không có tác vụ nào.\n");
  // The oldest task, on the last page, is found by id.
  auto oldest = run({"show", "t00001", "--json"});
  // `show` finds t00001 even though it sits on the last page.
  EXPECT_EQ(oldest.code, kExitOk) << oldest.err;
  EXPECT_EQ(ojson::parse(oldest.out)["id"], "t00001");
}

TEST_F(CliProcessTest, AnUploadLeavesOutANameThatIsNotUtf8AndSaysSo) {
  // The byte 0xff never appears in valid UTF-8, so this file's name is not valid UTF-8.
  const auto bad = dir / "h\xffng.bin";
  std::ofstream(bad) << "x";
  auto ran = run({"upload", bad.string()});
  // Skipping the file is not an error: the exit is ok, stdout says no task was added, and stderr
  // names the reason.
  EXPECT_EQ(ran.code, kExitOk) << ran.err;
  EXPECT_EQ(ran.out, "Không có tác vụ mới nào được thêm.\n");
  EXPECT_NE(ran.err.find("tên không phải UTF-8 hợp lệ"), std::string::npos) << ran.err;
  EXPECT_TRUE(list().empty());
}

TEST_F(CliProcessTest, OnATerminalWaitDrawsLiveLinesAndPipedItPrintsPlainOnes) {
  uploads.hold_chunks_after(1024 * 1024);
  const std::string id = upload(large_file("trực tiếp.bin"));
  ASSERT_TRUE(eventually([&] { return uploads.stalled(); }));

  // With `.terminal` set, the child writes to a terminal and draws its live view. The second child
  // writes to a pipe and prints plain lines.
  Subprocess terminal(spawn({"wait", id}, {.terminal = true}));
  Subprocess piped(spawn({"wait", id}));
  std::string drawn;
  // Each poll reads a line for up to 50 ms and adds it to the text seen so far, until the file
  // name appears.
  ASSERT_TRUE(eventually([&] {
    if (auto line = terminal.read_line(50ms)) drawn += *line + "\n";
    return drawn.find("trực tiếp.bin") != std::string::npos;
  })) << "drawn: "
      << drawn << "\nstderr: " << terminal.stderr_text();
  std::string plain;
  ASSERT_TRUE(eventually([&] {
    if (auto line = piped.read_line(50ms)) plain += *line + "\n";
    return plain.find(id) != std::string::npos;
  })) << plain;
  uploads.release();
  EXPECT_EQ(terminal.wait(120s), kExitOk) << terminal.stderr_text();
  EXPECT_EQ(piped.wait(120s), kExitOk) << piped.stderr_text();
  // Whatever each child printed after the loops ended is added before the checks.
  drawn += terminal.read_to_end(10s);
  plain += piped.read_to_end(10s);

  // One line per task, redrawn in place with a bar, ending complete.
  EXPECT_NE(drawn.find("\x1b[2K"), std::string::npos) << drawn;
  // `\x1b[2K` erases a line and `\x1b[1A` moves the cursor up one line. These standard terminal
  // codes are how the line is redrawn in place.
  EXPECT_NE(drawn.find("\x1b[1A"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("░"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("100%  Hoàn tất"), std::string::npos) << drawn;
  // No terminal codes in a pipe; a line when the task changed state.
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  // Piped output carries no escape byte. It prints a plain line when the state changes, ending
  // with the id, the completed status and 100%.
  EXPECT_NE(plain.find("Đang truyền"), std::string::npos) << plain;
  EXPECT_NE(plain.find(id + "  Hoàn tất  100%"), std::string::npos) << plain;

  // Once the task is complete, `wait --ndjson` prints one JSON record with status `completed`.
  auto ndjson = run({"wait", id, "--ndjson"});
  EXPECT_EQ(ndjson.code, kExitOk);
  auto record = json::parse(ndjson.out, nullptr, false);
  ASSERT_TRUE(record.is_object()) << ndjson.out;
  EXPECT_EQ(record["status"], "completed");
}

TEST_F(CliProcessTest, TheEngineStartedWithoutADisplayMapsNoGtk) {
  const std::string id = upload(large_file("không gtk.bin"));
  ASSERT_FALSE(id.empty());
  // The first upload started the engine with no display. `status` names its pid, and the engine's
  // /proc maps list every file mapped into that process.
  auto status = json::parse(run({"status", "--json"}).out, nullptr, false);
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["engine"]["host"], "daemon");
  const int pid = status["engine"]["pid"];
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  ASSERT_TRUE(maps) << pid;
  const std::string mapped((std::istreambuf_iterator<char>(maps)), {});
  // libcurl in the maps shows that the text read is the engine's own and not empty, so the missing
  // toolkit libraries below mean something.
  EXPECT_NE(mapped.find("libcurl"), std::string::npos) << "read the engine's own maps";
  for (const char* library : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
}

}  // namespace
}  // namespace tessavon::cli

namespace tessavon::cli {
namespace {

// Splits the output into lines and parses each one without exceptions, so a line that is not JSON
// becomes a discarded value. Empty output answers an empty vector.
std::vector<json> ndjson_lines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(json::parse(line, nullptr, false));
  return lines;
}

// A sync pair is added and can be listed, run, paused, resumed and removed. The second run reads
// Drive's changes and skips the file it already uploaded, and Drive ends up holding one copy.
TEST_F(CliProcessTest, SyncPairsAreAddedListedRunPausedAndRemoved) {
  const std::string target =
      server.with_drive([](testing::DriveState& d) { return d.add_folder("Đích"); });
  const auto folder = dir / "ảnh";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a.txt") << "alpha";

  // Without `--keep-in-sync`, the pair runs only when called, and a pair already added is refused
  // with kExitError.
  auto added = run({"sync", "add", folder.string(), "--to", target, "--json"});
  ASSERT_EQ(added.code, kExitOk) << added.err;
  const std::string pair = json::parse(added.out)["pairId"];
  EXPECT_EQ(json::parse(added.out)["keepInSync"], false);
  auto twice = run({"sync", "add", folder.string(), "--to", target});
  EXPECT_EQ(twice.code, kExitError);
  EXPECT_NE(twice.err.find("Cặp đồng bộ này đã có"), std::string::npos) << twice.err;

  auto listed = run({"sync", "list"});
  ASSERT_EQ(listed.code, kExitOk) << listed.err;
  EXPECT_NE(listed.out.find(pair), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("chạy khi gọi"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("chưa chạy"), std::string::npos) << listed.out;
  // Where the Drive folder is, read from Drive when the pair was added.
  EXPECT_NE(listed.out.find("Drive của tôi/Đích (" + target + ")"), std::string::npos)
      << listed.out;
  // The Drive path is read from Drive when the pair is added, and stored with the pair.
  EXPECT_EQ(json::parse(added.out)["driveFolderPath"], "Drive của tôi/Đích");

  // The first run queues the single local file and does not use the change feed.
  auto first = run({"sync", "run", pair, "--json"});
  ASSERT_EQ(first.code, kExitOk) << first.err;
  EXPECT_EQ(json::parse(first.out)["queued"], json{"a.txt"});
  EXPECT_EQ(json::parse(first.out)["fromChangeFeed"], false);
  const auto tasks = list();
  ASSERT_EQ(tasks.size(), 1u);
  // The upload must finish before the second run, or that run would not see the file on Drive.
  ASSERT_EQ(run({"wait", tasks[0]["id"], "--timeout", "120"}).code, kExitOk);

  auto second = run({"sync", "run", pair});
  // The second run queues 0 files and skips 1 unchanged file, reading the changes from Drive.
  // lastRun records that skip count.
  ASSERT_EQ(second.code, kExitOk) << second.err;
  EXPECT_NE(second.out.find("0 tệp; 1 tệp không đổi được bỏ qua (đọc thay đổi từ Drive)"),
            std::string::npos)
      << second.out;
  auto lines = ndjson_lines(run({"sync", "list", "--ndjson"}).out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["pairId"], pair);
  EXPECT_EQ(lines[0]["lastRun"]["skippedCount"], 1);

  auto paused = run({"sync", "pause", pair});
  // A paused pair refuses `run` with kExitError until `--resume` lets it go.
  ASSERT_EQ(paused.code, kExitOk) << paused.err;
  EXPECT_NE(paused.out.find("Đã tạm dừng cặp đồng bộ " + pair), std::string::npos);
  EXPECT_NE(paused.out.find("tạm dừng"), std::string::npos);
  auto refused = run({"sync", "run", pair});
  EXPECT_EQ(refused.code, kExitError);
  EXPECT_NE(refused.err.find("đang tạm dừng"), std::string::npos) << refused.err;
  ASSERT_EQ(run({"sync", "pause", pair, "--resume"}).code, kExitOk);
  EXPECT_EQ(run({"sync", "run", pair}).code, kExitOk);

  auto removed = run({"sync", "remove", pair});
  ASSERT_EQ(removed.code, kExitOk) << removed.err;
  // After removal, both `run` and `remove` on the pair exit kExitNotFound.
  EXPECT_EQ(run({"sync", "run", pair}).code, kExitNotFound);
  EXPECT_EQ(run({"sync", "remove", pair}).code, kExitNotFound);
  EXPECT_EQ(run({"sync", "list"}).out.find(pair), std::string::npos);
  // Removing the pair leaves the uploaded file on Drive, and the repeat runs made no second copy
  // of it.
  server.with_drive(
      [&](testing::DriveState& d) { EXPECT_EQ(d.count_named(target, "a.txt", false), 1u); });

  // The one-shot form is still there, beside the pairs.
  auto once = run({"sync", folder.string(), "--to", target});
  // The one-shot form, with no pair, still works and skips the unchanged file.
  ASSERT_EQ(once.code, kExitOk) << once.err;
  EXPECT_NE(once.out.find("Đã xếp hàng 0 tệp; 1 tệp không đổi"), std::string::npos) << once.out;
}

TEST_F(CliProcessTest, SyncVerbsCheckTheirArgumentsBeforeAnyEngine) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // Each case must fail on its arguments alone: usage for a malformed form, and not-found for a
  // local folder that does not exist.
  const std::vector<Case> cases = {
      {{"sync"}, kExitUsage},
      {{"sync", (dir / "x").string()}, kExitUsage},
      {{"sync", "add", (dir / "x").string()}, kExitUsage},
      {{"sync", "run"}, kExitUsage},
      {{"sync", "pause", "p1", "p2"}, kExitUsage},
      {{"sync", "run", "p", "--ndjson"}, kExitUsage},
      {{"sync", "add", (dir / "none").string(), "--to", "root"}, kExitNotFound},
  };
  // None of these may start an engine, which the `status --no-start` check after the loop
  // confirms.
  for (const auto& c : cases) {
    auto ran = run(c.args);
    EXPECT_EQ(ran.code, c.code) << fmt::format("{}", fmt::join(c.args, " ")) << "\n" << ran.err;
  }
  // None of them started an engine.
  EXPECT_EQ(run({"status", "--no-start"}).code, kExitNoEngine);
}

TEST_F(CliProcessTest, ChangesPrintsEachChangeAndTheTokenForNextTime) {
  // A first call with no `--since` answers no changes and a token to start from.
  auto start = run({"changes", "--json"});
  ASSERT_EQ(start.code, kExitOk) << start.err;
  const auto begun = json::parse(start.out);
  EXPECT_EQ(begun["changes"], json::array());
  const std::string token = begun["nextToken"];
  ASSERT_FALSE(token.empty());

  const std::string id = server.with_drive(
      [](testing::DriveState& d) { return d.add_file("báo cáo.txt", "root", "nội dung"); });

  // With `--ndjson`, each change is one line and the last line carries the next token.
  auto lines = ndjson_lines(run({"changes", "--since", token, "--ndjson"}).out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["fileId"], id);
  EXPECT_EQ(lines[0]["file"]["name"], "báo cáo.txt");
  const std::string next = lines[1]["nextToken"];
  EXPECT_NE(next, token);

  auto human = run({"changes", "--since", token});
  ASSERT_EQ(human.code, kExitOk) << human.err;
  EXPECT_NE(human.out.find("báo cáo.txt"), std::string::npos) << human.out;
  // The human form ends with the next token alone on the last line.
  EXPECT_TRUE(human.out.ends_with("\n" + next + "\n")) << human.out;
  auto none = run({"changes", "--since", next});
  EXPECT_NE(none.out.find("Không có thay đổi nào"), std::string::npos) << none.out;

  server.with_drive([](testing::DriveState& d) { d.expire_change_tokens(410); });
  // The person typed --since: the refusal names it, as a value not taken.
  auto expired = run({"changes", "--since", next});
  // After the server expires its tokens, the token the person typed is refused as a usage error
  // that names `--since`, never the internal parameter name.
  EXPECT_EQ(expired.code, kExitUsage);
  EXPECT_NE(expired.err.find("--since " + next + ": Google Drive không nhận mã này"),
            std::string::npos)
      << expired.err;
  EXPECT_EQ(expired.err.find("sinceToken"), std::string::npos) << expired.err;
}

}  // namespace
}  // namespace tessavon::cli

namespace tessavon::cli {
namespace {

// The engine the command line started watches a pair kept in sync: its
// first look, then a file written afterwards goes up once it is still.
TEST_F(CliProcessTest, APairKeptInSyncIsWatchedByTheEngine) {
  // A pair kept in sync is watched by the engine the command line started. Its first look sets
  // lastRun, and a file written afterwards is queued without any `sync run`.
  const std::string target =
      server.with_drive([](testing::DriveState& d) { return d.add_folder("Theo dõi"); });
  const auto folder = dir / "watched";
  std::filesystem::create_directories(folder);
  auto added = run({"sync", "add", folder.string(), "--to", target, "--keep-in-sync", "--json"});
  ASSERT_EQ(added.code, kExitOk) << added.err;
  const std::string pair = json::parse(added.out)["pairId"];

  // Answers the single pair's lastRun, or null when the listing is not exactly one pair or the
  // pair has not run yet.
  auto last_run = [&] {
    auto pairs = json::parse(run({"sync", "list", "--json"}).out, nullptr, false);
    return pairs.is_array() && pairs.size() == 1 ? pairs[0].value("lastRun", json()) : json();
  };
  // The first look must finish before the file is written, so the new file can only be queued by
  // the watch.
  ASSERT_TRUE(eventually([&] { return !last_run().is_null(); }));

  std::ofstream(folder / "mới.txt") << "written while watched";
  ASSERT_TRUE(eventually([&] {
    for (const auto& t : list())
      if (t["fileName"] == "mới.txt") return true;
    return false;
  }));
  // The latest run queued only the new file. The human listing shows the pair as kept in sync.
  EXPECT_EQ(last_run()["queued"], json{"mới.txt"});
  EXPECT_NE(run({"sync", "list"}).out.find("luôn đồng bộ"), std::string::npos);
}

}  // namespace
}  // namespace tessavon::cli

namespace tessavon::cli {
namespace {

// How a daemon ends before the next one starts.
enum class Stop { Kill, Terminate };

// A daemon run by the test itself, so that it can be killed or stopped and
// started again with its own options.
class RestartTest : public CliProcessTest {
 protected:
  // Starts `tessavon daemon` with the given options, then polls `status --json` until it reports
  // running with a real pid. Later verbs connect to this daemon instead of starting one, and a
  // failed wait is recorded but the process is still returned.
  std::unique_ptr<Subprocess> start_daemon(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"daemon"};
    args.insert(args.end(), options.begin(), options.end());
    auto daemon = std::make_unique<Subprocess>(spawn(args));
    EXPECT_TRUE(eventually([&] {
      auto status = json::parse(run({"status", "--json"}).out, nullptr, false);
      return status.is_object() && status.value("running", false) &&
             status["engine"].value("pid", 0) > 1;
    })) << daemon->stderr_text();
    return daemon;
  }

  // Answers the task's full record from one listing, or null when no task has that id.
  json record_of(const std::string& id) {
    for (auto& t : list())
      if (t["id"] == id) return t;
    return nullptr;
  }

  // One upload held by the server mid-way while the daemon ends, and one a
  // person paused before that; answers their ids.
  std::pair<std::string, std::string> interrupt(Stop stop) {
    // The order matters. Chunks are held before both uploads, so both stall mid-way; one is paused
    // by a person; the stall count is saved; only then does the daemon end.
    auto daemon = start_daemon({});
    uploads.hold_chunks_after(1024 * 1024);
    const std::string held = upload(large_file("dở dang.bin"));
    const std::string paused = upload(large_file("tạm dừng.bin"));
    EXPECT_TRUE(eventually([&] { return uploads.stalled_count() >= 2; }));
    EXPECT_EQ(run({"pause", paused}).code, kExitOk);
    EXPECT_TRUE(eventually([&] { return status_of(paused) == "paused"; }));
    EXPECT_EQ(status_of(held), "running");
    stalled_before_restart = uploads.stalled_count();
    daemon->signal(stop == Stop::Kill ? SIGKILL : SIGTERM);
    const auto code = daemon->wait(60s);
    // A daemon killed with SIGKILL is expected to report 128 + SIGKILL, that is 137. SIGTERM gives
    // a clean stop, exit 0.
    EXPECT_EQ(code, stop == Stop::Kill ? 128 + SIGKILL : 0) << daemon->stderr_text();
    return {held, paused};
  }

  // The interrupted upload runs again with its account: its next chunk
  // reaches the server (which holds it too) with the account's token. The
  // paused one stays paused.
  void expect_resumed(const std::string& held, const std::string& paused) {
    // The new daemon must run the held upload again, and send a new chunk that the server also
    // holds, raising the stall count past the saved value.
    ASSERT_TRUE(eventually([&] { return status_of(held) == "running"; })) << record_of(held).dump();
    ASSERT_TRUE(eventually([&] { return uploads.stalled_count() > stalled_before_restart; }))
        << record_of(held).dump();
    const json record = record_of(held);
    EXPECT_EQ(record["status"], "running");
    EXPECT_TRUE(record["waitReason"].is_null()) << record.dump();
    EXPECT_FALSE(record.contains("pausedBy")) << record.dump();
    const json kept = record_of(paused);
    EXPECT_EQ(kept["status"], "paused");
    EXPECT_EQ(kept["pausedBy"], "user");
    uploads.release();
  }

  // The stall count when the daemon ended. expect_resumed compares against it to see a chunk sent
  // by the new daemon.
  std::size_t stalled_before_restart = 0;
};

TEST_F(RestartTest, AStartAfterAKillResumesTheInterruptedUploadAndKeepsThePausedOne) {
  // After a kill, a plain start resumes the interrupted upload on its own, and its log names that
  // resumption.
  const auto [held, paused] = interrupt(Stop::Kill);
  auto daemon = start_daemon({});
  expect_resumed(held, paused);
  EXPECT_EQ(run({"stop"}).code, kExitOk);
  (void)daemon->read_to_end(30s);
  // read_to_end waits for the daemon's output to close after `stop`, so the stderr text read here
  // is complete.
  const std::string logged = daemon->stderr_text();
  EXPECT_NE(logged.find("resumed 1 transfers the last stop interrupted"), std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("interrupted tasks"), std::string::npos) << logged;
}

// A clean stop pauses the running jobs itself, while the account's tokens
// are still there: the next start must not take that for a signed-out
// account.
TEST_F(RestartTest, AStartAfterACleanStopResumesTheInterruptedUploadAndKeepsThePausedOne) {
  // A SIGTERM stop pauses running jobs itself, yet the next start must still resume the held
  // upload as interrupted, not as signed out.
  const auto [held, paused] = interrupt(Stop::Terminate);
  auto daemon = start_daemon({});
  expect_resumed(held, paused);
  EXPECT_EQ(run({"stop"}).code, kExitOk);
}

TEST_F(RestartTest, PausedStartHoldsTheInterruptedUploadUntilAskedToResumeIt) {
  const auto [held, paused] = interrupt(Stop::Kill);
  // With `--paused`, the interrupted upload is paused and marked as held by the restart, while the
  // one a person paused stays marked as paused by the user.
  auto daemon = start_daemon({"--paused"});
  const json record = record_of(held);
  EXPECT_EQ(record["status"], "paused") << record.dump();
  EXPECT_EQ(record["pausedBy"], "restart");
  EXPECT_EQ(record_of(paused)["pausedBy"], "user");
  // Nothing runs or waits; both are counted as paused, and told apart: the
  // one the start held and the one a person paused.
  auto status = run({"status"});
  // `status` counts both as paused and splits them, one by the person and one held by the start.
  // The regex ` +` allows for the column padding.
  EXPECT_EQ(status.code, kExitOk) << status.err;
  EXPECT_TRUE(std::regex_search(
      status.out, std::regex("Tạm dừng: +2 \\(1 do bạn; 1 do lần khởi động --paused giữ lại: "
                             "tessavon resume --interrupted\\)\n")))
      << status.out;
  auto stats = json::parse(run({"status", "--json"}).out, nullptr, false);
  ASSERT_TRUE(stats.is_object());
  EXPECT_EQ(stats["stats"]["pausedCount"], 2);
  EXPECT_EQ(stats["stats"]["queuedCount"], 0);
  EXPECT_EQ(stats["heldByRestart"], 1);
  const auto listed = run({"list"});
  EXPECT_TRUE(std::regex_search(listed.out, std::regex(held + " .*Giữ lại khi khởi động")))
      << listed.out;
  EXPECT_TRUE(std::regex_search(listed.out, std::regex(paused + " .*Tạm dừng"))) << listed.out;

  // `resume --interrupted` lets go only of what the start held.
  auto resumed = run({"resume", "--interrupted"});
  // `resume --interrupted` frees only the task the start held. A second try, over the wire or from
  // the command line, finds nothing: resumed 0 and kExitNotFound.
  EXPECT_EQ(resumed.code, kExitOk) << resumed.err;
  EXPECT_EQ(resumed.out, "Đã tiếp tục 1 tác vụ.\n");
  expect_resumed(held, paused);
  EXPECT_EQ(wire_call("resume_interrupted").dump(), R"({"resumed":0})");
  auto again = run({"resume", "--interrupted"});
  EXPECT_EQ(again.code, kExitNotFound) << again.out;
  EXPECT_NE(again.err.find("Không có tác vụ nào do lần khởi động giữ lại."), std::string::npos)
      << again.err;
  EXPECT_EQ(run({"stop"}).code, kExitOk);
  // The start said what it held, for whoever reads the service's log.
  (void)daemon->read_to_end(30s);
  // The daemon's log says how many tasks its `--paused` start held.
  const std::string logged = daemon->stderr_text();
  EXPECT_NE(logged.find("held 1 interrupted tasks (--paused)"), std::string::npos) << logged;
}

// The held upload keeps the bytes the server had taken when the last daemon
// stopped: a --paused start shows them, not the start of its chunk.
TEST_F(RestartTest, PausedStartShowsTheBytesTheServerHad) {
  // After a clean stop, the held task keeps the byte count the server had taken, at least the one
  // mebibyte before the hold.
  const auto [held, paused] = interrupt(Stop::Terminate);
  auto daemon = start_daemon({"--paused"});
  const json record = record_of(held);
  EXPECT_EQ(record["pausedBy"], "restart") << record.dump();
  EXPECT_GE(record["transferredBytes"].get<std::uint64_t>(), 1024u * 1024u) << record.dump();
  EXPECT_EQ(run({"stop"}).code, kExitOk);
}

}  // namespace
}  // namespace tessavon::cli

namespace tessavon::cli {
namespace {

// The verb a command line names: a group's sub-verb when it has that one.
const Verb* verb_of(const std::vector<std::string>& args) {
  // For `sync run p`, the group row `sync`/`run` is found. For `upload x`, find_verb("upload",
  // "x") finds nothing and the plain `upload` row is used. The vector must not be empty.
  if (args.size() > 1)
    if (const Verb* inner = find_verb(args[0], args[1])) return inner;
  return find_verb(args[0], "");
}

// Every verb's refusals against the real daemon and the test server: each
// ends with the one code the table gives its kind, a code its row declares,
// and says what the person typed. No verb calls a command its row leaves out.
TEST_F(CliProcessTest, EveryVerbsRefusalsExitWithTheCodeOfTheirKind) {
  // One engine is started first, so every case below meets a running daemon.
  ASSERT_EQ(run({"list"}).code, kExitOk);  // the engine the rest use
  const std::string missing = (dir / "không có").string();
  const std::string file = (dir / "a.txt").string();
  std::ofstream(file) << "a";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  // Each refusal gives its code and a fragment of what the person typed that stderr must contain.
  const std::vector<Case> cases = {
      {{"show", "t-nope"}, kExitNotFound, "Không tìm thấy tác vụ t-nope"},
      {{"pause", "t-nope"}, kExitNotFound, "t-nope"},
      {{"resume", "t-nope"}, kExitNotFound, "t-nope"},
      {{"cancel", "t-nope"}, kExitNotFound, "t-nope"},
      {{"retry", "t-nope"}, kExitNotFound, "t-nope"},
      {{"remove", "t-nope"}, kExitNotFound, "t-nope"},
      {{"wait", "t-nope"}, kExitNotFound, "t-nope"},
      {{"resume", "--all"}, kExitNotFound, "Không có tác vụ nào đang tạm dừng hay chờ."},
      {{"resume", "--interrupted"}, kExitNotFound, "Không có tác vụ nào do lần khởi động giữ lại."},
      {{"resume", "--interrupted", "t-1"}, kExitUsage, "--interrupted"},
      {{"retry", "--all"}, kExitNotFound, "Không có tác vụ lỗi nào để thử lại."},
      {{"list", "--status", "soon"}, kExitUsage, "soon"},
      {{"upload", missing}, kExitNotFound, missing},
      {{"upload", file, "--to", "folder-nope"}, kExitNotFound, "folder-nope"},
      {{"download", "1nopeNopeNopeNopeNopeNope0123"},
       kExitNotFound,
       "1nopeNopeNopeNopeNopeNope0123"},
      {{"ls", "folder-nope"}, kExitNotFound, "folder-nope"},
      {{"sync", missing, "--to", "folder-nope"}, kExitNotFound, missing},
      {{"sync", "add", missing, "--to", "folder-nope"}, kExitNotFound, missing},
      {{"sync", "run", "p-nope"}, kExitNotFound, "p-nope"},
      {{"sync", "pause", "p-nope"}, kExitNotFound, "p-nope"},
      {{"sync", "remove", "p-nope"}, kExitNotFound, "p-nope"},
      {{"settings", "set", "noSuchKey=1"}, kExitUsage, "noSuchKey"},
      {{"settings", "set", "speedLimitMbps=fast"}, kExitUsage, "speedLimitMbps"},
      {{"accounts", "switch", "ai@tessavon.test"}, kExitNotFound, "ai@tessavon.test"},
      {{"accounts", "sign-out", "ai@tessavon.test"}, kExitNotFound, "ai@tessavon.test"},
      {{"token", "revoke", "token-nope"}, kExitNotFound, "token-nope"},
      {{"frobnicate"}, kExitUsage, "frobnicate"},
  };
  for (const Case& c : cases) {
    const Ran ran = run(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(ran.code, c.code) << shown << "\n" << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << shown << "\n" << ran.err;
    // Every case must also leave this phrase out of stderr, whatever its exit code.
    EXPECT_EQ(ran.err.find("không khai báo"), std::string::npos) << shown << "\n" << ran.err;
    const Verb* verb = verb_of(c.args);
    // Only codes above kExitUsage are checked against the row's declared exits. ran.code is empty
    // when the process gave no exit code, and then the check is skipped.
    if (verb && ran.code && *ran.code > kExitUsage) {
      EXPECT_NE(std::ranges::find(verb->exits, *ran.code), verb->exits.end())
          << shown << " ends with " << *ran.code << ", which its row does not declare";
    }
  }
  // `remove --all` takes each task of the queue: an empty queue removes none.
  const Ran removed = run({"remove", "--all"});
  // With an empty queue, `remove --all` succeeds and reports 0 tasks removed.
  EXPECT_EQ(removed.code, kExitOk) << removed.err;
  EXPECT_EQ(removed.out, "Đã xóa 0 tác vụ.\n");
}

// `wait` and `watch` follow the engine that holds the tasks: with none they
// start none, end with 6 and say how to start one.
TEST_F(CliProcessTest, WaitAndWatchWithNoEngineStartNoneAndEndWithSix) {
  // Neither `wait` nor `watch` starts an engine. Each exits kExitNoEngine and points to `tessavon
  // daemon`, and `status --json` afterwards still reports none running.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"wait", "t-1"}, {"watch"}, {"watch", "--ndjson"}}) {
    const Ran ran = run(args);
    EXPECT_EQ(ran.code, kExitNoEngine) << ran.err;
    EXPECT_NE(ran.err.find("Không có dịch vụ Tessavon nào đang chạy"), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find(args[0] + " không tự khởi động dịch vụ"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("tessavon daemon"), std::string::npos) << ran.err;
  }
  const auto status = json::parse(run({"status", "--json"}).out, nullptr, false);
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["running"], false) << status.dump();
}

// `tessavon` alone on a machine without a display says what runs here.
TEST_F(CliProcessTest, WithoutADisplayTheWindowSaysWhatRunsHereAndExitsNine) {
  // With no arguments, the executable tries to open its window. With no display it exits
  // kExitNoDisplay, points to `--help` and `daemon`, and prints no raw `cannot open` message.
  const Ran ran = run({});
  EXPECT_EQ(ran.code, kExitNoDisplay) << ran.err;
  EXPECT_NE(ran.err.find("cửa sổ cần một màn hình"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("tessavon --help"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("tessavon daemon"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("cannot open"), std::string::npos) << ran.err;
}

// A download folder that is not there yet is stored, and the command says
// the first download will make it.
TEST_F(CliProcessTest, ADownloadFolderNotThereYetIsStoredWithAWord) {
  const auto later = dir / "chưa có" / "tải về";
  // A download folder that does not exist yet is stored anyway. Stderr notes that the first
  // download will create it.
  const Ran set = run({"settings", "set", "downloadDir=" + later.string()});
  EXPECT_EQ(set.code, kExitOk) << set.err;
  EXPECT_NE(set.err.find("downloadDir: thư mục " + later.string() +
                         " chưa có; lần tải về đầu tiên sẽ tạo nó."),
            std::string::npos)
      << set.err;
  const auto stored = json::parse(run({"settings", "--json"}).out, nullptr, false);
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["downloadDir"], later.string());
  // One that exists is stored without a word.
  const Ran there = run({"settings", "set", "downloadDir=" + dir.path().string()});
  // The test's own folder already exists, so setting it prints no such note.
  EXPECT_EQ(there.code, kExitOk) << there.err;
  EXPECT_EQ(there.err.find("chưa có"), std::string::npos) << there.err;
}

}  // namespace
}  // namespace tessavon::cli
