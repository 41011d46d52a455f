// Arguments a remote caller may never choose: the listener puts in what the
// command declares for them, whoever calls (a script with a token, a browser
// page with its session), whatever the call sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "commands/dispatcher.hpp"
#include "lib/socket/event_hub.hpp"
#include "lib/web/access_tokens.hpp"
#include "lib/web/web_listener.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace web_remote_values_test {

using namespace std::chrono_literals;
using nlohmann::json;

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return {};
  return fd;
}

// Sends one request with Connection: close and answers everything read.
std::string exchange(std::uint16_t port, const std::string& request) {
  UniqueFd fd = connect_to(port);
  std::string_view rest = request;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) return {};
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string raw;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[16384];
    const ssize_t n = ::recv(fd.get(), chunk, sizeof(chunk), 0);
    if (n <= 0) break;
    raw.append(chunk, static_cast<std::size_t>(n));
  }
  return raw;
}

class WebRemoteValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stand-in with the same declaration as the table's sign-in: it
    // answers the value its body was given.
    dispatcher_.add("start_oauth_login", Lane::Network, Scope::Control,
                    with_args(args::forced_for_remote(args::optional_boolean("noBrowser"), true),
                              args::optional_unsigned<std::uint16_t>("port")),
                    [this](std::optional<bool> no_browser, std::optional<std::uint16_t> port) {
                      std::lock_guard lock(mutex_);
                      seen_.push_back({no_browser, port});
                      return json{{"noBrowser", no_browser ? json(*no_browser) : json()},
                                  {"port", port ? json(*port) : json()}}
                          .dump();
                    });
    auto tokens = std::make_shared<AccessTokenFile>(dir_.path());
    auto issued = tokens->create("laptop", AccessScope::Control, 1);
    ASSERT_TRUE(issued);
    secret_ = issued->secret;
    WebListenerOptions options;
    options.clock = clock_;
    options.machine_name = "server";
    auto started = WebListener::start(dispatcher_, hub_, tokens, options);
    ASSERT_TRUE(started) << started.error().message();
    listener_ = std::move(*started);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(listener_->port()); }

  std::string post(const std::string& path, const std::vector<std::string>& headers,
                   const std::string& body) {
    std::string text = "POST " + path + " HTTP/1.1\r\nHost: " + host() +
                       "\r\nX-Tessavon-Request: 1\r\nConnection: close\r\n"
                       "Content-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n";
    for (const auto& h : headers) text += h + "\r\n";
    return exchange(listener_->port(), text + "\r\n" + body);
  }

  // The Cookie header of a browser page signed in with the token.
  std::string page_session() {
    const std::string raw =
        post("/signin", {"Origin: http://" + host()}, json{{"token", secret_}}.dump());
    const auto at = raw.find("tessavon_session=");
    EXPECT_NE(at, std::string::npos) << raw;
    if (at == std::string::npos) return {};
    return "Cookie: " + raw.substr(at, raw.find(';', at) - at);
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::FakeClock> clock_ = std::make_shared<testing::FakeClock>();
  Dispatcher dispatcher_;
  std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>(nullptr, 1);
  std::string secret_;
  std::unique_ptr<WebListener> listener_;
  std::mutex mutex_;
  std::vector<std::pair<std::optional<bool>, std::optional<std::uint16_t>>> seen_;
};

TEST_F(WebRemoteValuesTest, NoBrowserIsForcedForEveryCallerWhateverTheCallSent) {
  const std::string cookie = page_session();
  ASSERT_FALSE(cookie.empty());
  struct Caller {
    const char* name;
    std::vector<std::string> headers;
  };
  const std::vector<Caller> callers = {
      {"a script with its token", {"Authorization: Bearer " + secret_}},
      {"a browser page with its session", {cookie, "Origin: http://" + host()}},
  };
  const std::vector<json> sent = {
      json::object(),
      {{"noBrowser", false}},
      {{"noBrowser", nullptr}},
      {{"noBrowser", true}},
      {{"port", 8765}},
      {{"noBrowser", false}, {"port", 8765}},
      nullptr,
  };
  std::size_t calls = 0;
  for (const Caller& caller : callers) {
    for (const json& params : sent) {
      SCOPED_TRACE(std::string(caller.name) + " sending " + params.dump());
      const json call = {
          {"jsonrpc", "2.0"}, {"id", 1}, {"method", "start_oauth_login"}, {"params", params}};
      const std::string raw = post("/rpc", caller.headers, call.dump());
      ASSERT_NE(raw.find(" 200 "), std::string::npos) << raw;
      ++calls;
      std::lock_guard lock(mutex_);
      ASSERT_EQ(seen_.size(), calls);
      EXPECT_EQ(seen_.back().first, std::optional<bool>(true));
      const bool port_sent = params.is_object() && params.contains("port");
      EXPECT_EQ(seen_.back().second, port_sent ? std::optional<std::uint16_t>(8765) : std::nullopt);
    }
  }
}

}  // namespace web_remote_values_test
}  // namespace tessavon
