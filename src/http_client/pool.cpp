#include "http_client/pool.hpp"

#include "http_client/root_certificates.hpp"

namespace tessavon::http {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {
constexpr const char* kUserAgentBase = "Tessavon/0.2 (C++; WebKitGTK";
}  // namespace

const std::shared_ptr<HttpClient>& primary_client(const HttpClients& clients) {
  return clients.http2.front();
}

std::string http2_user_agent() { return std::string(kUserAgentBase) + ")"; }
std::string http3_user_agent() { return std::string(kUserAgentBase) + "; HTTP3)"; }
std::string metadata_user_agent() { return std::string(kUserAgentBase) + "; Meta)"; }

// How the client settings map onto libcurl, and what it cannot express:
// - HTTP/2 flow control: libcurl (nghttp2) has no option for the initial
//   stream and connection windows nor for adaptive sizing; it uses its own
//   fixed windows (a large per-stream window for single-stream transfers),
//   and the transfer clients get their throughput from many separate
//   connections (one per lane) instead of large windows on one.
// - HTTP/2 keep-alive pings (20 s interval, 10 s time-out): libcurl sends
//   no pings on its own; instead it checks a pooled connection before reuse
//   and opens a new one when the old is dead, and CURLOPT_MAXAGE_CONN (90 s)
//   retires connections idle for longer.
// - Idle time of pooled connections: CURLOPT_MAXAGE_CONN = 90 s, as close as
//   libcurl comes: an older connection is closed when found, not by a timer.
// - Idle connections kept per host (8): no per-host limit exists; the
//   share's connection cache keeps libcurl's default number of connections.
// - QUIC idle time-out (30 s): not settable; ngtcp2's default idle time-out
//   applies, and a dead QUIC connection is detected before reuse as above.
// - HTTP/3 without negotiation: CURL_HTTP_VERSION_3ONLY; HTTP/2-or-1.1 over
//   TLS: CURL_HTTP_VERSION_2TLS. TCP no-delay: CURLOPT_TCP_NODELAY.
ClientConfig http2_client_config() {
  ClientConfig c;
  c.version = HttpVersion::Http2Tls;
  c.connect_timeout = milliseconds(15'000);
  c.timeout = milliseconds(0);
  c.max_idle = seconds(90);
  c.tcp_nodelay = true;
  c.user_agent = http2_user_agent();
  return c;
}

ClientConfig http3_client_config() {
  ClientConfig c;
  c.version = HttpVersion::Http3Only;
  c.connect_timeout = milliseconds(6'000);
  c.timeout = milliseconds(0);
  c.user_agent = http3_user_agent();
  return c;
}

ClientConfig metadata_client_config() {
  ClientConfig c;
  c.version = HttpVersion::Any;
  c.connect_timeout = milliseconds(10'000);
  c.timeout = milliseconds(25'000);
  c.max_idle = seconds(90);
  c.tcp_nodelay = true;
  c.user_agent = metadata_user_agent();
  return c;
}

HttpResult<HttpClients> build_http_clients(const std::vector<std::string>& extra_roots,
                                           const PoolOptions& options) {
  // A bad extra root fails the build now, not the first handshake that
  // needs it.
  if (auto checked = check_certificates(extra_roots); !checked) {
    return std::unexpected(checked.error());
  }
  // The GnuTLS build of libcurl takes trusted roots from files only, so the
  // system's roots and the extra ones are written to one private file.
  std::string ca_file;
  if (!extra_roots.empty()) {
    auto path = write_trusted_roots(options.data_dir, options.system_bundle, extra_roots);
    if (!path) return std::unexpected(path.error());
    ca_file = path->string();
  }
  auto finish = [&](ClientConfig c) {
    c.ca_file = ca_file;
    c.clock = options.clock;
    return c;
  };

  HttpClients pool;
  for (std::size_t i = 0; i < kTransferLanes; ++i) {
    auto h2 = options.make_client(finish(http2_client_config()));
    if (!h2) return std::unexpected(h2.error());
    pool.http2.push_back(*h2);
    auto h3 = options.make_client(finish(http3_client_config()));
    // An HTTP/3 client that cannot be built is no failure: the lane travels
    // over its HTTP/2 client.
    pool.http3.push_back(h3 ? *h3 : *h2);
  }
  auto meta = options.make_client(finish(metadata_client_config()));
  if (!meta) return std::unexpected(meta.error());
  pool.metadata = *meta;
  pool.next_lane = std::make_shared<std::atomic<std::uint64_t>>(0);
  pool.http3_usable = std::make_shared<std::atomic<bool>>(true);
  return pool;
}

}  // namespace tessavon::http
