// An application state for the account commands, wired to the local test
// server: the Drive fixture's token store and Drive client, a browser
// stand-in as the opener and a manual clock for the sign-in's waits.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "auth/oauth_config.hpp"
#include "commands/account_commands.hpp"
#include "commands/app_state.hpp"
#include "support/browser_standin.hpp"
#include "support/drive_fixture.hpp"
#include "support/fake_clock.hpp"

namespace tessavon::testing {

inline constexpr const char* kTestAuthUrl = "https://accounts.example.test/o/oauth2/v2/auth";

struct AccountsHarness {
  explicit AccountsHarness(DriveFixtureOptions options = {.signed_in = false}) : f(options) {
    state.tokens = f.tokens;
    state.drive = f.drive;
    state.thumbs_dir = f.dir.path() / "thumbs";
    state.opener = browser;
    state.oauth_auth_url = kTestAuthUrl;
    state.clock = wait_clock;
    state.data_dir = f.dir.path();
  }
  // A sign-in left waiting by a failed assertion must not wait for ever.
  ~AccountsHarness() { wait_clock->advance(std::chrono::hours(1)); }

  // run_oauth_login on its own thread; the browser's part is the test's.
  // `received`: its place in the order of receipt (0: unordered).
  std::shared_future<Result<AuthStatus>> start_sign_in(std::uint64_t received = 0) {
    auto run = std::async(std::launch::async, [this, received] {
                 return run_oauth_login(state, received);
               }).share();
    runs.push_back(run);
    return run;
  }

  // "true" or "false": whether this build carries a built-in client.
  static std::string builtin_flag() { return builtin_oauth_client() ? "true" : "false"; }

  DriveFixture f;
  std::shared_ptr<BrowserStandIn> browser = std::make_shared<BrowserStandIn>();
  std::shared_ptr<FakeClock> wait_clock = std::make_shared<FakeClock>();
  AppState state;
  std::vector<std::shared_future<Result<AuthStatus>>> runs;  // last: ended first
};

}  // namespace tessavon::testing
