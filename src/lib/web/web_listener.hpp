// The engine over HTTP for a browser or a script, off unless the owner
// starts the daemon with `--listen ADDRESS:PORT` (libmicrohttpd; one thread
// per connection, bounded). It serves:
//   GET  /signin, /signin.js, /signin.css  the sign-in page (no credential)
//   POST /signin   {"token": T}: a session cookie (HttpOnly, SameSite=Strict)
//   POST /signout  ends the session
//   GET  /session  {"machine","name","scope","version"} of the caller
//   POST /rpc      one JSON-RPC 2.0 request, answered as the socket answers
//                  it (lib/socket/rpc_wire.hpp): the same command table, the same
//                  records; subscribe is /events here
//   GET  /events?since=N  Server-Sent Events: each event of the engine's
//                  ring as `id: SEQ` and `data: {the socket's notification}`;
//                  `since` (or the Last-Event-ID a reconnecting browser
//                  sends) as with subscribe, engine:resync included; the
//                  stream ends when its credential does (a revoked token, a
//                  session signed out or expired)
//   GET  /, /assets/...   the window's page, from the same embedded assets:
//                  gzip when the browser takes it, the files whose names
//                  carry their digest cacheable for good, the rest
//                  revalidated by ETag (304)
// With a base path ("/tessavon") every address above lives under it, the
// bare path redirects (308) to it with a slash, and anything outside it is
// 404; the page and the sign-in form use relative addresses, so they work
// under any base path a reverse proxy gives them.
// Everything but the sign-in page needs a credential: the session cookie, or
// `Authorization: Bearer TOKEN` for scripts. A read-only token calls only
// the read commands (commands/command_catalog.hpp). Refusals answer
// {"error": text} (or a JSON-RPC error on /rpc) with their status: 401 no or
// a wrong credential, 403 a cross-origin call, a missing X-Tessavon-Request
// header, a command outside the token's scope or a path outside the upload
// roots, 405 another method, 413 a body past the bound, 421 a Host this
// machine does not answer to, 429 too many requests or failed sign-ins from
// that source (with Retry-After). A body framed two ways (400) or with a
// transfer coding other than chunked (501) is refused before it is read,
// and the connection closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "commands/dispatcher.hpp"
#include "lib/app/assets.hpp"
#include "lib/socket/event_hub.hpp"
#include "lib/socket/rpc_wire.hpp"
#include "lib/web/access_tokens.hpp"
#include "lib/web/source_limits.hpp"
#include "lib/web/web_address.hpp"
#include "lib/web/web_proxies.hpp"
#include "lib/web/web_sessions.hpp"

namespace tessavon {

// The page's policy in a browser: the window's, with its calls going to
// this listener ('self') instead of the window's own schemes.
inline constexpr std::string_view kBrowserPagePolicy =
    "default-src 'self'; img-src 'self' data: blob: https://*.googleusercontent.com; "
    "style-src 'self' 'unsafe-inline'; connect-src 'self'";

struct WebListenerOptions {
  std::string address = "127.0.0.1";  // an IPv4 or IPv6 literal
  std::uint16_t port = 0;             // 0: any free port (see WebListener::port)
  // Names besides IP literals and localhost that a request's Host may give.
  std::vector<std::string> allowed_hosts;
  // The folders a caller may name paths in (see local_path_gate.hpp).
  std::vector<std::filesystem::path> upload_roots;
  // PEM texts; both or neither. With them the listener speaks HTTPS only.
  std::string tls_cert;
  std::string tls_key;

  std::size_t max_body = kMaxRpcLine;
  unsigned max_connections = 64;
  // Counted as source_key groups sources (an IPv6 address by its /64).
  unsigned max_connections_per_source = 16;
  // The reverse proxies whose X-Forwarded-For is believed (see
  // web_proxies.hpp): the client it names is the source for the limits,
  // the guess counts and the log.
  std::vector<AddressRange> trusted_proxies;
  // Where the proxy serves this listener ("/tessavon"); empty: at the root.
  std::string base_path;
  // How long a request's head may take to arrive whole, from the
  // connection's start (or its previous request's end), however steadily
  // its bytes come; past it the connection is closed.
  std::chrono::seconds head_deadline{20};
  // Between two events an open stream sends a comment this often, so a
  // browser or proxy that went away is noticed; the stream's credential is
  // looked at again each time.
  std::chrono::milliseconds keep_alive{15'000};
  SignInLimiter::Limits sign_in;
  RequestRate::Limits rate;
  WebSessions::Limits sessions;
  std::shared_ptr<Clock> clock;  // null: the system's

  // The page (null: none is served) and the policy it is served under.
  const AssetTable* assets = nullptr;
  std::string page_policy;
  // What /session names this machine by; empty: its host name.
  std::string machine_name;
  // engine_info and stop_engine, as on the socket.
  std::string host = "daemon";
  std::filesystem::path data_dir;
  std::function<void()> on_stop;
};

class WebListener {
 public:
  // Listens at once; an address in use or a bad certificate is an error.
  static Result<std::unique_ptr<WebListener>> start(Dispatcher& dispatcher,
                                                    std::shared_ptr<EventHub> events,
                                                    std::shared_ptr<AccessTokenFile> tokens,
                                                    WebListenerOptions options);
  // Ends every stream and waits for the connections' threads.
  ~WebListener();
  WebListener(const WebListener&) = delete;
  WebListener& operator=(const WebListener&) = delete;

  std::uint16_t port() const;

  struct Impl;

 private:
  explicit WebListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessavon
