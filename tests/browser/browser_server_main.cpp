// The test server of the browser tests: the Drive and OAuth test server plus
// what a person's browser and Google's consent page do during a sign-in.
//
//   GET  /authorize   consents at once for the next queued account: registers
//                     a code for the request's PKCE challenge and redirects to
//                     the loopback redirect URI with that code, the state and
//                     the requested scope.
//   POST /test/accounts  {"email","name","limit","usage"} queues the account
//                     the next consent signs in.
//   GET  /drive/v3/about answers the account whose token asks.
//
// Prints its port on the first line of standard output and serves until
// SIGINT or SIGTERM. The OAuth client it accepts is fixed below; the tests
// type the same values into the page.
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "http_client/request.hpp"
#include "support/oauth_endpoint.hpp"
#include "support/test_server.hpp"
#include "support/upload_routes.hpp"

namespace {

using tessavon::testing::Call;
using tessavon::testing::OAuthEndpoint;
using tessavon::testing::TestServer;

constexpr const char* kClientId = "browser-test-client.apps.googleusercontent.com";
constexpr const char* kClientSecret = "browser-test-secret";

struct Account {
  std::string email;
  std::string name;
  std::string limit;
  std::string usage;
};

struct Accounts {
  std::mutex mutex;
  std::deque<Account> queued;
  Account consenting;  // the account of the last consent
  bool has_consenting = false;
  std::map<std::string, Account> by_token;
  int codes = 0;
};

std::string bearer(const httplib::Request& request) {
  std::string header = request.get_header_value("Authorization");
  return header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
}

}  // namespace

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server's threads start, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TestServer server;
  tessavon::testing::UploadRoutes uploads(server);
  OAuthEndpoint oauth(server, "/token");
  oauth.set_client(kClientId, kClientSecret);
  auto accounts = std::make_shared<Accounts>();

  server.route("POST", "/test/accounts", [accounts](Call& call, httplib::Response& res) {
    auto body = nlohmann::json::parse(call.body, nullptr, false);
    if (!body.is_object() || !body.contains("email")) {
      res.status = 400;
      return;
    }
    Account a{body.value("email", ""), body.value("name", ""), body.value("limit", ""),
              body.value("usage", "")};
    std::lock_guard lock(accounts->mutex);
    accounts->queued.push_back(std::move(a));
    res.status = 204;
  });

  server.route("GET", "/authorize", [accounts, &oauth](Call& call, httplib::Response& res) {
    const auto& q = call.request;
    std::string redirect = q.get_param_value("redirect_uri");
    std::string code;
    {
      std::lock_guard lock(accounts->mutex);
      if (accounts->queued.empty() || redirect.rfind("http://127.0.0.1:", 0) != 0) {
        res.status = 400;
        res.set_content("no account queued for consent", "text/plain");
        return;
      }
      accounts->consenting = accounts->queued.front();
      accounts->queued.pop_front();
      accounts->has_consenting = true;
      code = "code-" + std::to_string(++accounts->codes);
    }
    oauth.accept_code_for_challenge(code, q.get_param_value("code_challenge"), redirect);
    std::string target = redirect + "?code=" + code +
                         "&state=" + tessavon::http::form_urlencode(q.get_param_value("state")) +
                         "&scope=" + tessavon::http::form_urlencode(q.get_param_value("scope"));
    res.set_redirect(target, 302);
  });

  server.route("GET", "/drive/v3/about", [accounts](Call& call, httplib::Response& res) {
    std::string token = bearer(call.request);
    Account a;
    {
      std::lock_guard lock(accounts->mutex);
      auto it = accounts->by_token.find(token);
      if (it == accounts->by_token.end()) {
        // A token first seen here is the one the last consent led to.
        if (!accounts->has_consenting) {
          res.status = 404;
          return;
        }
        it = accounts->by_token.emplace(token, accounts->consenting).first;
      }
      a = it->second;
    }
    nlohmann::json j;
    j["kind"] = "drive#about";
    j["user"] = {{"kind", "drive#user"}, {"displayName", a.name}, {"emailAddress", a.email}};
    if (!a.limit.empty()) j["storageQuota"] = {{"limit", a.limit}, {"usage", a.usage}};
    res.status = 200;
    res.set_content(j.dump(), "application/json");
  });

  std::printf("%d\n", server.port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
