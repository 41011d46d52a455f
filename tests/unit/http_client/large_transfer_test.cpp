// 64 MiB streamed each way over HTTP/1.1 (direct), HTTP/2 and HTTP/3
// (through Caddy), compared by MD5.
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <nlohmann/json.hpp>

#include "http_client/pool.hpp"
#include "http_client/root_certificates.hpp"
#include "support/caddy.hpp"
#include "support/temp_dir.hpp"
#include "support/test_content.hpp"
#include "support/test_server.hpp"

namespace tessavon::http {
namespace {

using testing::CaddyFront;
using testing::TempDir;
using testing::TestServer;

// 67108864 bytes: the upload's declared length and the download's requested size, so both byte
// counts and both digests are checked against it.
constexpr std::uint64_t kSize = 64ull * 1024 * 1024;

// Hashes pieces as they pass, so neither test keeps 64 MiB in memory to digest at the end.
class Md5 {
 public:
  Md5() { md5_init(&ctx_); }
  void update(std::span<const char> bytes) {
    md5_update(&ctx_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  }
  // Two lowercase hex digits per byte, 32 characters for the 16-byte digest, the same form as the
  // server's JSON answer and test_content_md5.
  std::string hex() {
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx_, MD5_DIGEST_SIZE, digest);
    std::string out;
    for (std::uint8_t b : digest) out += fmt::format("{:02x}", b);
    return out;
  }

 private:
  md5_ctx ctx_;
};

enum class Route { Http11Direct, Http2Caddy, Http3Caddy };

class LargeTransferTest : public ::testing::TestWithParam<Route> {
 protected:
  // The direct route uses the HTTP/2 configuration against the test server's own URL, yet expects
  // the response to report HTTP/1.1.
  void SetUp() override {
    if (GetParam() == Route::Http11Direct) {
      auto built = HttpClient::create(http2_client_config());
      ASSERT_TRUE(built.has_value());
      client = *built;
      base = server.base_url();
      expected = Protocol::Http11;
      return;
    }
    // Only the two Caddy routes depend on caddy; they skip rather than fail without it, and the
    // direct route still runs.
    if (!CaddyFront::available()) GTEST_SKIP() << "caddy is not installed";
    caddy = std::make_unique<CaddyFront>(server.port());
    auto config = GetParam() == Route::Http2Caddy ? http2_client_config() : http3_client_config();
    // The lookup answers only SSL_CERT_FILE, with Caddy's root CA, so the extra roots are that CA
    // alone; written beside the system bundle into dir, they let the client trust both.
    auto roots = load_extra_root_certificates([&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "SSL_CERT_FILE") return caddy->root_ca().string();
      return std::nullopt;
    });
    auto ca = write_trusted_roots(dir.path(), "/etc/ssl/certs/ca-certificates.crt", roots);
    ASSERT_TRUE(ca.has_value());
    config.ca_file = ca->string();
    auto built = HttpClient::create(config);
    ASSERT_TRUE(built.has_value());
    client = *built;
    base = caddy->base_url();
    expected = GetParam() == Route::Http2Caddy ? Protocol::Http2 : Protocol::Http3;
  }

  TestServer server;
  TempDir dir;
  std::unique_ptr<CaddyFront> caddy;
  std::shared_ptr<HttpClient> client;
  std::string base;
  // Stays Unknown when SetUp skips, and no test body runs in that case.
  Protocol expected = Protocol::Unknown;
};

TEST_P(LargeTransferTest, StreamedUploadArrivesByteExact) {
  Md5 sent;
  std::uint64_t offset = 0;
  // The client calls this repeatedly; each call fills min(buffer size, bytes left), so after 64
  // MiB it returns 0. The content depends only on the offset, and hashing it here records exactly
  // what was handed over.
  BodySource source = [&](std::span<char> buffer) -> std::optional<std::size_t> {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), kSize - offset));
    testing::fill_test_content(offset, buffer.first(n));
    sent.update(buffer.first(n));
    offset += n;
    return n;
  };
  auto response = client->fetch(Request::put(base + "/upload-sink").body(source, kSize));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  ASSERT_EQ(response->head.status, 200) << response->body;
  EXPECT_EQ(response->head.protocol, expected);
  const auto answer = nlohmann::json::parse(response->body);
  // The server reports the size and MD5 of what it received; offset == kSize also shows the source
  // was drained neither short nor past the end.
  EXPECT_EQ(answer.at("size").get<std::uint64_t>(), kSize);
  EXPECT_EQ(offset, kSize);
  EXPECT_EQ(answer.at("md5").get<std::string>(), sent.hex());
}

TEST_P(LargeTransferTest, StreamedDownloadArrivesByteExact) {
  Md5 received;
  std::uint64_t size = 0;
  // send passes the body to the callback piece by piece instead of collecting it; returning true
  // asks for more.
  auto head = client->send(Request::get(base + "/bytes/" + std::to_string(kSize)),
                           [&](std::span<const char> bytes) {
                             received.update(bytes);
                             size += bytes.size();
                             return true;
                           });
  ASSERT_TRUE(head.has_value()) << head.error().message;
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->protocol, expected);
  EXPECT_EQ(size, kSize);
  // The expected digest comes from the same offset-based generator the server uses for /bytes.
  EXPECT_EQ(received.hex(), testing::test_content_md5(0, kSize));
}

// The naming lambda turns each Route into a readable test name; the final empty return only covers
// values outside the enum.
INSTANTIATE_TEST_SUITE_P(Protocols, LargeTransferTest,
                         ::testing::Values(Route::Http11Direct, Route::Http2Caddy,
                                           Route::Http3Caddy),
                         [](const auto& case_info) {
                           switch (case_info.param) {
                             case Route::Http11Direct:
                               return "Http11Direct";
                             case Route::Http2Caddy:
                               return "Http2Caddy";
                             case Route::Http3Caddy:
                               return "Http3Caddy";
                           }
                           return "";
                         });

}  // namespace
}  // namespace tessavon::http
