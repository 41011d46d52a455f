// The listener's event stream in this process, on injected time: a browser
// session that runs out (unused for its idle time, or past its lifetime)
// ends the stream it opened, at the next event or the next keep-alive,
// without sending either.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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
namespace web_listener_stream_test {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::TempDir;

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return {};
  return fd;
}

bool send_text(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads into `raw` until `done` holds or the peer closes (at most 30 s).
void read_into(int fd, std::string& raw, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return;
    raw.append(chunk, static_cast<std::size_t>(n));
  }
}

// An open event stream: the events' text with the chunked framing taken
// off, and whether its last chunk came.
struct Stream {
  UniqueFd fd;
  std::string raw;
  std::string status_line;
  std::string text;
  bool ended = false;

  void decode() {
    if (status_line.empty()) {
      const auto end = raw.find("\r\n\r\n");
      if (end == std::string::npos) return;
      status_line = raw.substr(0, raw.find("\r\n"));
      raw.erase(0, end + 4);
    }
    for (;;) {
      const auto line_end = raw.find("\r\n");
      if (line_end == std::string::npos) return;
      const std::size_t size = std::stoul(raw.substr(0, line_end), nullptr, 16);
      if (raw.size() < line_end + 2 + size + 2) return;
      if (size == 0) ended = true;
      text.append(raw, line_end + 2, size);
      raw.erase(0, line_end + 2 + size + 2);
    }
  }
  void read_until(const std::function<bool()>& done) {
    read_into(fd.get(), raw, [&] {
      decode();
      return ended || done();
    });
    decode();
  }
};

class WebListenerStreamTest : public ::testing::Test {
 protected:
  void start(WebSessions::Limits sessions, std::chrono::milliseconds keep_alive) {
    auto tokens = std::make_shared<AccessTokenFile>(dir_.path());
    if (secret_.empty()) {
      // One token of each scope in the folder: each needs its own name.
      auto issued = tokens->create(scope_ == AccessScope::Read ? "laptop" : "desk", scope_, 1);
      ASSERT_TRUE(issued);
      secret_ = issued->secret;
    }
    WebListenerOptions options;
    options.clock = clock_;
    options.sessions = sessions;
    options.keep_alive = keep_alive;
    options.machine_name = "server";
    auto started = WebListener::start(dispatcher_, hub_, tokens, options);
    ASSERT_TRUE(started) << started.error().message();
    listener_ = std::move(*started);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(listener_->port()); }

  // Signs in as a browser does; the answer is the Cookie header to send.
  std::string sign_in() {
    UniqueFd fd = connect_to(listener_->port());
    const std::string body = nlohmann::json{{"token", secret_}}.dump();
    EXPECT_TRUE(send_text(fd.get(), "POST /signin HTTP/1.1\r\nHost: " + host() +
                                        "\r\nOrigin: http://" + host() +
                                        "\r\nX-Tessavon-Request: 1\r\nConnection: close\r\n"
                                        "Content-Type: application/json\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body));
    std::string raw;
    read_into(fd.get(), raw, [] { return false; });
    const auto at = raw.find("tessavon_session=");
    EXPECT_NE(at, std::string::npos) << raw;
    return "Cookie: " + raw.substr(at, raw.find(';', at) - at);
  }
  Stream open_stream(const std::string& cookie) {
    Stream s{connect_to(listener_->port())};
    EXPECT_TRUE(send_text(
        s.fd.get(), "GET /events HTTP/1.1\r\nHost: " + host() + "\r\n" + cookie + "\r\n\r\n"));
    s.read_until([&] { return s.text.find("retry:") != std::string::npos; });
    return s;
  }

  TempDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Dispatcher dispatcher_;
  std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>(nullptr, 1);
  AccessScope scope_ = AccessScope::Read;
  std::string secret_;
  std::unique_ptr<WebListener> listener_;
};

TEST_F(WebListenerStreamTest, ASessionThatRunsOutEndsItsStreamAtTheNextEventOrKeepAlive) {
  struct Case {
    const char* what;
    WebSessions::Limits sessions;
    bool by_event;  // else the keep-alive finds it
  };
  const Case cases[] = {
      // Keep-alives too far apart to come during the test: the event finds it.
      {"unused for its idle time", {.idle = 1h, .lifetime = 168h, .max_sessions = 8}, true},
      {"past its lifetime", {.idle = 168h, .lifetime = 1h, .max_sessions = 8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listener_.reset();
    ASSERT_NO_FATAL_FAILURE(
        start(c.sessions, c.by_event ? std::chrono::milliseconds(10min) : 100ms));
    const std::string cookie = sign_in();
    Stream stream = open_stream(cookie);
    ASSERT_EQ(stream.status_line, "HTTP/1.1 200 OK") << stream.raw;

    // Alive, it carries events (and keep-alives, when they come often).
    const std::string kept = c.by_event ? "early" : ": keep-alive";
    hub_->emit("transfer:update", R"({"n":"early"})");
    stream.read_until([&] {
      return stream.text.find("early") != std::string::npos &&
             stream.text.find(kept) != std::string::npos;
    });
    EXPECT_NE(stream.text.find("early"), std::string::npos);
    EXPECT_NE(stream.text.find(kept), std::string::npos);
    ASSERT_FALSE(stream.ended);

    clock_->advance(1h);
    if (c.by_event) hub_->emit("transfer:update", R"({"n":"late"})");
    stream.read_until([] { return false; });
    EXPECT_TRUE(stream.ended) << "the stream goes on after its session: " << stream.text;
    EXPECT_EQ(stream.text.find("late"), std::string::npos) << stream.text;
  }
}

TEST_F(WebListenerStreamTest, AReadOnlyStreamGetsOnlyTheEventsDeclaredRead) {
  struct Case {
    AccessScope scope;
    bool gets_control_events;
  };
  for (const Case c : {Case{AccessScope::Read, false}, Case{AccessScope::Control, true}}) {
    SCOPED_TRACE(c.gets_control_events ? "control" : "read");
    listener_.reset();
    secret_.clear();
    scope_ = c.scope;
    ASSERT_NO_FATAL_FAILURE(start({}, std::chrono::milliseconds(10min)));
    Stream stream = open_stream(sign_in());
    ASSERT_EQ(stream.status_line, "HTTP/1.1 200 OK") << stream.raw;

    // The sign-in address, an event nobody declared, then a transfer's
    // news: the last always comes, so the stream has read past the others.
    hub_->emit("auth:sign_in_url", R"({"url":"https://accounts.example/x","state":"s"})");
    hub_->emit("test:undeclared", "{}");
    hub_->emit("window:drag-drop", R"({"paths":["/home/owner/secret.txt"]})");
    hub_->emit("transfer:update", R"({"n":"last"})");
    stream.read_until([&] { return stream.text.find("last") != std::string::npos; });
    ASSERT_NE(stream.text.find("last"), std::string::npos) << stream.text;
    EXPECT_EQ(stream.text.find("auth:sign_in_url") != std::string::npos, c.gets_control_events)
        << stream.text;
    EXPECT_EQ(stream.text.find("accounts.example") != std::string::npos, c.gets_control_events);
    EXPECT_EQ(stream.text.find("test:undeclared") != std::string::npos, c.gets_control_events);
    EXPECT_EQ(stream.text.find("secret.txt") != std::string::npos, c.gets_control_events);
  }
}

}  // namespace web_listener_stream_test
}  // namespace tessavon
