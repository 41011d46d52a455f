#include "http_client/client.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/unique_fd.hpp"
#include "http_client/curl_url.hpp"
#include "http_client/datagram_socket.hpp"
#include "http_client/receive_queue.hpp"
#include "http_client/send_queue.hpp"

namespace tessavon::http {

namespace {

// Receive buffer per transfer and upload buffer (libcurl's maximum is 2 MiB);
// larger buffers mean fewer callbacks and system calls on fast links.
constexpr long kReceiveBuffer = 256 * 1024;
constexpr long kUploadBuffer = 512 * 1024;
// Easy handles kept per client for reuse; more are freed after their request.
constexpr std::size_t kFreeHandles = 16;

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool append(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

// Debian's libcurl reads both its CA bundle file and the certificate folder
// (/etc/ssl/certs) that holds the same roots, and GnuTLS builds a trust store
// of each for every new connection: about 6 MiB and a few milliseconds per
// handshake spent twice. When the bundle is there, it alone is enough; our
// merged roots file starts with a copy of it.
// Asked once per process: every client of the pool would ask the same.
bool builtin_ca_bundle_readable() {
  static const bool readable = [] {
    CURL* probe = curl_easy_init();
    if (!probe) return false;
    char* bundle = nullptr;
    const bool found = curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle) == CURLE_OK &&
                       bundle != nullptr && ::access(bundle, R_OK) == 0;
    curl_easy_cleanup(probe);
    return found;
  }();
  return readable;
}

// The URL with the query pairs appended, or why it cannot be used.
HttpResult<std::string> build_url(const Request& request) {
  for (unsigned char c : request.url()) {
    if (c <= 0x20 || c == 0x7f) {
      return std::unexpected(
          builder_error("invalid URL", "URL contains a control character or a blank"));
    }
  }
  CurlUrl url(curl_url());
  if (!url) return std::unexpected(builder_error("invalid URL", "out of memory"));
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, request.url().c_str(), 0)) {
    return std::unexpected(builder_error("invalid URL", curl_url_strerror(rc)));
  }
  if (!has_http_scheme(url)) {
    return std::unexpected(builder_error("invalid URL", "the scheme is neither http nor https"));
  }
  // The query pairs are appended to the text as given: libcurl's URL API
  // would rewrite the percent-encoding of the whole query.
  std::string full = request.url().substr(0, request.url().find('#'));
  char separator = full.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : request.query_pairs()) {
    full += separator;
    full += form_urlencode(key);
    full += '=';
    full += form_urlencode(value);
    separator = '&';
  }
  return full;
}

std::optional<HttpError> check_request(const Request& request) {
  const std::string& method = request.method();
  if (method.empty()) return builder_error("invalid HTTP method", "empty method");
  for (unsigned char c : method) {
    if (!is_token_char(c)) return builder_error("invalid HTTP method", "method is not a token");
  }
  for (const auto& [name, value] : request.headers().fields()) {
    if (auto problem = header_field_problem(name, value)) {
      return builder_error("invalid header", *problem);
    }
  }
  if (request.body_kind() == Request::BodyKind::Stream && !request.body_source()) {
    return builder_error("invalid request body", "streamed body without a source");
  }
  return std::nullopt;
}

Protocol protocol_of(CURL* easy) {
  long version = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK)
    return Protocol::Unknown;
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return Protocol::Http10;
    case CURL_HTTP_VERSION_1_1:
      return Protocol::Http11;
    case CURL_HTTP_VERSION_2_0:
      return Protocol::Http2;
    case CURL_HTTP_VERSION_3:
      return Protocol::Http3;
    default:
      return Protocol::Unknown;
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The state of one request while libcurl runs it; every callback gets it.
struct Transfer {
  const Request* request = nullptr;
  const BodySink* sink = nullptr;
  const HeadCallback* on_head = nullptr;
  Clock* clock = nullptr;
  CURL* easy = nullptr;
  ResponseHead head;
  TransferOutcome outcome;
  std::uint64_t body_offset = 0;  // next request-body byte to hand to libcurl
  bool body_since_tick = false;   // a body piece came since the last progress call
  std::uint64_t body_received = 0;
  Clock::Instant last_moved;  // when a byte last went either way (the stall limit)
  curl_off_t moved_down = 0, moved_up = 0;
  std::optional<Clock::Instant> next_bound_review;  // of a bounded receive queue
  curl_socket_t socket = CURL_SOCKET_BAD;           // of a connection made for it
  std::uint64_t body_taken = 0;                     // what the peer acknowledged
  char error_buffer[CURL_ERROR_SIZE] = {};

  bool stop_requested() {
    if (request->stop().stop_requested()) outcome.cancelled = true;
    return outcome.cancelled;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->stop_requested()) return 0;
  if (t->outcome.head_received) return n;  // trailers: not used
  std::string_view line = trim(std::string_view(data, n));
  if (line.starts_with("HTTP/")) {
    // A status line; an interim 1xx head before it is forgotten.
    t->head = ResponseHead{};
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      int status = 0;
      size_t i = 0;
      for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        status = status * 10 + (rest[i] - '0');
      }
      t->head.status = status;
      t->head.reason = std::string(trim(rest.substr(i)));
    }
    return n;
  }
  if (line.empty()) {
    if (t->head.status >= 100 && t->head.status < 200) return n;  // interim head ended
    t->head.received_at = t->clock->now();
    t->head.protocol = protocol_of(t->easy);
    t->outcome.head_received = true;
    if (*t->on_head && !(*t->on_head)(t->head)) {
      t->outcome.sink_refused = true;
      return 0;
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t->head.headers.add(std::string(trim(line.substr(0, colon))),
                      std::string(trim(line.substr(colon + 1))));
  return n;
}

// The connection's socket (the new one libcurl made when it cannot say yet).
curl_socket_t transfer_socket(Transfer& t) {
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(t.easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD)
    fd = t.socket;
  return fd;
}

// Sets the connection's receive buffer from the body's rate so far: at its
// first piece (the rate still unknown: the floor) and then every
// kReceiveBufferReview, so the buffer follows the rate up.
void review_receive_queue(Transfer& t) {
  const Clock::Instant now = t.clock->now();
  if (t.next_bound_review && now < *t.next_bound_review) return;
  // At the first piece the time since the head is too short to make a rate of.
  const bool first_look = !t.next_bound_review;
  t.next_bound_review = now + kReceiveBufferReview;
  const curl_socket_t fd = transfer_socket(t);
  if (fd == CURL_SOCKET_BAD) return;
  const double seconds = std::chrono::duration<double>(now - t.head.received_at).count();
  const double rate =
      !first_look && seconds > 0 ? static_cast<double>(t.body_received) / seconds : 0.0;
  (void)bound_receive_queue(fd, rate);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->stop_requested()) return CURL_WRITEFUNC_ERROR;
  t->body_since_tick = true;
  t->body_received += n;
  if (t->request->bounds_receive_queue()) review_receive_queue(*t);
  if (*t->sink && !(*t->sink)(std::span<const char>(data, n))) {
    t->outcome.sink_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stop_requested()) return CURL_READFUNC_ABORT;
  const Request& r = *t->request;
  const std::uint64_t remaining = r.body_length() - t->body_offset;
  const size_t room = static_cast<size_t>(std::min<std::uint64_t>(size * count, remaining));
  if (room == 0) return 0;
  if (r.body_kind() == Request::BodyKind::Memory) {
    std::memcpy(buffer, r.memory_body().data() + t->body_offset, room);
    t->body_offset += room;
    return room;
  }
  const std::optional<size_t> got = r.body_source()(std::span<char>(buffer, room));
  // A source that fails, ends before the announced length or overfills the
  // buffer would make the request disagree with its Content-Length.
  if (!got || *got == 0 || *got > room) {
    t->outcome.source_failed = true;
    return CURL_READFUNC_ABORT;
  }
  t->body_offset += *got;
  return *got;
}

int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  const Request& r = *t->request;
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > r.body_length()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  if (r.body_kind() == Request::BodyKind::Stream) {
    if (!r.body_seek() || !r.body_seek()(static_cast<std::uint64_t>(offset))) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
  }
  t->body_offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// The body bytes the peer holds, for a request that wants to know: what
// libcurl wrote (`up`) less what the kernel still waits to see acknowledged.
void tell_body_taken(Transfer& t, curl_off_t up) {
  const BodyTaken& taken = t.request->body_taken();
  if (!taken || up <= 0) return;
  const auto unacknowledged = unacknowledged_bytes(transfer_socket(t));
  if (!unacknowledged) return;
  const std::uint64_t written = std::min(static_cast<std::uint64_t>(up), t.request->body_length());
  t.body_taken = std::max(t.body_taken, acknowledged_body_bytes(written, *unacknowledged));
  taken(t.body_taken);
}

// A new connection's socket: kept for the receive bound (libcurl answers
// CURLINFO_ACTIVESOCKET only once a connection has served a request).
int on_socket(void* user, curl_socket_t fd, curlsocktype) {
  static_cast<Transfer*>(user)->socket = fd;
  widen_datagram_receive_buffer(fd);
  return CURL_SOCKOPT_OK;
}

// libcurl calls this at least once a second, also while nothing arrives. When
// no piece came since the last call, the body's sink gets an empty one, so a
// sink that holds bytes back can act on time passing while the server pauses
// (a flowing body has its pieces for that, and pays nothing more).
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  // Also when the request is about to stop: what the peer took by then is
  // what a stopped upload can say it sent.
  tell_body_taken(*t, up);
  if (t->stop_requested()) return 1;
  // Our own stall rule rather than libcurl's low-speed check, which reads a
  // speed averaged over its last seconds and so saw a stop many seconds late
  // (12 s for a window of 1 s), and reads the real clock.
  if (const auto window = t->request->stall_window()) {
    const Clock::Instant now = t->clock->now();
    if (down != t->moved_down || up != t->moved_up) {
      t->moved_down = down;
      t->moved_up = up;
      t->last_moved = now;
    } else if (now - t->last_moved >= *window) {
      t->outcome.stalled = true;
      return 1;
    }
  }
  const bool waiting = !std::exchange(t->body_since_tick, false);
  const bool body_open = t->outcome.head_received && !t->outcome.sink_refused;
  if (waiting && body_open && *t->sink && !(*t->sink)(std::span<const char>())) {
    t->outcome.sink_refused = true;
    return 1;
  }
  return 0;
}

}  // namespace

std::string_view protocol_name(Protocol protocol) {
  switch (protocol) {
    case Protocol::Http10:
      return "HTTP/1.0";
    case Protocol::Http11:
      return "HTTP/1.1";
    case Protocol::Http2:
      return "HTTP/2";
    case Protocol::Http3:
      return "HTTP/3";
    case Protocol::Unknown:
      break;
  }
  return "HTTP";
}

struct HttpClient::Impl {
  ClientConfig config;
  // The trusted roots come from one bundle file, so libcurl's certificate
  // folder is not read as well (see builtin_ca_bundle_readable).
  bool skip_ca_folder = false;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  mutable std::mutex free_mutex;
  mutable std::vector<CURL*> free_handles;

  ~Impl() {
    // Easy handles first: a share still attached to a handle cannot be freed.
    for (CURL* easy : free_handles) curl_easy_cleanup(easy);
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<size_t>(data)].unlock();
  }

  CURL* take() const {
    {
      std::lock_guard lock(free_mutex);
      if (!free_handles.empty()) {
        CURL* easy = free_handles.back();
        free_handles.pop_back();
        return easy;
      }
    }
    return curl_easy_init();
  }

  void give_back(CURL* easy) const {
    {
      std::lock_guard lock(free_mutex);
      if (free_handles.size() < kFreeHandles) {
        free_handles.push_back(easy);
        return;
      }
    }
    curl_easy_cleanup(easy);
  }

  HttpResult<ResponseHead> perform(const Request& request, const BodySink& sink,
                                   const HeadCallback& on_head, bool* body_too_large) const;
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

const ClientConfig& HttpClient::config() const {
  return impl_->config;
}

HttpResult<std::shared_ptr<HttpClient>> HttpClient::create(ClientConfig config) {
  global_init_once();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (config.version == HttpVersion::Http3Only && !(info->features & CURL_VERSION_HTTP3)) {
    return std::unexpected(
        builder_error("HTTP client could not be built", "this libcurl has no HTTP/3 support"));
  }
  if (config.version == HttpVersion::Http2Tls && !(info->features & CURL_VERSION_HTTP2)) {
    return std::unexpected(
        builder_error("HTTP client could not be built", "this libcurl has no HTTP/2 support"));
  }
  if (!config.ca_file.empty()) {
    // A trusted-roots file that cannot be read fails here rather than at the
    // first request's handshake.
    const UniqueFd fd(::open(config.ca_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
      return std::unexpected(
          builder_error("HTTP client could not be built",
                        "trusted roots file cannot be read: " + std::string(std::strerror(errno))));
    }
  }
  if (!config.clock) config.clock = system_clock();

  auto impl = std::make_unique<Impl>();
  impl->skip_ca_folder = !config.ca_file.empty() || builtin_ca_bundle_readable();
  impl->config = std::move(config);
  impl->share = curl_share_init();
  if (!impl->share) {
    return std::unexpected(
        builder_error("HTTP client could not be built", "curl_share_init failed"));
  }
  CURLSH* sh = impl->share;
  bool ok = curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_USERDATA, impl.get()) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) {
    return std::unexpected(builder_error("HTTP client could not be built",
                                         "libcurl refused the connection share settings"));
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpResult<ResponseHead> HttpClient::Impl::perform(const Request& request, const BodySink& sink,
                                                   const HeadCallback& on_head,
                                                   bool* body_too_large) const {
  if (auto problem = check_request(request)) return std::unexpected(std::move(*problem));
  const auto url = build_url(request);
  if (!url) return std::unexpected(url.error());

  Transfer t;
  t.request = &request;
  t.sink = &sink;
  t.on_head = &on_head;
  t.clock = config.clock.get();
  t.last_moved = t.clock->now();
  if (t.stop_requested()) return std::unexpected(classify_transfer_error(t.outcome));

  HeaderList headers;
  bool ok = true;
  for (const auto& [name, value] : request.headers().fields()) {
    // "Name;" is libcurl's spelling of a header sent with an empty value.
    ok = ok && headers.append(value.empty() ? name + ";" : name + ": " + value);
  }
  // No 100-continue round trip: the server answers after the whole body.
  ok = ok && headers.append("Expect:");
  if (!ok) return std::unexpected(builder_error("the request could not be built", "out of memory"));

  CURL* easy = take();
  if (!easy)
    return std::unexpected(
        builder_error("the request could not be built", "curl_easy_init failed"));
  struct Return {
    const Impl* impl;
    CURL* easy;
    ~Return() { impl->give_back(easy); }
  } give_back_on_exit{this, easy};
  t.easy = easy;

  // A reset keeps the handle's caches but forgets the previous request.
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(easy, CURLOPT_URL, url->c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  switch (config.version) {
    case HttpVersion::Any:
      break;
    case HttpVersion::Http2Tls:
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
      break;
    case HttpVersion::Http3Only:
      curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_3ONLY));
      // See datagram_socket.hpp: libcurl has no option for the QUIC
      // socket's receive buffer, so it is set as the socket is made.
      // Nor for the QUIC stream window: libcurl 8.14 opens each stream at
      // 128 KiB and lets it grow to 1.25 MiB, which bounds one HTTP/3
      // request to about that much per round trip (8 MiB/s at 150 ms),
      // whatever the link could carry.
      break;
  }
  // A body whose taken bytes are asked for reads its connection's send
  // queue, and libcurl names the socket only of a connection it has just made
  // (a reused one's stays unknown until the transfer ends): such a request
  // gets a connection of its own. The requests that ask carry megabytes, so
  // the handshake is a small share of them.
  if (request.body_taken()) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &on_socket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t);
  const auto connect_timeout = request.connect_timeout().value_or(config.connect_timeout);
  const auto timeout = request.timeout().value_or(config.timeout);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, config.tcp_nodelay ? 1L : 0L);
  if (config.max_idle.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(config.max_idle.count()));
  }
  if (!config.user_agent.empty())
    curl_easy_setopt(easy, CURLOPT_USERAGENT, config.user_agent.c_str());
  if (!config.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, config.ca_file.c_str());
  if (skip_ca_folder) curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  if (request.decode_content().value_or(config.decode_content)) {
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every decoder libcurl has
  }
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

  const std::string& method = request.method();
  const bool takes_body = method == "POST" || method == "PUT" || method == "PATCH";
  if (request.body_kind() != Request::BodyKind::None || takes_body) {
    // Every body goes through the read callback with its length known, so
    // the request carries Content-Length (also 0 for an empty POST, which
    // Google's servers require) and never chunked encoding.
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.body_length()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &on_seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  const CURLcode rc = curl_easy_perform(easy);
  // The header list and the Transfer die with this frame; the handle must
  // not point at them when it is reused.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  if (rc == CURLE_OK && !t.outcome.cancelled) {
    if (!t.outcome.head_received) {
      t.outcome.curl_code = CURLE_GOT_NOTHING;
      return std::unexpected(classify_transfer_error(t.outcome));
    }
    return std::move(t.head);
  }
  t.outcome.curl_code = rc;
  t.outcome.error_buffer = t.error_buffer;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &t.outcome.os_errno);
  if (body_too_large && *body_too_large) t.outcome.body_too_large = true;
  return std::unexpected(classify_transfer_error(t.outcome));
}

HttpResult<ResponseHead> HttpClient::send(const Request& request, const BodySink& sink,
                                          const HeadCallback& on_head) const {
  return impl_->perform(request, sink, on_head, nullptr);
}

HttpResult<Response> HttpClient::fetch(const Request& request, std::size_t max_body) const {
  std::string body;
  bool too_large = false;
  BodySink collect = [&](std::span<const char> bytes) {
    if (bytes.size() > max_body - body.size()) {
      too_large = true;
      return false;
    }
    body.append(bytes.data(), bytes.size());
    return true;
  };
  auto head = impl_->perform(request, collect, {}, &too_large);
  if (!head) return std::unexpected(std::move(head).error());
  return Response{std::move(*head), std::move(body)};
}

}  // namespace tessavon::http
