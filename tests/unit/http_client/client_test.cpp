/*
 * Tests HttpClient against a local TestServer that records every request and can be scripted with
 * faults such as stalls, drops or fixed responses. The tests cover how requests are encoded, how
 * failures map to HttpErrorKind values and their causes, stall limits, cancellation through stop
 * tokens, body sinks and sources, size limits, decoding and sharing one client across threads.
 * Time is injected through ClientConfig::clock. FixedClock pins the instant a response head is
 * stamped with, and a FakeClock is advanced by hand to drive the stall window. StopWhenReached
 * cancels from a second thread once a condition holds, rather than after a guessed delay.
 */
#include "http_client/client.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "support/fake_clock.hpp"
#include "support/test_content.hpp"
#include "support/test_server.hpp"

namespace tessavon::http {
namespace {

using namespace std::chrono_literals;
using testing::Fault;
using testing::TestServer;

// Clock that never moves, so any time a response records can be compared with the exact instant it
// was given.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Instant at) : at_(at) {}
  Instant now() override { return at_; }
  // Wall-clock millis are fixed at zero; only now() matters to these tests.
  std::int64_t unix_millis() override { return 0; }
  // Returns at once with true, without waiting.
  bool sleep_for(std::chrono::nanoseconds, std::stop_token) override { return true; }

 private:
  Instant at_;
};

// Requests `stop` from its own thread once `reached` holds, as a person's
// cancel would, and keeps the moment it did.
class StopWhenReached {
 public:
  // The thread polls every 5 ms until `reached` holds or finish asks it to end. It then records
  // the moment and requests the stop. The stop is requested even when finish ended the wait, in
  // which case stopped_ holds the finish moment.
  StopWhenReached(std::stop_source& stop, std::function<bool()> reached)
      : thread_([this, &stop, reached = std::move(reached)](std::stop_token done) {
          while (!reached() && !done.stop_requested()) std::this_thread::sleep_for(5ms);
          stopped_ = std::chrono::steady_clock::now();
          stop.request_stop();
        }) {}

  // Ends the watch (the request has returned) and answers when the stop was
  // requested.
  std::chrono::steady_clock::time_point finish() {
    thread_.request_stop();
    // Joining before reading stopped_ ensures the thread's write is complete and visible.
    thread_.join();
    return stopped_;
  }

 private:
  std::chrono::steady_clock::time_point stopped_;
  std::jthread thread_;  // last: it may write stopped_ as soon as it starts
};

// create returns an expected-like result; a failure is recorded as a test failure before the value
// is taken.
std::shared_ptr<HttpClient> make_client(ClientConfig config = {}) {
  auto client = HttpClient::create(std::move(config));
  EXPECT_TRUE(client.has_value());
  return *client;
}

// Yields a loopback port with nothing listening on it, so connecting there is refused.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // sin_port stays zero from the value initialisation, so bind lets the kernel pick a free port,
  // and getsockname reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The socket is closed before use, so the port is free but not listening.
  return ntohs(addr.sin_port);
}

// Each test gets a fresh server, with an empty request log, and a default-configured client.
class HttpClientTest : public ::testing::Test {
 protected:
  TestServer server;
  std::shared_ptr<HttpClient> client = make_client();
  std::string url(const std::string& path) const { return server.base_url() + path; }
};

TEST_F(HttpClientTest, ResponseHeadBodyAndProtocol) {
  // Five hours past the clock's epoch; any fixed instant works as long as received_at is compared
  // against it.
  const auto at = Clock::Instant(std::chrono::hours(5));
  ClientConfig config;
  config.clock = std::make_shared<FixedClock>(at);
  auto timed = make_client(config);

  auto response = timed->fetch(
      Request::post(url("/echo")).header("Content-Type", "text/plain").body("hello body"));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->head.reason, "OK");
  EXPECT_EQ(response->body, "hello body");
  EXPECT_EQ(response->head.protocol, Protocol::Http11);
  EXPECT_EQ(protocol_name(response->head.protocol), "HTTP/1.1");
  // The head's receive time comes from the configured clock, not from the system clock.
  EXPECT_EQ(response->head.received_at, at);
  // Header names compare without regard to case.
  EXPECT_EQ(response->head.headers.get("x-echo-method"), "POST");
  EXPECT_EQ(response->head.headers.get("CONTENT-TYPE"), "text/plain");
}

TEST_F(HttpClientTest, SendsMethodQueryHeadersAndNoExpect) {
  auto response = client->fetch(Request("PATCH", url("/echo?fixed=1"))
                                    .query("q", "name = 'a&b' é")
                                    .query("fields", "files(id,name)")
                                    .header("X-Custom", "v1")
                                    .body(std::string(2 * 1024 * 1024, 'x')));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "PATCH");
  // The pairs already in the URL are kept and the new ones are appended with "&". The space
  // becomes "+", and =, ', &, ( , ) and the comma are percent-encoded. The é is sent as its two
  // UTF-8 bytes, %C3%A9.
  EXPECT_EQ(log[0].target,
            "/echo?fixed=1&q=name+%3D+%27a%26b%27+%C3%A9&fields=files%28id%2Cname%29");
  // A fragment is not sent, and query pairs go before it.
  ASSERT_TRUE(client->fetch(Request::get(url("/echo#part")).query("a", "b")).has_value());
  EXPECT_EQ(server.requests().back().target, "/echo?a=b");
  EXPECT_EQ(log[0].header("X-Custom"), "v1");
  // The 2 MiB body is sent with a plain Content-Length, with no "Expect: 100-continue" and no
  // chunked encoding.
  EXPECT_EQ(log[0].header("Content-Length"), std::to_string(2 * 1024 * 1024));
  EXPECT_FALSE(log[0].header("Expect").has_value());
  EXPECT_FALSE(log[0].header("Transfer-Encoding").has_value());
  EXPECT_EQ(log[0].body_size, 2u * 1024 * 1024);
}

TEST_F(HttpClientTest, EmptyPostCarriesZeroLengthAndDeleteCarriesNone) {
  ASSERT_TRUE(client->fetch(Request::post(url("/echo"))).has_value());
  ASSERT_TRUE(client->fetch(Request("DELETE", url("/echo"))).has_value());
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  // A POST with no body still states a length of 0, while the DELETE below sends no length at all.
  EXPECT_EQ(log[0].header("Content-Length"), "0");
  EXPECT_EQ(log[1].method, "DELETE");
  EXPECT_FALSE(log[1].header("Content-Length").has_value());
}

TEST_F(HttpClientTest, NonSuccessStatusIsAResponseNotAnError) {
  server.script("GET", "/echo", Fault::respond(503, R"({"error":{"message":"busy"}})"));
  auto response = client->fetch(Request::get(url("/echo")));
  // An error status still yields a response value, with the body intact, for the caller to
  // inspect.
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->head.status, 503);
  EXPECT_FALSE(response->head.is_success());
  EXPECT_EQ(response->body, R"({"error":{"message":"busy"}})");
}

TEST_F(HttpClientTest, BadHeaderIsRefusedBeforeSending) {
  // Each pair has a CR, LF or NUL in it, a colon in the name, or an empty name. Each is refused as
  // a Builder error, and the server log must stay empty.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"X-Test", "a\r\nInjected: yes"},
      {"X-Test", "line\nbreak"},
      {"X-Test", "cr\rhere"},
      {"X-Test", std::string("nul\0byte", 8)},
      {"X-Bad\r\nName", "v"},
      {"X:Colon", "v"},
      {"", "v"},
  };
  for (const auto& [name, value] : bad) {
    auto response = client->fetch(Request::get(url("/echo")).header(name, value));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpErrorKind::Builder);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, BadUrlOrMethodIsABuilderError) {
  // The cases are a string that is not a URL, a non-HTTP scheme, a URL carrying CRLF, and an empty
  // URL.
  for (const std::string& u : {std::string("not a url"), std::string("ftp://127.0.0.1/x"),
                               url("/echo\r\nX: y"), std::string("")}) {
    auto response = client->fetch(Request::get(u));
    ASSERT_FALSE(response.has_value()) << u;
    EXPECT_EQ(response.error().kind, HttpErrorKind::Builder) << u;
  }
  // A method containing a space is refused in the same way as a bad URL.
  auto response = client->fetch(Request("GE T", url("/echo")));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Builder);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, ErrorKinds) {
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    std::string path;
    HttpErrorKind kind;
  };
  // Stalls hit the 300 ms time-out and map to Timeout. A close before any head maps to Request,
  // and a drop part-way through the body maps to Body.
  const std::vector<Case> cases = {
      {"stall before the head", Fault::stall_before_head(), "/bytes/100", HttpErrorKind::Timeout},
      {"stall inside the body", Fault::stall_after(1000), "/bytes/100000", HttpErrorKind::Timeout},
      {"close before the head", Fault::close_before_head(), "/bytes/100", HttpErrorKind::Request},
      {"drop inside the body", Fault::drop_after(1000), "/bytes/100000", HttpErrorKind::Body},
  };
  for (const auto& c : cases) {
    if (c.fault) server.script("GET", "/bytes/.*", *c.fault);
    auto response = client->fetch(Request::get(url(c.path)).timeout(300ms));
    ASSERT_FALSE(response.has_value()) << c.name;
    EXPECT_EQ(response.error().kind, c.kind)
        << c.name << ": " << kind_name(response.error().kind) << " " << response.error().message;
    // Every error carries at least one cause string and the libcurl code it came from.
    EXPECT_FALSE(response.error().causes.empty()) << c.name;
    EXPECT_NE(response.error().curl_code, 0) << c.name;
  }
}

TEST_F(HttpClientTest, StallLimitEndsATransferThatStopsMoving) {
  struct Case {
    const char* name;
    Fault fault;
  };
  const std::vector<Case> cases = {
      {"stall before the head", Fault::stall_before_head()},
      {"stall inside the body", Fault::stall_after(200'000)},
  };
  for (const auto& c : cases) {
    server.script("GET", "/bytes/.*", c.fault);
    const auto started = std::chrono::steady_clock::now();
    // No overall time-out: only the stall limit can end this request.
    auto response = client->fetch(Request::get(url("/bytes/1000000")).stall_limit(1s));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response.has_value()) << c.name;
    const HttpError& e = response.error();
    EXPECT_EQ(e.kind, HttpErrorKind::Timeout)
        << c.name << ": " << kind_name(e.kind) << " " << e.message;
    // Retries key on libcurl's own time-out code.
    EXPECT_EQ(e.curl_code, CURLE_OPERATION_TIMEDOUT) << c.name;
    EXPECT_EQ(e.causes, std::vector<std::string>{"no data moved for the stall limit"}) << c.name;
    // A bound for a hung test only; the exact moment is the next test's.
    EXPECT_LT(elapsed, 15s) << c.name;
  }
  // A transfer that keeps moving is not cut, however long it takes.
  auto whole = client->fetch(Request::get(url("/bytes/100000")).stall_limit(1s));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->body.size(), 100000u);
}

// The window is read on the client's clock: a body that stops is still
// waited on a moment before the window ends, and ended at its end.
TEST_F(HttpClientTest, StallLimitEndsATransferExactlyAtItsWindowOnTheClientsClock) {
  auto clock = std::make_shared<testing::FakeClock>();
  ClientConfig config;
  config.clock = clock;
  auto timed = make_client(config);
  // The body stops after 200,000 bytes while libcurl keeps calling the sink with empty pieces;
  // those calls are the "looks" counted below.
  server.script("GET", "/bytes/.*", Fault::stall_after(200'000));

  std::atomic<std::uint64_t> received{0};
  std::atomic<int> idle_ticks{0};  // progress calls with nothing new, after the bytes stopped
  BodySink sink = [&](std::span<const char> bytes) {
    // Only empty pieces that come after all 200,000 bytes have arrived count as idle ticks.
    if (bytes.empty() && received.load() >= 200'000) ++idle_ticks;
    received += bytes.size();
    return true;
  };
  // send blocks until the stall ends it, so it runs on its own thread while this one advances the
  // fake clock.
  auto sent = std::async(std::launch::async, [&] {
    return timed->send(Request::get(url("/bytes/1000000")).stall_limit(60s), sink);
  });
  // Should an assertion end the test early, the request still ends.
  struct EndsTheRequest {
    testing::FakeClock& clock;
    // Declared after `sent`, so it is destroyed first. Advancing past the window lets send return,
    // so the std::async future's blocking destructor can finish.
    ~EndsTheRequest() { clock.advance(std::chrono::hours(1)); }
  } ends{*clock};
  // Waits (at most 30 s of real time) for `n` more looks at the stopped body.
  auto wait_ticks = [&](int n) {
    const int from = idle_ticks.load();
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (idle_ticks.load() < from + n && sent.wait_for(10ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < give_up) {
    }
    return idle_ticks.load() >= from + n;
  };
  // The body has stopped and libcurl looks at it while it waits.
  ASSERT_TRUE(wait_ticks(1));
  // 59 s is inside the 60 s window, so the request must still be waiting.
  clock->advance(59s);
  // At least one look made on the advanced clock.
  ASSERT_TRUE(wait_ticks(2)) << "ended before its window";
  // This brings the clock to exactly 60 s, and the transfer must now end as a Timeout.
  clock->advance(1s);
  auto result = sent.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout) << result.error().message;
  // Not a byte more than the server sent before it stalled.
  EXPECT_EQ(received.load(), 200'000u);
}

TEST_F(HttpClientTest, RefusedPortIsAConnectErrorWithItsCauses) {
  auto response =
      client->fetch(Request::get("http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
  ASSERT_FALSE(response.has_value());
  const HttpError& e = response.error();
  EXPECT_EQ(e.kind, HttpErrorKind::Connect);
  EXPECT_TRUE(e.is_connect());
  // The causes run from libcurl's general message down to the operating system's error.
  ASSERT_GE(e.causes.size(), 2u);
  EXPECT_EQ(e.causes.front(), "Could not connect to server");
  EXPECT_EQ(e.causes.back(), "Connection refused (os error 111)");
}

// The stop is requested once the request has reached the stage the case
// names, never after a guessed time: the stall lasts until the server stops,
// so only the stop can end the request.
TEST_F(HttpClientTest, CancelledRequestReturnsPromptly) {
  // An hour-long stall means any return within 30 s can only come from the stop.
  constexpr auto kPrompt = 30s;  // against an hour's stall

  {
    SCOPED_TRACE("waiting for the head");
    server.script("GET", "/bytes/.*", Fault::stall_before_head());
    std::stop_source stop;
    // The server records a request before its fault acts.
    StopWhenReached canceller(stop, [&] { return !server.requests_to("/bytes/100000").empty(); });
    auto response = client->fetch(Request::get(url("/bytes/100000")).stop_token(stop.get_token()));
    const auto returned = std::chrono::steady_clock::now();
    const auto stopped = canceller.finish();
    ASSERT_FALSE(response.has_value());
    // A stop that comes before the head is a Request error flagged as cancelled.
    EXPECT_TRUE(was_cancelled(response.error()));
    EXPECT_EQ(response.error().kind, HttpErrorKind::Request);
    EXPECT_LT(returned - stopped, kPrompt);
  }
  {
    SCOPED_TRACE("inside the body");
    server.clear_requests();
    server.script("GET", "/bytes/.*", Fault::stall_after(1000));
    std::stop_source stop;
    std::atomic<bool> body_seen{false};
    StopWhenReached canceller(stop, [&] { return body_seen.load(); });
    std::size_t received = 0;
    auto head = client->send(Request::get(url("/bytes/100000")).stop_token(stop.get_token()),
                             [&](std::span<const char> bytes) {
                               received += bytes.size();
                               // While the body waits the sink also gets
                               // empty pieces (the once-a-second tick).
                               if (!bytes.empty()) body_seen = true;
                               return true;
                             });
    const auto returned = std::chrono::steady_clock::now();
    const auto stopped = canceller.finish();
    ASSERT_FALSE(head.has_value());
    EXPECT_TRUE(was_cancelled(head.error()));
    // A stop that comes inside the body is a Body error, still flagged as cancelled.
    EXPECT_EQ(head.error().kind, HttpErrorKind::Body);
    EXPECT_GT(received, 0u);
    // The server stalls after 1000 bytes, so no more than that can have arrived before the stop.
    EXPECT_LE(received, 1000u);
    EXPECT_LT(returned - stopped, kPrompt);
  }
}

TEST_F(HttpClientTest, AlreadyCancelledRequestSendsNothing) {
  std::stop_source stop;
  stop.request_stop();
  auto response = client->fetch(Request::get(url("/echo")).stop_token(stop.get_token()));
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(was_cancelled(response.error()));
  // A token that is already stopped ends the request before anything reaches the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, SinkAndHeadCallbackCanStopTheTransfer) {
  std::size_t received = 0;
  auto head = client->send(Request::get(url("/bytes/10000000")), [&](std::span<const char> b) {
    received += b.size();
    // The sink returns false on the first piece that brings the total to 100,000 bytes or more,
    // which aborts the rest of the 10 MB.
    return received < 100000;
  });
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, HttpErrorKind::Body);
  // A stop by the sink is a Body error, but it is not reported as a cancellation.
  EXPECT_FALSE(was_cancelled(head.error()));

  bool body_seen = false;
  head = client->send(
      Request::get(url("/bytes/1000")), [&](std::span<const char>) { return body_seen = true; },
      [](const ResponseHead& h) { return h.status == 404; });
  ASSERT_FALSE(head.has_value());
  EXPECT_FALSE(body_seen);
}

TEST_F(HttpClientTest, CollectedBodyOverItsLimitIsADecodeError) {
  auto response = client->fetch(Request::get(url("/bytes/5000")), 4096);
  ASSERT_FALSE(response.has_value());
  // A collected body larger than the given limit fails as Decode, not as Body.
  EXPECT_EQ(response.error().kind, HttpErrorKind::Decode);
  // A body of exactly the limit is accepted, so the limit is inclusive.
  response = client->fetch(Request::get(url("/bytes/4096")), 4096);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->body, testing::test_content(0, 4096));
}

TEST_F(HttpClientTest, UndecodableCompressedBodyIsADecodeError) {
  server.script("GET", "/echo",
                Fault::respond(200, "this is not gzip", {{"Content-Encoding", "gzip"}}));
  // The server labels plain text as gzip; decoding fails, and this is reported as Decode.
  auto response = client->fetch(Request::get(url("/echo")).decode_content(true));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Decode);
}

TEST_F(HttpClientTest, CompressedBodyIsDecodedWhenAsked) {
  const std::string text(100000, 'a');
  auto response = client->fetch(Request::post(url("/echo"))
                                    .header("Content-Type", "text/plain")
                                    .body(text)
                                    .decode_content(true));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->body, text);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  // Asking to decode advertises gzip in Accept-Encoding.
  EXPECT_NE(log[0].header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
  // The echo came back compressed, and the body above still equals the original text, so the
  // client decoded it.
  EXPECT_TRUE(response->head.headers.contains("Content-Encoding"));
}

TEST_F(HttpClientTest, FailingBodySourceIsABodyError) {
  struct Case {
    const char* name;
    BodySource source;
  };
  // One source reports failure, and the other returns 0 bytes before the 1000 it declared.
  const std::vector<Case> cases = {
      {"source fails", [](std::span<char>) -> std::optional<std::size_t> { return std::nullopt; }},
      {"source ends early", [](std::span<char>) -> std::optional<std::size_t> { return 0; }},
  };
  for (const auto& c : cases) {
    auto response = client->fetch(Request::put(url("/upload-sink")).body(c.source, 1000));
    ASSERT_FALSE(response.has_value()) << c.name;
    EXPECT_EQ(response.error().kind, HttpErrorKind::Body) << c.name;
  }
}

TEST_F(HttpClientTest, ClientIsSharedAcrossThreads) {
  std::atomic<int> ok{0};
  {
    std::vector<std::jthread> threads;
    // Eight threads each make ten requests, each with a distinct size (1000 + t*100 + i), and each
    // body is checked byte for byte.
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          const std::size_t size = 1000 + static_cast<std::size_t>(t * 100 + i);
          auto r = client->fetch(Request::get(url("/bytes/" + std::to_string(size))));
          if (r && r->body == testing::test_content(0, size)) ++ok;
        }
      });
    }
  }
  // The jthreads join when the block ends, so all 80 results are counted before this check.
  EXPECT_EQ(ok.load(), 80);
}

}  // namespace
}  // namespace tessavon::http
