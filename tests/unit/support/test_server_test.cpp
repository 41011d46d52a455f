// The test server's own machinery: routes, the request log, scripted faults
// and Range answers, driven through the product's HTTP client.
#include "support/test_server.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "http_client/client.hpp"
#include "support/test_content.hpp"

namespace tessavon::testing {
namespace {

using namespace std::chrono_literals;
using http::HttpClient;
using tessavon::HttpErrorKind;
using http::Request;

// Each test gets its own server and a client built with default options. Dereferencing the result
// assumes that creation succeeds.
class TestServerTest : public ::testing::Test {
 protected:
  TestServer server;
  std::shared_ptr<HttpClient> client = *HttpClient::create({});
  std::string url(const std::string& path) const { return server.base_url() + path; }
  // A fetch that returns no response counts as -1, so it can never equal a real status.
  int status_of(const Request& r) {
    auto response = client->fetch(r);
    return response ? response->head.status : -1;
  }
};

// Scripted faults are matched by method and by a regex on the path. They are used one per request
// in the order given, and once they run out the normal handler answers again.
TEST_F(TestServerTest, StatusSequenceThenTheHandler) {
  server.script("GET", "/bytes/.*",
                {Fault::respond(503, "busy"), Fault::respond(429, "", {{"Retry-After", "1"}})});
  EXPECT_EQ(server.pending_faults("GET", "/bytes/.*"), 2u);
  // Another method or path is not affected.
  EXPECT_EQ(status_of(Request::post(url("/echo"))), 200);
  auto first = client->fetch(Request::get(url("/bytes/10")));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->head.status, 503);
  EXPECT_EQ(first->body, "busy");
  auto second = client->fetch(Request::get(url("/bytes/10")));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->head.status, 429);
  EXPECT_EQ(second->head.headers.get("Retry-After"), "1");
  EXPECT_EQ(status_of(Request::get(url("/bytes/10"))), 200);
  EXPECT_EQ(server.pending_faults("GET", "/bytes/.*"), 0u);
}

// A request is logged even when its fault closes the connection before any head is sent, so the
// log keeps order and includes failures.
TEST_F(TestServerTest, RecordsEveryRequestIncludingFaultedOnes) {
  server.script("*", "/echo", Fault::close_before_head());
  EXPECT_FALSE(client->fetch(Request::put(url("/echo?a=%20b&c")).header("X-One", "1").body("payload"))
                   .has_value());
  ASSERT_TRUE(client->fetch(Request::get(url("/nothing/here"))).has_value());
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  // target keeps the raw query and path drops it, while header lookup ignores case, as "X-One" is
  // found as "x-one".
  EXPECT_EQ(log[0].method, "PUT");
  EXPECT_EQ(log[0].target, "/echo?a=%20b&c");
  EXPECT_EQ(log[0].path, "/echo");
  EXPECT_EQ(log[0].header("x-one"), "1");
  EXPECT_EQ(log[0].body, "payload");
  EXPECT_EQ(log[0].body_size, 7u);
  EXPECT_EQ(log[1].path, "/nothing/here");
  EXPECT_EQ(server.requests_to("/echo").size(), 1u);
  // clear_requests empties the log, so later checks count only new requests.
  server.clear_requests();
  EXPECT_TRUE(server.requests().empty());
}

// Only the first recorded_body_limit bytes of a body are kept, but body_size still counts all of
// them: 10 bytes are kept as "0123".
TEST(TestServerOptionsTest, RecordedBodyIsCappedButCounted) {
  TestServer::Options options;
  options.recorded_body_limit = 4;
  TestServer server(options);
  auto client = *HttpClient::create({});
  ASSERT_TRUE(client->fetch(Request::post(server.base_url() + "/echo").body("0123456789")));
  ASSERT_TRUE(client->fetch(Request::put(server.base_url() + "/upload-sink").body("abcdefgh")));
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].body, "0123");
  EXPECT_EQ(log[0].body_size, 10u);
  EXPECT_EQ(log[1].body, "abcd");
  EXPECT_EQ(log[1].body_size, 8u);
}

// A route added in the test takes precedence over the built-in /echo. Regex groups reach the
// handler as captures in order, so /items/abc/42 gives "abc:42".
TEST_F(TestServerTest, NewestRouteWinsAndCapturesArePassed) {
  server.route("GET", "/items/([a-z]+)/(\\d+)", [](Call& call, httplib::Response& res) {
    res.status = 201;
    res.set_content(call.captures.at(0) + ":" + call.captures.at(1), "text/plain");
  });
  auto response = client->fetch(Request::get(url("/items/abc/42")));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->head.status, 201);
  EXPECT_EQ(response->body, "abc:42");

  server.route("*", "/echo", [](Call&, httplib::Response& res) { res.status = 418; });
  EXPECT_EQ(status_of(Request::post(url("/echo"))), 418);
  // A path that no route matches is answered 404.
  EXPECT_EQ(status_of(Request::get(url("/missing"))), 404);
}

// A Range request gets 206 with Content-Range and exactly that slice of the deterministic content:
// 1000 bytes starting at offset 1000.
TEST_F(TestServerTest, RangeGivesPartialContentButNotForExplicitStatuses) {
  auto response = client->fetch(Request::get(url("/bytes/100000")).header("Range", "bytes=1000-1999"));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->head.status, 206);
  EXPECT_EQ(response->head.headers.get("Content-Range"), "bytes 1000-1999/100000");
  EXPECT_EQ(response->body, test_content(1000, 1000));

  // A scripted response ignores Range and sends its whole status and body.
  server.script("GET", "/bytes/.*", Fault::respond(503, "whole error body"));
  response = client->fetch(Request::get(url("/bytes/100000")).header("Range", "bytes=2-5"));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->head.status, 503);
  EXPECT_EQ(response->body, "whole error body");
}

// After the delay the request is served normally, so the body is the ordinary content and the wait
// lasts at least 100ms.
TEST_F(TestServerTest, DelayedRequestIsThenHandled) {
  server.script("GET", "/bytes/.*", Fault::delayed(100ms));
  const auto started = std::chrono::steady_clock::now();
  auto response = client->fetch(Request::get(url("/bytes/10")));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->body, test_content(0, 10));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

// The two faults serve two requests in turn. The first stalls before the head and fails as a
// Request error; the second sends 500 bytes, then stalls and fails as a Body error.
TEST_F(TestServerTest, StallsEndWithAClosedConnection) {
  server.script("GET", "/bytes/.*", {Fault::stall_before_head(100ms), Fault::stall_after(500, 100ms)});
  auto response = client->fetch(Request::get(url("/bytes/100000")));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Request);
  std::size_t received = 0;
  // The callback returns true to keep reading, so the count shows exactly how many body bytes
  // arrived before the connection closed.
  auto head = client->send(Request::get(url("/bytes/100000")), [&](std::span<const char> b) {
    received += b.size();
    return true;
  });
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().kind, HttpErrorKind::Body);
  EXPECT_EQ(received, 500u);
}

// Destroying the server ends a stalled request, and the caller gets an error instead of hanging.
TEST(TestServerLifetimeTest, StopsWhileARequestIsStalled) {
  auto client = *HttpClient::create({});
  std::optional<http::HttpResult<http::Response>> outcome;
  std::jthread caller;
  {
    TestServer server;
    server.script("GET", "/bytes/.*", Fault::stall_before_head());
    caller = std::jthread([&, url = server.base_url() + "/bytes/10"] {
      outcome = client->fetch(Request::get(url));
    });
    while (server.requests().empty()) std::this_thread::sleep_for(5ms);
  }
  caller.join();
  // fetch did return, so outcome is filled, but the result it holds is an error.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
}

}  // namespace
}  // namespace tessavon::testing
