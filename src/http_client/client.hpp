// One HTTP client: a configuration (protocol, time-outs, User-Agent, trusted
// roots) and a libcurl share handle that pools connections, DNS answers and
// TLS sessions for every request sent through it. Requests run on the calling
// thread; a client is shared (shared_ptr) and safe to use from many threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "http_client/headers.hpp"
#include "http_client/http_error.hpp"
#include "http_client/request.hpp"

namespace tessavon::http {

enum class HttpVersion {
  Any,        // libcurl's choice: HTTP/2 over TLS when the server agrees, else HTTP/1.1
  Http2Tls,   // HTTP/2 over TLS when negotiated, HTTP/1.1 otherwise (and for http://)
  Http3Only,  // HTTP/3 over QUIC without prior negotiation; no fallback
};

enum class Protocol { Unknown, Http10, Http11, Http2, Http3 };

// "HTTP/1.0", "HTTP/1.1", "HTTP/2", "HTTP/3", or "HTTP" when unknown.
std::string_view protocol_name(Protocol protocol);

struct ClientConfig {
  HttpVersion version = HttpVersion::Any;
  std::chrono::milliseconds connect_timeout{0};  // zero: libcurl's default (300 s)
  std::chrono::milliseconds timeout{0};          // overall; zero: none
  std::chrono::seconds max_idle{0};              // idle age after which a pooled connection
                                                 // is not reused; zero: libcurl's default
  bool tcp_nodelay = true;
  bool decode_content = false;  // ask for and decode compressed bodies
  std::string user_agent;
  std::string ca_file;           // empty: the system's trusted roots
  std::shared_ptr<Clock> clock;  // stamps response heads; null: system clock
};

struct ResponseHead {
  int status = 0;
  std::string reason;
  Headers headers;
  Protocol protocol = Protocol::Unknown;
  Clock::Instant received_at{};  // when the head's last line arrived

  bool is_success() const { return status >= 200 && status <= 299; }
};

struct Response {
  ResponseHead head;
  std::string body;
};

// Receives the response body in pieces; false stops the transfer (a Body
// error the caller can replace with its own reason). An empty piece says that
// time passed with nothing new (about once a second while the server waits).
using BodySink = std::function<bool(std::span<const char> bytes)>;
// Sees the final response head before any body byte; false stops the transfer.
using HeadCallback = std::function<bool(const ResponseHead& head)>;

inline constexpr std::size_t kDefaultMaxBody = 16 * 1024 * 1024;

class HttpClient {
 public:
  static HttpResult<std::shared_ptr<HttpClient>> create(ClientConfig config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and streams the response body into `sink`. The result
  // is the final response head, whatever its status; a transport failure is
  // an HttpError of its kind.
  HttpResult<ResponseHead> send(const Request& request, const BodySink& sink,
                                const HeadCallback& on_head = {}) const;
  // Sends the request and collects a body of at most `max_body` bytes (a
  // larger one is a Decode error).
  HttpResult<Response> fetch(const Request& request, std::size_t max_body = kDefaultMaxBody) const;

  const ClientConfig& config() const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessavon::http
