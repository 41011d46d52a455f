// The local Drive and OAuth test server: HTTP/1.1 on 127.0.0.1 on a free
// port, running on its own threads from construction to destruction.
//
// Routes: a table of (method, path regex, handler), searched newest first, so
// a test can override a built-in route. Route files (basic_routes.cpp, and the
// Drive and OAuth routes as drive_*.cpp) add theirs through an installer that
// the constructor calls (see Options). Every request is recorded, and faults
// can be scripted per method and path: each request that matches a script
// takes its next fault.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "support/drive_state.hpp"

namespace tessavon::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // the raw path and query as sent
  std::string path;    // the path, percent-decoded
  HeaderList headers;
  std::string body;  // the first Options::recorded_body_limit bytes
  std::uint64_t body_size = 0;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// What the next matching request gets instead of (or on top of) its handler.
struct Fault {
  enum class Action {
    Handle,           // run the route's handler (after `delay`)
    Respond,          // answer `status`, `body`, `headers` without the handler
    CloseBeforeHead,  // read the request, then close the connection: no head at all
    DropMidBody,      // run the handler, send `after_bytes` of its body, then close
    StallBeforeHead,  // read the request, wait `stall`, then close without a head
    StallMidBody,     // run the handler, send `after_bytes`, wait `stall`, then close
    DropAnswer,       // run the handler (its change is made), then close: no head at all
  };
  // A stall that lasts until the server stops.
  static constexpr std::chrono::milliseconds kForever = std::chrono::hours(1);

  Action action = Action::Handle;
  std::chrono::milliseconds delay{0};  // waited before anything else
  int status = 200;
  std::string body;
  HeaderList headers;
  std::size_t after_bytes = 0;
  std::chrono::milliseconds stall = kForever;

  static Fault respond(int status, std::string body = {}, HeaderList headers = {});
  static Fault delayed(std::chrono::milliseconds delay);
  static Fault close_before_head();
  static Fault drop_after(std::size_t bytes);
  static Fault stall_before_head(std::chrono::milliseconds how_long = kForever);
  static Fault stall_after(std::size_t bytes, std::chrono::milliseconds how_long = kForever);
  // "Create, then drop the answer": what the request asked for is done, and
  // the client never hears of it.
  static Fault drop_answer();
};

class TestServer;

// One request as a handler sees it.
struct Call {
  const httplib::Request& request;    // method, path, target, headers, params, ranges
  std::vector<std::string> captures;  // the route regex's groups
  std::string body;                   // the whole body (plain routes; empty for streaming routes)
  TestServer& server;
  // Streaming routes only: hands the body to `receiver` in pieces (false
  // from the receiver stops reading); false when the body could not be read.
  std::function<bool(const std::function<bool(std::string_view)>& receiver)> read_body;
};

// A handler fills the response. Leaving `status` unset (-1) with a full
// body lets the server answer a Range request with 206 by itself; any
// status set explicitly is sent as it is, with the whole body.
using Handler = std::function<void(Call& call, httplib::Response& response)>;

class TestServer {
 public:
  struct Options {
    bool basic_routes = true;  // /echo, /bytes/N, /upload-sink
    bool drive_routes = true;  // the Drive v3 metadata routes (drive_routes.hpp)
    std::size_t recorded_body_limit = 8 * 1024 * 1024;
  };

  TestServer() : TestServer(Options{}) {}
  explicit TestServer(Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const;

  // `method` is "GET", "POST", ... or "*" for any; `pattern` must match the
  // whole path. A HEAD request is served by the GET route.
  void route(std::string method, std::string pattern, Handler handler);
  // As route(), but the handler reads the body itself through Call::read_body.
  void streaming_route(std::string method, std::string pattern, Handler handler);
  // As route(), for the requests `accepts` picks (by query, say); the others
  // go on to the older routes of the same path.
  using RequestFilter = std::function<bool(const httplib::Request& request)>;
  void route_when(std::string method, std::string pattern, RequestFilter accepts, Handler handler);

  // Runs before every route handler (after the scripted faults); false means
  // the guard answered the request itself, e.g. 401 for a bad bearer token.
  using Guard = std::function<bool(Call& call, httplib::Response& response)>;
  void add_guard(Guard guard);

  // Queues faults for requests whose method ("*" for any) and path (a regex
  // matching the whole path) match; each such request takes the next one.
  // With `query_contains`, only requests whose query (as sent) contains that
  // text take these faults: one folder's listing among others on one path.
  void script(std::string method, std::string path_pattern, std::vector<Fault> faults,
              std::string query_contains = {});
  void script(std::string method, std::string path_pattern, Fault fault) {
    script(std::move(method), std::move(path_pattern), std::vector<Fault>{std::move(fault)});
  }
  void clear_faults();
  // Faults still queued for scripts of that method and pattern.
  std::size_t pending_faults(const std::string& method, const std::string& path_pattern) const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

  // The in-memory Drive, under its lock.
  template <typename F>
  decltype(auto) with_drive(F&& f) {
    std::lock_guard lock(drive_mutex_);
    return std::forward<F>(f)(drive_);
  }

  // Waits `d` or until the server stops; false when it stops. Handlers use
  // it for every wait so that destruction never hangs.
  bool wait(std::chrono::milliseconds d);
  bool stopping() const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
    bool streaming = false;
    RequestFilter accepts;
  };
  struct Script {
    std::string method;
    std::string pattern_text;
    std::regex pattern;
    std::deque<Fault> faults;
    std::string query_contains;
  };

  void add_route(std::string method, std::string pattern, Handler handler, bool streaming,
                 RequestFilter accepts = {});
  std::optional<Fault> take_fault(const httplib::Request& request);
  void record(RecordedRequest request);
  void dispatch(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);

  // httplib's server with its listening socket reachable.
  class Listener : public httplib::Server {
   public:
    int listening_socket() const { return svr_sock_; }
  };

  Options options_;
  Listener server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::shared_mutex routes_mutex_;
  std::vector<Route> routes_;
  std::vector<Guard> guards_;

  mutable std::mutex faults_mutex_;
  std::vector<Script> scripts_;

  mutable std::mutex log_mutex_;
  std::vector<RecordedRequest> log_;

  mutable std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;

  std::mutex drive_mutex_;
  DriveState drive_;
};

// The server's socket of the connection `req` came on (valid while its
// handler runs), or -1.
int connection_socket(const httplib::Request& req);
// The bytes the server's kernel has received and acknowledged on the TCP
// socket `fd` (heads and bodies alike, read by the server or not): all that
// a client can know the server took.
std::optional<std::uint64_t> bytes_acknowledged(int fd);

// Ends the connection `req` came on at once (both directions), for handlers
// that must fail a request mid-body the way a broken network would.
void shut_down_connection(const httplib::Request& req);

// Route installers, one per route file.
void install_basic_routes(TestServer& server);
void install_drive_routes(TestServer& server);
void install_files_routes(TestServer& server);
void install_changes_routes(TestServer& server);

// How many recorded requests had this method and exactly this path, and
// (when given) a query holding `query_contains`: the listings a run made.
std::size_t count_requests(const TestServer& server, std::string_view method, std::string_view path,
                           std::string_view query_contains = {});

}  // namespace tessavon::testing
