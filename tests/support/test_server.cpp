/*
 * Runs an httplib server on a loopback port and sends every method to dispatch. dispatch takes a
 * scripted fault, picks the newest matching route and records the request. It then answers, cuts
 * or stalls the connection as the fault says. Routes and guards sit behind a shared mutex, and
 * fault scripts and the request log behind their own mutexes, so tests may change them while
 * requests run. The stopping flag and its condition variable let the destructor cut short every
 * delay or stall.
 */
#include "support/test_server.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace tessavon::testing {

namespace {

// Compares ASCII text ignoring case, for header names; strings of different length never match.
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// One thread per connection: a test holds pooled connections open across
// many clients, and a fixed pool would queue new connections behind idle ones.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  // Each call first joins workers that have finished, so the list holds only running or not yet
  // joined threads. It then starts a thread that marks itself done when fn returns.
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    reap_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::thread([fn = std::move(fn), done] {
                                fn();
                                done->store(true);
                              }),
                              done});
  }
  // Joins outside the lock, so enqueue, which takes the same mutex, is not held up behind a long
  // join.
  void shutdown() override {
    std::vector<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

int port_of(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  return -1;
}

// Copies the request line and the client's headers into a log entry; dispatch fills in the body.
RecordedRequest head_of(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.target = req.target;
  r.path = req.path;
  for (const auto& [name, value] : req.headers) {
    // httplib adds these itself; they are not what the client sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    r.headers.emplace_back(name, value);
  }
  return r;
}

// These faults answer or end the connection before the response head. A streaming route is then
// not streamed, so the body is read in full first.
bool acts_before_head(Fault::Action a) {
  return a == Fault::Action::Respond || a == Fault::Action::CloseBeforeHead ||
         a == Fault::Action::StallBeforeHead;
}

}  // namespace

// The server's socket of a request is the one whose own port is the
// request's local port and whose peer port is the request's remote port.
// httplib gives handlers no access to the socket, so it is looked up.
int connection_socket(const httplib::Request& req) {
  // Scans this process's open descriptors, keeps only numeric names, and stats each to find
  // sockets; unconnected or listening sockets fail getpeername and are skipped.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
      continue;
    }
    // The first socket with both ports matching wins. For example, a request from port 51234 to
    // port 8080 matches local 8080 and peer 51234, not a socket in this process with the ports
    // swapped, such as the client's end.
    if (port_of(local) == req.local_port && port_of(peer) == req.remote_port) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Ends the connection a request came on without closing its descriptor
// (httplib closes it).
void shut_down_connection(const httplib::Request& req) {
  // When no socket matches, the call does nothing.
  const int fd = connection_socket(req);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Returns the first header whose name matches ignoring case; later duplicates are not seen.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) return v;
  }
  return std::nullopt;
}

Fault Fault::respond(int status, std::string body, HeaderList headers) {
  Fault f;
  f.action = Action::Respond;
  f.status = status;
  f.body = std::move(body);
  f.headers = std::move(headers);
  return f;
}
Fault Fault::delayed(std::chrono::milliseconds delay) {
  Fault f;
  f.delay = delay;
  return f;
}
Fault Fault::close_before_head() {
  Fault f;
  f.action = Action::CloseBeforeHead;
  return f;
}
// after_bytes counts body bytes: drop_after(0) on a non-empty body sends the head with its length
// and then closes.
Fault Fault::drop_after(std::size_t bytes) {
  Fault f;
  f.action = Action::DropMidBody;
  f.after_bytes = bytes;
  return f;
}
Fault Fault::stall_before_head(std::chrono::milliseconds how_long) {
  Fault f;
  f.action = Action::StallBeforeHead;
  f.stall = how_long;
  return f;
}
Fault Fault::stall_after(std::size_t bytes, std::chrono::milliseconds how_long) {
  Fault f;
  f.action = Action::StallMidBody;
  f.after_bytes = bytes;
  f.stall = how_long;
  return f;
}
Fault Fault::drop_answer() {
  Fault f;
  f.action = Action::DropAnswer;
  return f;
}

// Matching happens in dispatch, not in httplib, so routes added after start take effect at once.
TestServer::TestServer(Options options) : options_(options) {
  server_.new_task_queue = [] { return new ThreadPerConnection(); };
  server_.set_keep_alive_max_count(100000);
  server_.set_tcp_nodelay(true);
  // A throwing handler becomes a 500 whose body is the exception's message, or "handler failed"
  // for exceptions not derived from std::exception.
  server_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "handler failed";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(what, "text/plain");
      });

  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res, nullptr);
  };
  auto with_reader = [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) { dispatch(req, res, &reader); };
  server_.Get(".*", plain);
  server_.Options(".*", plain);
  server_.Post(".*", with_reader);
  server_.Put(".*", with_reader);
  server_.Patch(".*", with_reader);
  server_.Delete(".*", with_reader);

  // These are installed first, and dispatch tries the newest route first, so any route a test adds
  // later overrides them.
  if (options_.basic_routes) install_basic_routes(*this);
  if (options_.drive_routes) install_drive_routes(*this);
  if (options_.drive_routes) install_files_routes(*this);

  port_ = server_.bind_to_any_port("127.0.0.1");
  drive_.export_link_base = base_url() + "/export-links";
  if (port_ <= 0) throw std::runtime_error("test server cannot bind to 127.0.0.1");
  // httplib listens with a backlog of 5: a burst of parallel connects
  // overflows it and a dropped SYN costs the client a 1 s retransmit.
  ::listen(server_.listening_socket(), SOMAXCONN);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // httplib's stop() does nothing before the listen loop runs, so a server
  // stopped right after construction would never end.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ is set under the lock before notifying, so every wait in a handler wakes and returns
// false. Only then are the listener stopped and its thread joined, so stalled handlers do not hold
// up shutdown.
TestServer::~TestServer() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Sleeps up to d but wakes when the server stops; true means the full time passed, false that the
// server is stopping.
bool TestServer::wait(std::chrono::milliseconds d) {
  std::unique_lock lock(stop_mutex_);
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

bool TestServer::stopping() const {
  std::lock_guard lock(stop_mutex_);
  return stopping_;
}

// The pattern is compiled here, so a bad pattern throws std::regex_error before anything is added.
void TestServer::add_route(std::string method, std::string pattern, Handler handler, bool streaming,
                           RequestFilter accepts) {
  std::unique_lock lock(routes_mutex_);
  routes_.push_back(Route{std::move(method), std::regex(pattern), std::move(handler), streaming,
                          std::move(accepts)});
}

void TestServer::route(std::string method, std::string pattern, Handler handler) {
  add_route(std::move(method), std::move(pattern), std::move(handler), false);
}

void TestServer::streaming_route(std::string method, std::string pattern, Handler handler) {
  add_route(std::move(method), std::move(pattern), std::move(handler), true);
}

void TestServer::route_when(std::string method, std::string pattern, RequestFilter accepts,
                            Handler handler) {
  add_route(std::move(method), std::move(pattern), std::move(handler), false, std::move(accepts));
}

void TestServer::add_guard(Guard guard) {
  std::unique_lock lock(routes_mutex_);
  guards_.push_back(std::move(guard));
}

// Faults are queued per method, pattern text and query filter. A second call with the same three
// appends to the existing queue, so faults are taken in the order given across calls.
void TestServer::script(std::string method, std::string path_pattern, std::vector<Fault> faults,
                        std::string query_contains) {
  std::lock_guard lock(faults_mutex_);
  for (auto& s : scripts_) {
    if (s.method == method && s.pattern_text == path_pattern &&
        s.query_contains == query_contains) {
      s.faults.insert(s.faults.end(), faults.begin(), faults.end());
      return;
    }
  }
  std::regex pattern(path_pattern);
  scripts_.push_back(Script{std::move(method), std::move(path_pattern), std::move(pattern),
                            std::deque<Fault>(faults.begin(), faults.end()),
                            std::move(query_contains)});
}

void TestServer::clear_faults() {
  std::lock_guard lock(faults_mutex_);
  scripts_.clear();
}

// Matches on method and pattern text only, returning the first script's count even when several
// differ in query filter.
std::size_t TestServer::pending_faults(const std::string& method,
                                       const std::string& path_pattern) const {
  std::lock_guard lock(faults_mutex_);
  for (const auto& s : scripts_) {
    if (s.method == method && s.pattern_text == path_pattern) return s.faults.size();
  }
  return 0;
}

// Takes one fault from the first script, in the order scripts were added, that has faults left and
// a matching method ("*" for any), full path and query filter. The filter is a substring of the
// target from '?' on.
std::optional<Fault> TestServer::take_fault(const httplib::Request& request) {
  const std::string_view target = request.target;
  const std::size_t mark = target.find('?');
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view() : target.substr(mark);
  std::lock_guard lock(faults_mutex_);
  for (auto& s : scripts_) {
    if (s.faults.empty() || (s.method != "*" && s.method != request.method)) continue;
    if (!std::regex_match(request.path, s.pattern)) continue;
    if (!s.query_contains.empty() && query.find(s.query_contains) == std::string_view::npos)
      continue;
    // The fault is removed under the lock, so two parallel requests never get the same one.
    Fault f = std::move(s.faults.front());
    s.faults.pop_front();
    return f;
  }
  return std::nullopt;
}

void TestServer::record(RecordedRequest request) {
  std::lock_guard lock(log_mutex_);
  log_.push_back(std::move(request));
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(log_mutex_);
  return log_;
}

std::vector<RecordedRequest> TestServer::requests_to(std::string_view path) const {
  std::lock_guard lock(log_mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void TestServer::clear_requests() {
  std::lock_guard lock(log_mutex_);
  log_.clear();
}

namespace {

// Serves at most `limit` bytes of the body the handler made, then ends the
// connection, after a wait for a stall.
void cut_body(TestServer& server, httplib::Response& res, const Fault& fault) {
  // A plain body longer than the limit becomes a provider over a shared copy, so the wrapper below
  // can cut it like any provided body.
  if (!res.content_provider_) {
    if (res.body.size() <= fault.after_bytes) return;  // nothing to cut
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    res.content_length_ = body->size();
    res.content_provider_ = [body](size_t offset, size_t length, httplib::DataSink& sink) {
      return sink.write(body->data() + offset, std::min(length, body->size() - offset));
    };
  } else if (res.is_chunked_content_provider_ || res.content_length_ == 0) {
    return;  // only bodies of known length can be cut
  }
  const size_t limit = fault.after_bytes;
  const bool stall = fault.action == Fault::Action::StallMidBody;
  const auto how_long = fault.stall;
  auto inner = std::move(res.content_provider_);
  // Serves only offsets below limit and trims each write to the room left. With limit 100, a call
  // at offset 64 for 64 bytes passes 36 to the inner provider. The next call, at offset 100,
  // stalls if asked and then fails, which ends the connection.
  res.content_provider_ = [&server, inner, limit, stall, how_long](size_t offset, size_t length,
                                                                   httplib::DataSink& sink) {
    if (offset >= limit) {
      if (stall) server.wait(how_long);
      return false;  // httplib closes the connection
    }
    size_t room = std::min(length, limit - offset);
    httplib::DataSink proxy;
    proxy.is_writable = sink.is_writable;
    proxy.done = [] {};
    proxy.write = [&](const char* data, size_t n) {
      const size_t k = std::min(n, room);
      room -= k;
      // Reports failure when a chunk was trimmed, so an inner provider that writes more than asked
      // stops.
      return sink.write(data, k) && k == n;
    };
    inner(offset, std::min(length, limit - offset), proxy);
    return true;
  };
}

}  // namespace

void TestServer::dispatch(const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader* reader) {
  // The fault is taken before routing, so every request uses up the next matching fault, even one
  // without a route. A delay cut short by server stop leaves the response untouched.
  std::optional<Fault> fault = take_fault(req);
  if (fault && fault->delay.count() > 0 && !wait(fault->delay)) return;

  std::optional<Route> route;
  std::vector<Guard> guards;
  std::smatch match;
  {
    std::shared_lock lock(routes_mutex_);
    // Guards and the chosen route are copied, so handlers run without holding routes_mutex_.
    guards = guards_;
    // Tries routes newest first. HEAD also matches GET routes, and a route whose filter rejects
    // the request is skipped so an older route can answer.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      const bool method_ok = it->method == "*" || it->method == req.method ||
                             (req.method == "HEAD" && it->method == "GET");
      if (method_ok && std::regex_match(req.path, match, it->pattern) &&
          (!it->accepts || it->accepts(req))) {
        route = *it;
        break;
      }
    }
  }

  RecordedRequest rec = head_of(req);
  Call call{req, {}, {}, *this, {}};
  // Group 0, the whole path, is skipped, so captures[0] is the first parenthesised group.
  for (size_t i = 1; i < match.size(); ++i) call.captures.push_back(match[i].str());
  // Counts every body byte in body_size but keeps at most recorded_body_limit of them. With limit
  // 4, chunks "abc" then "def" record "abcd" with body_size 6.
  auto take_bytes = [&](std::string_view bytes) {
    rec.body_size += bytes.size();
    const size_t room =
        options_.recorded_body_limit - std::min(options_.recorded_body_limit, rec.body.size());
    rec.body.append(bytes.substr(0, std::min(room, bytes.size())));
  };

  // A streaming route pulls the body itself through read_body, so its request is recorded only
  // after the guards or the handler have run.
  const bool streams = route && route->streaming && !(fault && acts_before_head(fault->action));
  if (streams) {
    call.read_body = [&](const std::function<bool(std::string_view)>& receiver) {
      if (!reader) return true;
      return (*reader)([&](const char* data, size_t n) {
        take_bytes(std::string_view(data, n));
        return receiver(std::string_view(data, n));
      });
    };
  } else {
    // The whole body is read (and recorded) before any fault acts, so a
    // fault always follows a request that arrived in full.
    if (reader) {
      (*reader)([&](const char* data, size_t n) {
        call.body.append(data, n);
        return true;
      });
    } else {
      call.body = req.body;
    }
    take_bytes(call.body);
    record(rec);
  }

  auto& mutable_req = const_cast<httplib::Request&>(req);  // httplib's own, non-const object
  if (fault) {
    switch (fault->action) {
      case Fault::Action::Respond:
        // Ranges are cleared so httplib sends the scripted body whole instead of slicing it for a
        // Range header.
        mutable_req.ranges.clear();
        res.status = fault->status;
        for (const auto& [n, v] : fault->headers) res.set_header(n, v);
        res.set_content(fault->body, res.has_header("Content-Type")
                                         ? res.get_header_value("Content-Type")
                                         : std::string("application/json"));
        return;
      case Fault::Action::CloseBeforeHead:
        shut_down_connection(req);
        return;
      case Fault::Action::StallBeforeHead:
        wait(fault->stall);
        shut_down_connection(req);
        return;
      default:
        break;
    }
  }

  if (!route) {
    res.status = 404;
    res.set_content("no route for " + req.method + " " + req.path, "text/plain");
    return;
  }
  // A guard that returns false has set res itself; ranges are cleared so that answer goes out
  // whole.
  for (const auto& guard : guards) {
    if (!guard(call, res)) {
      if (streams) record(rec);
      mutable_req.ranges.clear();
      return;
    }
  }
  route->handler(call, res);
  if (streams) record(rec);
  // The handler runs, and a streamed body is consumed, before the connection ends, so the server
  // acts on the request but the client gets no answer.
  if (fault && fault->action == Fault::Action::DropAnswer) {
    shut_down_connection(req);
    return;
  }
  // A status the handler set itself is sent as it is: the server must not
  // cut a ranged slice out of an error body or out of a 206 it made.
  if (res.status != -1) mutable_req.ranges.clear();

  // Mid-body faults wrap the body only after the handler has built it.
  if (fault && (fault->action == Fault::Action::DropMidBody ||
                fault->action == Fault::Action::StallMidBody)) {
    cut_body(*this, res, *fault);
  }
}

}  // namespace tessavon::testing
