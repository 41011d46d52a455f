// The listener in this process, on injected time and real TCP connections
// from addresses of 127.0.0.0/8, as it meets a team: behind a reverse proxy
// (the visitor X-Forwarded-For names, believed from a trusted proxy only),
// under a base path, sending the page compressed and cacheable, and keeping
// browser sessions across a restart on the same data folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/unique_fd.hpp"
#include "commands/dispatcher.hpp"
#include "lib/embedded_assets.hpp"
#include "lib/socket/event_hub.hpp"
#include "lib/web/access_tokens.hpp"
#include "lib/web/web_listener.hpp"
#include "support/fake_clock.hpp"
#include "support/gunzip.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace web_listener_proxy_test {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::TempDir;

constexpr const char* kProxy = "127.0.0.1";
constexpr const char* kStranger = "127.0.0.2";
// The text that the refusal body for a visitor past its connection bound must contain; the test
// matches it byte for byte, so it has to stay in step with the listener's message.
constexpr const char* kTooMany = "Quá nhiều kết nối từ địa chỉ này; hãy chờ một chút.";

// One parsed response; a status of 0 means no whole head was read.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // A missing header reads as "", so tests check for absence by comparing with the empty string.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Binding the source address before connect() is what makes the listener see `source` as the peer.
// Any failure returns an empty UniqueFd, which callers test with `!fd`.
UniqueFd connect_from(std::uint16_t port, const char* source) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) return {};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return {};
  return fd;
}

// send() may take only part of the bytes, so this loops over the rest. MSG_NOSIGNAL turns a peer
// that has closed into a false return instead of a SIGPIPE that would end the test process.
bool send_text(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Expects a head ended by a blank CRLF line; without one, the result is the empty Answer.
Answer parse(const std::string& raw) {
  Answer a;
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return a;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // In "HTTP/1.1 200 OK", characters 9 to 11 are "200"; the size guard keeps a short or garbled
  // status line from reaching stoi.
  if (line.size() > 12) a.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    // Only leading spaces are dropped; trailing ones stay in the value.
    value.erase(0, value.find_first_not_of(' '));
    // A repeated header is joined with "\n". Two Set-Cookie lines "a=1; Path=/" and "b=2" become
    // "a=1; Path=/\nb=2", and cookie_of still returns "a=1".
    a.headers[name] = a.headers.contains(name) ? a.headers[name] + "\n" + value : value;
  }
  a.body = raw.substr(head_end + 4);
  return a;
}

// Reads one answer: its head and as many body bytes as it declares (at
// most 30 s); the connection stays usable for the next request.
Answer read_answer(int fd, std::string& raw) {
  // The pattern needs a CRLF on both sides, so the head taken below keeps the CRLF of its last
  // line; without it, a Content-Length sent as the last header would not match and its body would
  // be left unread.
  static const std::regex length(R"(\r\n[Cc]ontent-[Ll]ength: *(\d+)\r\n)");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto end = raw.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::smatch m;
      const std::string head = raw.substr(0, end + 2);
      const std::size_t body =
          std::regex_search(head, m, length) ? std::stoul(m[1].str()) : std::size_t{0};
      // For example, a head ending at end=100 with Content-Length 5 needs 100+4+5 = 109 bytes
      // before the answer is whole.
      if (raw.size() >= end + 4 + body) {
        Answer a = parse(raw.substr(0, end + 4 + body));
        // Only this answer's bytes are taken; anything after it stays in `raw` for the next
        // read_answer on the same keep-alive connection.
        raw.erase(0, end + 4 + body);
        return a;
      }
    }
    pollfd p{fd, POLLIN, 0};
    // A 200 ms poll lets the 30 s deadline be checked even while nothing arrives.
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    // The peer closed or recv failed; the loop ends and the failure below reports what had
    // arrived.
    if (n <= 0) break;
    raw.append(chunk, static_cast<std::size_t>(n));
  }
  ADD_FAILURE() << "no whole answer: " << raw;
  return {};
}

// Defaults to GET /session from kProxy, so each test names only the fields that differ.
struct Call {
  std::string method = "GET";
  std::string path = "/session";
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  const char* from = kProxy;
};

class WebListenerProxyTest : public ::testing::Test {
 protected:
  // Writes one Control-scope token named "laptop" into the data folder; its secret is the right
  // token in every sign-in, and the last test revokes it by that name.
  void SetUp() override {
    AccessTokenFile tokens(dir_.path());
    auto control = tokens.create("laptop", AccessScope::Control, 1);
    ASSERT_TRUE(control);
    control_ = control->secret;
  }
  // `tune` runs after the shared defaults, so a test's settings win. The ASSERT only returns from
  // start(), so a failed start leaves listener_ null for the caller.
  void start(const std::function<void(WebListenerOptions&)>& tune = {}) {
    WebListenerOptions options;
    options.clock = clock_;
    options.machine_name = "server";
    options.data_dir = dir_.path();
    options.assets = &embedded_assets();
    options.page_policy = std::string(kBrowserPagePolicy);
    if (tune) tune(options);
    auto started = WebListener::start(dispatcher_, hub_,
                                      std::make_shared<AccessTokenFile>(dir_.path()), options);
    ASSERT_TRUE(started) << started.error().message();
    listener_ = std::move(*started);
  }
  // Each text may be a single address or a CIDR range; one that does not parse fails the test and
  // stops the loop.
  static void trust(WebListenerOptions& options, std::initializer_list<const char*> proxies) {
    for (const char* text : proxies) {
      auto range = AddressRange::parse(text);
      ASSERT_TRUE(range) << text;
      options.trusted_proxies.push_back(*range);
    }
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(listener_->port()); }

  // With `close` false the request asks for keep-alive, which the event-stream and
  // pooled-connection tests need to reuse a socket.
  std::string request_text(const Call& call, bool close = true) const {
    std::string text = call.method + " " + call.path + " HTTP/1.1\r\nHost: " + host() + "\r\n";
    if (close) text += "Connection: close\r\n";
    for (const auto& h : call.headers) text += h + "\r\n";
    // Only POST bodies get a type and length; GET calls send none.
    if (call.method == "POST")
      text +=
          "Content-Type: application/json\r\nContent-Length: " + std::to_string(call.body.size()) +
          "\r\n";
    return text + "\r\n" + call.body;
  }
  // Opens a new connection from call.from for each call, so the listener sees that peer address
  // every time.
  Answer http(const Call& call) const {
    UniqueFd fd = connect_from(listener_->port(), call.from);
    if (!fd || !send_text(fd.get(), request_text(call))) {
      ADD_FAILURE() << "no connection from " << call.from;
      return {};
    }
    std::string raw;
    return read_answer(fd.get(), raw);
  }
  // A browser's sign-in, passed on by the proxy (or sent straight from
  // `from`) for the visitor `client` ("": no X-Forwarded-For).
  Answer sign_in(const std::string& token, const std::string& client,
                 const char* from = kProxy) const {
    // The path starts with base_, so the same helper signs in under a base path. Origin and
    // X-Tessavon-Request go on every sign-in, so the tests exercise only the visitor rules.
    Call call{.method = "POST",
              .path = base_ + "/signin",
              .headers = {"X-Tessavon-Request: 1", "Origin: http://" + host()},
              .body = nlohmann::json{{"token", token}}.dump(),
              .from = from};
    // With no header, the listener has only the TCP peer address to count the request against.
    if (!client.empty()) call.headers.push_back("X-Forwarded-For: " + client);
    return http(call);
  }
  // Keeps the "name=value" part before the first ';', ready to send back in a Cookie header.
  static std::string cookie_of(const Answer& a) {
    const std::string set = a.header("set-cookie");
    const auto end = set.find(';');
    return set.substr(0, end);
  }

  // Members are destroyed in reverse order, so listener_, declared last, goes before the clock,
  // dispatcher, hub and folder it was given.
  TempDir dir_;
  // Injected time: tests move it forward to end lockouts and session lifetimes without waiting.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Dispatcher dispatcher_;
  std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>(nullptr, 1);
  std::string control_;
  // Empty except in the base-path test; it has no trailing slash because sign_in appends "/signin"
  // to it.
  std::string base_;
  std::unique_ptr<WebListener> listener_;
};

// Which visitor the listener takes a request for shows in whom five wrong
// tokens lock out: the right token from that visitor waits, from another
// it signs in.
TEST_F(WebListenerProxyTest, ForwardedForIsBelievedFromATrustedProxyOnly) {
  start([](WebListenerOptions& o) { trust(o, {kProxy, "10.0.0.0/8"}); });
  struct Probe {
    const char* from;
    const char* forwarded;  // "": none
  };
  struct Case {
    const char* what;
    Probe guesses;
    Probe locked;  // the visitor the guesses were counted for
    Probe free;    // someone else
  };
  const Case cases[] = {
      {"the proxy names the visitor",
       {kProxy, "203.0.113.5"},
       {kProxy, "203.0.113.5"},
       {kProxy, "198.51.100.1"}},
      {"what the visitor forged left of it is not believed",
       {kProxy, "198.51.100.1, 203.0.113.5"},
       {kProxy, "203.0.113.5"},
       {kProxy, "198.51.100.1"}},
      {"trusted hops are walked through",
       {kProxy, "203.0.113.5, 10.1.2.3"},
       {kProxy, "203.0.113.5"},
       {kProxy, "10.1.2.3"}},
      {"without the header, the proxy itself", {kProxy, ""}, {kProxy, ""}, {kProxy, "203.0.113.5"}},
      {"a stranger's header is ignored",
       {kStranger, "203.0.113.5"},
       {kStranger, ""},
       {kProxy, "203.0.113.5"}},
  };
  for (const Case& c : cases) {
    // Five wrong tokens, each answered 401, fill the visitor's allowance; the right token that
    // follows must then get 429.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(
          sign_in("tsv_guess" + std::to_string(i), c.guesses.forwarded, c.guesses.from).status, 401)
          << c.what;
    const Answer locked = sign_in(control_, c.locked.forwarded, c.locked.from);
    EXPECT_EQ(locked.status, 429) << c.what << ": " << locked.body;
    const Answer free = sign_in(control_, c.free.forwarded, c.free.from);
    EXPECT_EQ(free.status, 200) << c.what << ": " << free.body;
    clock_->advance(61s);  // every wait over before the next case
  }
}

TEST_F(WebListenerProxyTest, OneVisitorsGuessesBehindTheProxyLockOutThatVisitorOnly) {
  start([](WebListenerOptions& o) { trust(o, {kProxy}); });
  std::vector<int> statuses;
  for (int i = 0; i < 7; ++i)
    statuses.push_back(sign_in("tsv_guess" + std::to_string(i), "203.0.113.5").status);
  // Per the expectation, the sixth and seventh tries are refused with 429 once five have failed.
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 429, 429}));
  const Answer waiting = sign_in(control_, "203.0.113.5");
  EXPECT_EQ(waiting.status, 429) << "that visitor waits, even with the right token";
  // Retry-After must be present and a positive number of seconds.
  EXPECT_GT(std::atoi(waiting.header("retry-after").c_str()), 0);
  // A bearer request counts for the same visitor through the same header, so it is refused as
  // well.
  const Answer bearer =
      http({.headers = {"Authorization: Bearer " + control_, "X-Forwarded-For: 203.0.113.5"}});
  EXPECT_EQ(bearer.status, 429) << "nor is a bearer token a way around it";

  const Answer colleague = sign_in(control_, "198.51.100.1");
  EXPECT_EQ(colleague.status, 200) << "a colleague behind the same proxy: " << colleague.body;
  // No header: the visitor is the proxy's own address, which the guesses were not counted for.
  const Answer owner = sign_in(control_, "");
  EXPECT_EQ(owner.status, 200) << "nor is the proxy's own address locked out";
  EXPECT_EQ(
      http({.headers = {"Authorization: Bearer " + control_, "X-Forwarded-For: 198.51.100.1"}})
          .status,
      200);
  // 61 s is past the wait that the guesses started.
  clock_->advance(61s);
  EXPECT_EQ(sign_in(control_, "203.0.113.5").status, 200) << "never for good";
}

TEST_F(WebListenerProxyTest, AVisitorPastItsConnectionsIsAnsweredAndTheProxyKeepsItsConnection) {
  // Only the proxy is trusted, so the bound applies to visitors named in X-Forwarded-For.
  start([](WebListenerOptions& o) {
    trust(o, {kProxy});
    o.max_connections_per_source = 2;
    // A stream whose reader left is noticed at its next keep-alive.
    o.keep_alive = 50ms;
  });
  const std::string bearer = "Authorization: Bearer " + control_;
  // Two event streams hold the visitor's two shares while they run.
  std::vector<UniqueFd> streams;
  // Each stream counts as held once "retry:" has arrived, since that shows the listener has
  // answered and is keeping it open.
  for (int i = 0; i < 2; ++i) {
    UniqueFd fd = connect_from(listener_->port(), kProxy);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(send_text(
        fd.get(),
        request_text({.path = "/events", .headers = {bearer, "X-Forwarded-For: 203.0.113.5"}},
                     false)));
    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (raw.find("retry:") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd.get(), chunk, sizeof(chunk), 0);
      if (n <= 0) break;
      raw.append(chunk, static_cast<std::size_t>(n));
    }
    ASSERT_NE(raw.find("retry:"), std::string::npos) << raw;
    streams.push_back(std::move(fd));
  }
  // More proxy connections than the bound are fine; a third request of the
  // same visitor is not, and is told so instead of being cut off.
  UniqueFd pooled = connect_from(listener_->port(), kProxy);
  // By now kProxy holds three connections, one over the bound of 2; only the third request from
  // the same visitor is meant to be refused.
  ASSERT_TRUE(pooled);
  std::string raw;
  ASSERT_TRUE(send_text(
      pooled.get(), request_text({.headers = {bearer, "X-Forwarded-For: 203.0.113.5"}}, false)));
  const Answer refused = read_answer(pooled.get(), raw);
  EXPECT_EQ(refused.status, 429) << refused.body;
  EXPECT_NE(refused.body.find(kTooMany), std::string::npos) << refused.body;
  EXPECT_NE(refused.header("retry-after"), "");
  // No "close" in Connection: the refusal leaves this shared proxy connection open for the next
  // request.
  EXPECT_EQ(refused.header("connection").find("close"), std::string::npos);
  // The same connection carries a colleague's request next.
  ASSERT_TRUE(send_text(
      pooled.get(), request_text({.headers = {bearer, "X-Forwarded-For: 198.51.100.1"}}, false)));
  const Answer colleague = read_answer(pooled.get(), raw);
  EXPECT_EQ(colleague.status, 200) << colleague.body;
  // A stream that ends gives its share back.
  streams.pop_back();
  Answer again;
  // Up to 200 tries 50 ms apart, about 10 s, for a keep-alive write to find the dropped stream and
  // give back its share.
  for (int tries = 0; tries < 200 && again.status != 200; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(50ms);  // until the keep-alive finds it gone
    again = http({.headers = {bearer, "X-Forwarded-For: 203.0.113.5"}});
  }
  EXPECT_EQ(again.status, 200) << again.body;
}

TEST_F(WebListenerProxyTest, UnderABasePathThePageAndItsCallsLiveThereAndNothingElse) {
  // The option has a trailing slash and base_ has none, so both forms are exercised.
  base_ = "/tessavon";
  start([](WebListenerOptions& o) { o.base_path = "/tessavon/"; });
  const Answer bare = http({.path = "/tessavon"});
  EXPECT_EQ(bare.status, 308);
  EXPECT_EQ(bare.header("location"), "/tessavon/");
  // "/tessavonx" checks that the base path matches only as a whole segment, not as a bare prefix.
  for (const char* outside : {"/", "/signin", "/session", "/tessavonx", "/assets/x.js", "/rpc"})
    EXPECT_EQ(http({.path = outside, .headers = {"Authorization: Bearer " + control_}}).status, 404)
        << outside;

  const Answer unsigned_page = http({.path = "/tessavon/"});
  EXPECT_EQ(unsigned_page.status, 303);
  EXPECT_EQ(unsigned_page.header("location"), "/tessavon/signin");
  const Answer form = http({.path = "/tessavon/signin"});
  EXPECT_EQ(form.status, 200);
  // A relative src resolves against "/tessavon/signin" to "/tessavon/signin.js", the address
  // checked next.
  EXPECT_NE(form.body.find(R"(src="signin.js")"), std::string::npos) << "a relative address";
  EXPECT_EQ(http({.path = "/tessavon/signin.js"}).status, 200);

  const Answer signed_in = sign_in(control_, "");
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  // The cookie is scoped to the base path, so a browser sends it only there.
  EXPECT_NE(signed_in.header("set-cookie").find("Path=/tessavon/;"), std::string::npos)
      << signed_in.header("set-cookie");
  const std::string cookie = "Cookie: " + cookie_of(signed_in);
  EXPECT_EQ(http({.path = "/tessavon/session", .headers = {cookie}}).status, 200);
  const Answer info =
      http({.method = "POST",
            .path = "/tessavon/rpc",
            .headers = {cookie, "X-Tessavon-Request: 1", "Origin: http://" + host()},
            .body = R"({"jsonrpc":"2.0","id":1,"method":"engine_info"})"});
  EXPECT_EQ(info.status, 200) << info.body;
  EXPECT_NE(info.body.find("\"result\""), std::string::npos) << info.body;

  // The page names its files relatively, so they load from under the path.
  const Answer page = http({.path = "/tessavon/", .headers = {cookie}});
  ASSERT_EQ(page.status, 200);
  std::smatch m;
  // Takes the first script tag with a src attribute; the test needs at least one on the page.
  const std::regex script(R"re(<script[^>]* src="([^"]+)")re");
  ASSERT_TRUE(std::regex_search(page.body, m, script)) << page.body;
  std::string src = m[1].str();
  // A src starting with '/' would load from outside the base path.
  EXPECT_NE(src.front(), '/') << src;
  if (src.starts_with("./")) src.erase(0, 2);
  EXPECT_EQ(http({.path = "/tessavon/" + src, .headers = {cookie}}).status, 200) << src;
}

TEST_F(WebListenerProxyTest, ThePageGoesOutCompressedTheDigestNamedFilesForGoodTheRestRevalidated) {
  start();
  const std::string bearer = "Authorization: Bearer " + control_;
  const AssetTable& table = embedded_assets();
  const Asset* index = table.find("/index.html");
  ASSERT_NE(index, nullptr);

  // The client offers "gzip, br" and the test expects gzip back.
  const Answer first = http({.path = "/", .headers = {bearer, "Accept-Encoding: gzip, br"}});
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.header("content-encoding"), "gzip");
  // The decompressed body must equal the embedded bytes exactly.
  EXPECT_EQ(testing::gunzip(first.body), asset_bytes(*index));
  EXPECT_EQ(first.header("cache-control"), "private, no-cache");
  EXPECT_EQ(first.header("etag"), index->etag);
  EXPECT_EQ(first.header("vary"), "Accept-Encoding");
  EXPECT_NE(first.header("content-security-policy").find("script-src 'self'"), std::string::npos);

  // A matching ETag gets a 304 with an empty body and the same ETag.
  const Answer second =
      http({.path = "/", .headers = {bearer, "If-None-Match: " + first.header("etag")}});
  EXPECT_EQ(second.status, 304);
  EXPECT_EQ(second.body, "");
  EXPECT_EQ(second.header("etag"), index->etag);
  // A stale ETag gets the whole page; this request has no Accept-Encoding, so the page comes back
  // uncompressed.
  const Answer changed = http({.path = "/", .headers = {bearer, R"(If-None-Match: "stale")"}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.header("content-encoding"), "") << "no gzip unless asked for";
  EXPECT_EQ(changed.body, asset_bytes(*index));

  // Without a credential nothing is revealed, not even whether it changed.
  EXPECT_EQ(
      http({.path = "/index.html", .headers = {"If-None-Match: " + first.header("etag")}}).status,
      303);

  // Counts the immutable assets, which have to be cacheable for a year.
  std::size_t named = 0;
  for (const Asset& asset : table.assets) {
    if (!asset.immutable) continue;
    ++named;
    const Answer a =
        http({.path = std::string(asset.path), .headers = {bearer, "Accept-Encoding: gzip"}});
    EXPECT_EQ(a.status, 200) << asset.path;
    EXPECT_EQ(a.header("cache-control"), "private, max-age=31536000, immutable") << asset.path;
    // Bodies are compared only for assets that carry a gzip form.
    if (!asset.gzip.empty()) {
      EXPECT_EQ(testing::gunzip(a.body), asset_bytes(asset)) << asset.path;
    }
  }
  // A build without the interface embeds the placeholder page, which has no
  // bundle; the built page's bundle lives under /assets/ named by its digest.
  const bool built_page = std::ranges::any_of(
      table.assets, [](const Asset& asset) { return asset.path.starts_with("/assets/"); });
  // The placeholder page has no /assets/ bundle, so zero immutable assets is allowed only then.
  if (built_page) {
    EXPECT_GT(named, 0u) << "the built page names its bundle by its digest";
  }
}

TEST_F(WebListenerProxyTest, BrowserSessionsOutliveARestartAndEndAtRevocation) {
  start();
  const Answer kept = sign_in(control_, "");
  // A second session from the same token; it is signed out before the restart so both outcomes can
  // be checked after it.
  const Answer left = sign_in(control_, "");
  ASSERT_EQ(kept.status, 200);
  ASSERT_EQ(left.status, 200);
  const std::string kept_cookie = cookie_of(kept);
  const std::string left_cookie = cookie_of(left);
  EXPECT_EQ(http({.method = "POST",
                  .path = "/signout",
                  .headers = {"Cookie: " + left_cookie, "X-Tessavon-Request: 1",
                              "Origin: http://" + host()}})
                .status,
            200);

  // The old listener is gone before the new one starts on the same data folder, so sessions can
  // come back only through what was saved there.
  listener_.reset();
  start();
  EXPECT_EQ(http({.path = "/session", .headers = {"Cookie: " + kept_cookie}}).status, 200)
      << "the restart signed the browser out";
  EXPECT_EQ(http({.path = "/session", .headers = {"Cookie: " + left_cookie}}).status, 401)
      << "a signed-out session came back";

  // The session file must be readable by its owner only, mode 0600.
  const auto file = dir_.path() / kWebSessionsFileName;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The session id is the cookie value after '='; the file must hold its SHA-256 hex and neither
  // the id itself nor the token.
  const std::string id = kept_cookie.substr(kept_cookie.find('=') + 1);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(text.find(id), std::string::npos) << "the file holds a session id";
  EXPECT_NE(text.find(sha256_hex(id)), std::string::npos);
  EXPECT_EQ(text.find(control_), std::string::npos);

  AccessTokenFile tokens(dir_.path());
  // The token is revoked through a separate AccessTokenFile on the same folder, and the very next
  // request with the kept cookie must be refused.
  ASSERT_TRUE(tokens.revoke("laptop"));
  EXPECT_EQ(http({.path = "/session", .headers = {"Cookie: " + kept_cookie}}).status, 401)
      << "revocation ends a session at once";
}

}  // namespace web_listener_proxy_test
}  // namespace tessavon
