/*
 * Tests build_http_clients: it must make twelve HTTP/2 and twelve HTTP/3 lane clients plus one
 * metadata client, with fixed timeouts and user agents, a lane counter and HTTP/3 flag that copies
 * share, and a private trusted-roots.pem in data_dir when extra roots are given. The make_client
 * hook in PoolOptions replaces HttpClient::create, so chosen builds can be made to fail and the
 * tests can check which failures the pool absorbs and which end the build. The Caddy fixture then
 * sends real requests through a TLS front, checking on the wire the protocol each client
 * negotiates and the User-Agent it sends.
 */
#include "http_client/pool.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http_client/root_certificates.hpp"
#include "support/caddy.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace tessavon::http {
namespace {

using testing::CaddyFront;
using testing::TempDir;
using testing::TestServer;

// Built with no extra roots; collecting raw pointers proves the 24 lane clients are separate
// objects, not one client repeated.
TEST(PoolTest, ShapeAndSettingsOfEveryClient) {
  TempDir dir;
  PoolOptions options;
  options.data_dir = dir.path();
  auto pool = build_http_clients({}, options);
  ASSERT_TRUE(pool.has_value()) << pool.error().message;
  ASSERT_EQ(pool->http2.size(), 12u);
  ASSERT_EQ(pool->http3.size(), 12u);
  std::set<const HttpClient*> distinct;
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(pool->http2[i]->config().version, HttpVersion::Http2Tls);
    EXPECT_EQ(pool->http2[i]->config().connect_timeout, std::chrono::seconds(15));
    // Lane clients have a zero overall timeout and only a connect timeout (15 s for HTTP/2, 6 s
    // for HTTP/3); the metadata client alone gets a 25 s total.
    EXPECT_EQ(pool->http2[i]->config().timeout.count(), 0);
    EXPECT_EQ(pool->http3[i]->config().version, HttpVersion::Http3Only);
    EXPECT_EQ(pool->http3[i]->config().connect_timeout, std::chrono::seconds(6));
    EXPECT_EQ(pool->http3[i]->config().timeout.count(), 0);
    distinct.insert(pool->http2[i].get());
    distinct.insert(pool->http3[i].get());
  }
  EXPECT_EQ(distinct.size(), 24u);
  EXPECT_EQ(pool->metadata->config().connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(pool->metadata->config().timeout, std::chrono::seconds(25));
  // The primary client is lane 0's HTTP/2 client, as the same shared_ptr.
  EXPECT_EQ(primary_client(*pool), pool->http2[0]);
  EXPECT_EQ(pool->next_lane->load(), 0u);
  EXPECT_TRUE(pool->http3_usable->load());
  // No extra roots: the system's roots, and no file of our own.
  EXPECT_TRUE(pool->metadata->config().ca_file.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "trusted-roots.pem"));

  // Copies share the counter and the flag.
  HttpClients copy = *pool;
  // next_lane and http3_usable are reached through pointers, so the copy's increment to 1 and its
  // store of false are seen through the original.
  copy.next_lane->fetch_add(1);
  copy.http3_usable->store(false);
  EXPECT_EQ(pool->next_lane->load(), 1u);
  EXPECT_FALSE(pool->http3_usable->load());
}

TEST(PoolTest, UserAgents) {
  // The HTTP/2 agent is compared whole; the HTTP/3 and metadata agents only by their shared prefix
  // and their distinct suffixes.
  EXPECT_EQ(http2_user_agent(), "Tessavon/0.2 (C++; WebKitGTK)");
  EXPECT_TRUE(http3_user_agent().ends_with("; HTTP3)"));
  EXPECT_TRUE(metadata_user_agent().ends_with("; Meta)"));
  EXPECT_TRUE(http3_user_agent().starts_with("Tessavon/0.2 ("));
  EXPECT_TRUE(metadata_user_agent().starts_with("Tessavon/0.2 ("));
}

// A factory whose HTTP/3 builds fail for the chosen slots.
ClientFactory failing_http3(std::set<int> failing_slots) {
  // The counter is shared by every copy of the factory and rises only on HTTP/3 builds, because
  // the && stops before the increment for other versions; so each HTTP/3 build takes the next slot
  // number from 0.
  auto slot = std::make_shared<int>(0);
  return [failing_slots, slot](const ClientConfig& c) -> HttpResult<std::shared_ptr<HttpClient>> {
    if (c.version == HttpVersion::Http3Only && failing_slots.contains((*slot)++)) {
      return std::unexpected(builder_error("HTTP client could not be built", "injected"));
    }
    return HttpClient::create(c);
  };
}

// A failed HTTP/3 build does not fail the pool: that slot holds the HTTP/2 client of the same
// index, the very same pointer.
TEST(PoolTest, Http3SlotThatCannotBeBuiltIsTheHttp2ClientOfItsIndex) {
  TempDir dir;
  PoolOptions options;
  options.data_dir = dir.path();
  options.make_client = failing_http3({3});
  auto pool = build_http_clients({}, options);
  ASSERT_TRUE(pool.has_value());
  for (std::size_t i = 0; i < 12; ++i) {
    if (i == 3) {
      EXPECT_EQ(pool->http3[i], pool->http2[i]);
    } else {
      EXPECT_NE(pool->http3[i], pool->http2[i]) << i;
      EXPECT_EQ(pool->http3[i]->config().version, HttpVersion::Http3Only) << i;
    }
  }

  std::set<int> all;
  for (int i = 0; i < 12; ++i) all.insert(i);
  options.make_client = failing_http3(all);
  pool = build_http_clients({}, options);
  ASSERT_TRUE(pool.has_value());
  // Vector equality compares the shared_ptrs element by element, so with all twelve builds failing
  // each HTTP/3 slot is its HTTP/2 counterpart.
  EXPECT_EQ(pool->http3, pool->http2);
}

// Unlike HTTP/3, a failed build of Http2Tls or of Any (the metadata client's version here) fails
// the whole pool, and the factory's message comes through unchanged.
TEST(PoolTest, FailingHttp2OrMetadataClientFailsTheBuild) {
  for (HttpVersion failing : {HttpVersion::Http2Tls, HttpVersion::Any}) {
    TempDir dir;
    PoolOptions options;
    options.data_dir = dir.path();
    options.make_client = [failing](const ClientConfig& c) -> HttpResult<std::shared_ptr<HttpClient>> {
      if (c.version == failing) return std::unexpected(builder_error("broken", "injected"));
      return HttpClient::create(c);
    };
    auto pool = build_http_clients({}, options);
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().message, "broken");
  }
}

// The pool in front of Caddy, trusting Caddy's CA through SSL_CERT_FILE.
class PoolThroughCaddyTest : public ::testing::Test {
 protected:
  // Caddy fronts the test server's port; the lookup gives Caddy's root CA only for SSL_CERT_FILE,
  // so roots holds that CA and the pool must write it into dir.
  void SetUp() override {
    if (!CaddyFront::available()) GTEST_SKIP() << "caddy is not installed";
    caddy = std::make_unique<CaddyFront>(server.port());
    const std::string ca = caddy->root_ca().string();
    roots = load_extra_root_certificates([ca](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "SSL_CERT_FILE") return ca;
      return std::nullopt;
    });
    ASSERT_FALSE(roots.empty());
    PoolOptions options;
    options.data_dir = dir.path();
    auto built = build_http_clients(roots, options);
    ASSERT_TRUE(built.has_value()) << built.error().message;
    pool = std::move(*built);
    server.clear_requests();  // Caddy's readiness probe
  }

  std::string url(const std::string& path) const { return caddy->base_url() + path; }

  TestServer server;
  TempDir dir;
  std::unique_ptr<CaddyFront> caddy;
  std::vector<std::string> roots;
  HttpClients pool;
};

// Lane 5 is a middle lane; each case clears the log, posts its own name to /echo, and checks the
// echo, the negotiated protocol, and the User-Agent the test server saw after Caddy forwarded the
// request. The metadata client is expected to speak HTTP/2.
TEST_F(PoolThroughCaddyTest, EachKindSpeaksItsProtocolAndSendsItsUserAgent) {
  struct Case {
    const char* name;
    std::shared_ptr<HttpClient> client;
    Protocol protocol;
    std::string user_agent;
  };
  const std::vector<Case> cases = {
      {"http2", pool.http2[5], Protocol::Http2, http2_user_agent()},
      {"http3", pool.http3[5], Protocol::Http3, http3_user_agent()},
      {"metadata", pool.metadata, Protocol::Http2, metadata_user_agent()},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    auto response = c.client->fetch(Request::post(url("/echo")).body(c.name));
    ASSERT_TRUE(response.has_value()) << c.name << ": " << response.error().message;
    EXPECT_EQ(response->head.status, 200) << c.name;
    EXPECT_EQ(response->body, c.name);
    EXPECT_EQ(response->head.protocol, c.protocol) << c.name;
    const auto log = server.requests_to("/echo");
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].header("User-Agent"), c.user_agent) << c.name;
  }
}

// Every lane client shares the metadata client's ca_file; masking with perms::all leaves only the
// nine permission bits, which must be exactly 0600.
TEST_F(PoolThroughCaddyTest, TrustedRootsFileHoldsCaddysCaAndIsPrivate) {
  const std::string ca_file = pool.metadata->config().ca_file;
  ASSERT_FALSE(ca_file.empty());
  EXPECT_EQ(std::filesystem::path(ca_file), dir / "trusted-roots.pem");
  EXPECT_EQ(std::filesystem::status(ca_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const auto& client : pool.http2) EXPECT_EQ(client->config().ca_file, ca_file);
  for (const auto& client : pool.http3) EXPECT_EQ(client->config().ca_file, ca_file);
}

// A second pool in another folder, given no extra roots, cannot verify Caddy's certificate: a
// Connect error, and nothing reaches the test server. The fixture's pool then succeeds on the same
// URL, so the refusal comes from trust alone.
TEST_F(PoolThroughCaddyTest, MetadataClientWithoutCaddysCaIsRefused) {
  TempDir other;
  PoolOptions options;
  options.data_dir = other.path();
  auto plain = build_http_clients(load_extra_root_certificates([](const char*) {
                                    return std::optional<std::string>();
                                  }),
                                  options);
  ASSERT_TRUE(plain.has_value());
  auto response = plain->metadata->fetch(Request::get(url("/echo")));
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Connect) << response.error().message;
  EXPECT_TRUE(server.requests().empty());

  response = pool.metadata->fetch(Request::get(url("/echo")));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PoolThroughCaddyTest, Http3WithoutUdpListenerIsAConnectError) {
  // A TCP listener but no UDP one on the port: only QUIC can fail here.
  const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from zero-initialization, so the kernel picks one; getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(tcp, 4), 0);
  ::getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string target = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  // The listener is closed only after the fetch returns, so the TCP port stays taken for the whole
  // attempt.
  auto response = pool.http3[0]->fetch(Request::get(target));
  ::close(tcp);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Connect)
      << kind_name(response.error().kind) << " " << response.error().message;
}

}  // namespace
}  // namespace tessavon::http
