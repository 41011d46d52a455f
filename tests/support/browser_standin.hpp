// The browser of a sign-in test. As the opener it receives the
// authorization URL and hands it to the test; the test then plays the
// browser's part against the loopback listener with raw requests.
//
//   auto browser = std::make_shared<BrowserStandIn>();
//   auto run = std::async(std::launch::async, [&] { return run_oauth_login(state); });
//   AuthorizationUrl url = browser->wait_for_url();
//   std::string reply = loopback_exchange(url.port(), callback_request(url, "code-1"));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opener.hpp"
#include "support/oauth_endpoint.hpp"

namespace tessavon::testing {

// An opened authorization URL, taken apart.
struct AuthorizationUrl {
  std::string full;
  std::string base;   // before "?"
  std::string query;  // after "?", as sent
  FormFields params;  // decoded

  std::string param(const std::string& key) const;
  // The port of the redirect URI's "http://127.0.0.1:{port}/callback".
  std::uint16_t port() const;
};

class BrowserStandIn final : public Opener {
 public:
  Status open_url(std::string_view url) override;
  Status reveal(const std::filesystem::path& path) override;

  // Every later open_url fails with an Io error carrying this text.
  void fail_with(std::string message);
  // Waits (real time, bounded) for the next URL opened since the last call.
  AuthorizationUrl wait_for_url(std::chrono::seconds timeout = std::chrono::seconds(20));
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> urls_;
  std::size_t taken_ = 0;
  std::string failure_;
};

// "GET {target} HTTP/1.1" with a Host header, as a browser sends it.
std::string browser_request(std::string_view target, std::uint16_t port);
// The redirect of a consent: /callback with code, state and the Drive scope.
std::string callback_target(const AuthorizationUrl& url, std::string_view code);

// Connects to 127.0.0.1:port, sends `bytes`, then reads until the listener
// closes; answers what it read.
std::string loopback_exchange(std::uint16_t port, std::string_view bytes);

// A connection that sends nothing until the test closes it.
class IdleConnection {
 public:
  explicit IdleConnection(std::uint16_t port);
  ~IdleConnection();
  IdleConnection(const IdleConnection&) = delete;
  IdleConnection& operator=(const IdleConnection&) = delete;
  // Waits (real time, bounded) until the listener has closed its end.
  bool closed_by_peer(std::chrono::seconds timeout = std::chrono::seconds(20));

 private:
  int fd_ = -1;
};

// Whether something accepts connections on 127.0.0.1:port.
bool loopback_port_accepts(std::uint16_t port);
// Whether a listener can be bound to 127.0.0.1:port right now.
bool loopback_port_bindable(std::uint16_t port);

}  // namespace tessavon::testing
