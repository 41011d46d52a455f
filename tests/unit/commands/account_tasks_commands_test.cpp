// Every task keeps the Google account it was queued under: with two accounts
// signed in, through the command table, the real upload and download workers
// and the test server, whose requests show whose token each one carried.
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/accounts_registry.hpp"
#include "commands/account_commands.hpp"
#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "engine/download/downloader.hpp"
#include "support/browser_standin.hpp"
#include "support/command_answer.hpp"
#include "support/fake_clock.hpp"
#include "support/media_routes.hpp"
#include "support/test_content.hpp"
#include "support/upload_fixture.hpp"

namespace tessavon {
namespace {

using testing::eventually;

// The account the test Drive names on a sign-in, and a second one.
constexpr const char* kA = "tester@example.com";
constexpr const char* kB = "binh@example.com";

// Public: the cases of a table reach the fixture's helpers.
class AccountTasksTest : public ::testing::Test {
 public:
  AccountTasksTest() {
    for (const char* who : {"a", "b"}) {
      fx.f.oauth.accept_refresh_token(std::string("refresh-") + who);
      fx.f.oauth.accept_access_token(std::string("access-") + who, std::string("refresh-") + who);
    }
    // The test Drive names account A for every token; B's grant is B.
    fx.f.server.route_when(
        "GET", "/drive/v3/about",
        [oauth = &fx.f.oauth](const httplib::Request& req) {
          const std::string auth = req.get_header_value("Authorization");
          return auth.starts_with("Bearer ") && oauth->grant_of(auth.substr(7)) == "refresh-b";
        },
        [](testing::Call&, httplib::Response& res) {
          res.set_content(R"({"kind":"drive#about","user":{"kind":"drive#user",)"
                          R"("displayName":"Bình","emailAddress":"binh@example.com","me":true},)"
                          R"("storageQuota":{"limit":"107374182400","usage":"0"}})",
                          "application/json");
        });
    fx.f.activate(kB);
    fx.f.activate(kA);  // both listed, A active
    fx.f.store_tokens(kA, 3600, "access-a", "refresh-a");
    fx.f.store_tokens(kB, 3600, "access-b", "refresh-b");
    set_cached_tokens(fx.f.tokens, std::nullopt);
    fx.download_worker = std::make_shared<DownloadWorker>();
    fx.make_engine();
    state->tokens = fx.f.tokens;
    state->drive = fx.drive;
    state->engine = fx.engine;
    state->clock = wait_clock;
    state->data_dir = fx.f.dir.path();
    state->opener = browser;
    state->oauth_auth_url = "https://accounts.example.test/o/oauth2/v2/auth";
    slot.manage(state);
    register_commands(dispatcher, slot);
  }
  ~AccountTasksTest() override { wait_clock->advance(std::chrono::hours(1)); }

  testing::CommandAnswer call(std::string_view name, nlohmann::json args) {
    return testing::invoke_command(dispatcher, name, std::move(args));
  }

  nlohmann::ordered_json ok(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    auto reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply.value.dump();
    return reply.value;
  }

  // One pass and the end of every job it started.
  void pass() {
    fx.engine->scheduler_pass();
    ASSERT_TRUE(eventually([&] { return fx.engine->job_count() == 0; }));
  }

  // Queues one upload into "root" under the active account; answers its id.
  std::string queue_upload(const std::string& name, std::uint64_t size, std::uint64_t seed) {
    const auto path = fx.write_file(name, size, seed).string();
    const auto queued =
        ok("enqueue_uploads", {{"paths", {path}}, {"driveParentId", "root"}}).at("tasks");
    EXPECT_EQ(queued.size(), 1u);
    return queued.empty() ? std::string() : queued[0]["id"].get<std::string>();
  }

  // The grants whose tokens carried the requests to paths starting with `prefix`.
  std::set<std::string> grants_of_requests(std::string_view prefix) {
    std::set<std::string> grants;
    for (const auto& r : fx.f.server.requests()) {
      if (!r.path.starts_with(prefix)) continue;
      const auto auth = r.header("Authorization");
      grants.insert(auth ? fx.f.oauth.grant_of(auth->substr(std::string("Bearer ").size()))
                         : std::string("(none)"));
    }
    return grants;
  }

  // A sign-in through the browser stand-in; the test Drive names account A.
  void sign_in_again() {
    auto run = std::async(std::launch::async, [this] { return call("start_oauth_login", {}); });
    const auto url = browser->wait_for_url();
    fx.f.oauth.accept_code_for_challenge("4/again", url.param("code_challenge"),
                                         url.param("redirect_uri"));
    testing::loopback_exchange(
        url.port(),
        testing::browser_request(testing::callback_target(url, "4%2Fagain"), url.port()));
    const auto answer = run.get();
    ASSERT_TRUE(answer.ok) << answer.value.dump();
  }

  TransferTask task(const std::string& id) { return fx.task(id); }

  testing::UploadFixture fx;
  testing::MediaRoutes media{fx.f.server};
  std::shared_ptr<testing::BrowserStandIn> browser = std::make_shared<testing::BrowserStandIn>();
  std::shared_ptr<testing::FakeClock> wait_clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  ManagedState<AppState> slot;
  Dispatcher dispatcher;  // last: waits for running commands before the rest goes
};

TEST_F(AccountTasksTest, TasksQueuedUnderAnAccountRunWithItAfterASwitch) {
  constexpr std::uint64_t kSize = 300'000;
  const std::string upload = queue_upload("mẫu.bin", kSize, 3);
  const std::string content = testing::test_content(9, 200'000);
  const std::string file_id = fx.f.server.with_drive([&](testing::DriveState& d) {
    return d.add_file("sổ.bin", "root", content, "application/octet-stream");
  });
  const auto target = fx.files.path() / "về";
  std::filesystem::create_directories(target);
  const auto down = ok("enqueue_downloads", {{"items",
                                              {{{"fileId", file_id},
                                                {"name", "sổ.bin"},
                                                {"size", content.size()},
                                                {"mimeType", "application/octet-stream"},
                                                {"isFolder", false}}}},
                                             {"targetDir", target.string()}});
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0]["account"], kA);
  const std::string download = down[0]["id"].get<std::string>();
  EXPECT_EQ(task(upload).account, kA);

  // B becomes active before either task starts (no pass has run).
  ok("switch_google_account", {{"email", kB}});
  fx.f.server.clear_requests();
  ASSERT_TRUE(eventually([&] {
    pass();
    return task(upload).status == TransferStatus::Completed &&
           task(download).status == TransferStatus::Completed;
  })) << task(upload).errorMessage.value_or("")
      << task(download).errorMessage.value_or("");

  // Every byte went up and came down with A's grant, none with B's.
  EXPECT_EQ(grants_of_requests("/upload/"), std::set<std::string>{"refresh-a"});
  EXPECT_EQ(grants_of_requests("/drive/"), std::set<std::string>{"refresh-a"});
  const auto uploaded = task(upload).driveFileId;
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(fx.drive_md5(*uploaded), testing::UploadFixture::expected_md5(kSize, 3));
  std::ifstream in(target / "sổ.bin", std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), content);
  // The active account is still B; A's work did not change that.
  EXPECT_EQ(load_accounts_registry(fx.f.db).active_email, kB);
  // The upload counts toward A's daily total, not B's.
  std::map<std::string, std::uint64_t> uploaded_by;
  const auto limits = ok("get_drive_limits");
  for (const auto& entry : limits["accounts"])
    uploaded_by[entry["account"].get<std::string>()] = entry["uploadedBytes"].get<std::uint64_t>();
  EXPECT_EQ(uploaded_by[kA], kSize);
  EXPECT_EQ(uploaded_by[kB], 0u);
}

TEST_F(AccountTasksTest, ATaskWaitsForItsAccountsSignInAndGoesOnAfterIt) {
  struct Case {
    const char* name;
    // Leaves account A unable to sign requests; B is active afterwards.
    std::function<void(AccountTasksTest&)> lose_a;
  };
  const Case cases[] = {
      // A's access token runs out and Google refuses its refresh token.
      {"dead grant",
       [](AccountTasksTest& t) {
         t.ok("switch_google_account", {{"email", kB}});
         t.fx.f.clock->advance(std::chrono::hours(2));
         t.fx.f.oauth.queue_reply(400, R"({"error":"invalid_grant"})");
       }},
      {"signed out",
       [](AccountTasksTest& t) {
         t.ok("sign_out");  // A is active: A goes, B takes over
       }},
  };
  std::uint64_t seed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ok("switch_google_account", {{"email", kA}});
    const std::string id = queue_upload(std::string(c.name) + ".bin", 100'000, ++seed);
    c.lose_a(*this);
    fx.f.server.clear_requests();
    pass();
    const TransferTask waiting = task(id);
    EXPECT_EQ(waiting.status, TransferStatus::Queued);
    EXPECT_EQ(waiting.waitReason, "signIn");
    EXPECT_EQ(waiting.retryAtMs, std::nullopt);
    EXPECT_EQ(waiting.errorMessage, std::nullopt);
    EXPECT_EQ(waiting.account, kA);
    // Nothing went up, and B's grant was never used for it.
    EXPECT_TRUE(grants_of_requests("/upload/").empty());
    EXPECT_FALSE(grants_of_requests("/").contains("refresh-b"));
    // A pass while it waits leaves it waiting.
    pass();
    EXPECT_EQ(task(id).waitReason, "signIn");

    sign_in_again();
    EXPECT_EQ(task(id).waitReason, std::nullopt);
    ASSERT_TRUE(eventually([&] {
      pass();
      return task(id).status == TransferStatus::Completed;
    })) << task(id).errorMessage.value_or("");
    const auto issued = fx.f.oauth.issued_access_tokens();
    ASSERT_FALSE(issued.empty());
    EXPECT_EQ(grants_of_requests("/upload/"),
              std::set<std::string>{fx.f.oauth.grant_of(issued.back())});
    // B stays listed for the next case.
    ok("switch_google_account", {{"email", kB}});
  }
}

TEST_F(AccountTasksTest, RemovingAnAccountIsRefusedWhileItsTasksRemainAndCancelsThemWhenTold) {
  const std::string of_a = queue_upload("a.bin", 50'000, 1);
  ok("switch_google_account", {{"email", kB}});
  const std::string of_b = queue_upload("b.bin", 50'000, 2);
  ASSERT_EQ(task(of_b).account, kB);

  for (const nlohmann::json& args :
       {nlohmann::json{{"email", kA}}, nlohmann::json{{"email", kA}, {"cancelTasks", false}}}) {
    const auto refused = call("remove_google_account", args);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.value.dump().find(account_has_tasks_text(kA, 1)), std::string::npos)
        << refused.value.dump();
  }
  const auto still = load_accounts_registry(fx.f.db);
  ASSERT_EQ(still.accounts.size(), 2u);
  EXPECT_EQ(task(of_a).status, TransferStatus::Queued);

  // Told to, the removal cancels A's tasks (the e-mail as typed) and goes on.
  const auto status =
      ok("remove_google_account", {{"email", "  TESTER@example.com "}, {"cancelTasks", true}});
  EXPECT_EQ(status["userEmail"], kB);
  EXPECT_EQ(task(of_a).status, TransferStatus::Cancelled);
  EXPECT_EQ(task(of_b).status, TransferStatus::Queued);
  const auto after = load_accounts_registry(fx.f.db);
  ASSERT_EQ(after.accounts.size(), 1u);
  EXPECT_EQ(after.accounts[0].email, kB);
  // Nothing of A is left: B's removal still asks about B's own task only.
  const auto refused_b = call("remove_google_account", {{"email", kB}});
  EXPECT_FALSE(refused_b.ok);
  EXPECT_NE(refused_b.value.dump().find(account_has_tasks_text(kB, 1)), std::string::npos);
}

}  // namespace
}  // namespace tessavon
