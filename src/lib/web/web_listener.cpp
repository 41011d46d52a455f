/*
 * The engine's HTTP listener, built on libmicrohttpd with one thread per connection. libmicrohttpd
 * calls on_request several times for one request: the first call to handle (state still null)
 * allocates a Request and runs first_look on the head; later calls append body chunks; the last
 * call, with nothing uploaded, sends a deferred refusal or strips the base path and passes the
 * request to route. route serves the sign-in page, sign-in, sign-out, RPC calls, the event stream,
 * the session summary and assets, running check_post and authenticate before anything that needs
 * them. on_completed frees the Request, and on_connection tells ConnectionWatch of each connection
 * that opens and closes. The destructor raises `stopping` before it stops the daemon.
 */
#include "lib/web/web_listener.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

#include <fmt/format.h>

#include "base/json_value.hpp"
#include "base/json_write.hpp"
#include "base/logging.hpp"
#include "lib/app/app_config.hpp"
#include "lib/socket/request_executor.hpp"
#include "lib/web/web_connections.hpp"
#include "lib/web/web_event_stream.hpp"
#include "lib/web/web_guard.hpp"
#include "lib/web/web_http.hpp"
#include "lib/web/web_pages.hpp"

namespace tessavon {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kWebLog = "tessavon_lib::web";
// What one request gathers between the calls libmicrohttpd makes for it.
struct Request {
  std::string peer;    // the connection's own address
  std::string client;  // the client's address (behind a trusted proxy, the one it names)
  std::string source;  // the client's source key (behind a trusted proxy, its client)
  // Never longer than options.max_body; past that, too_large is set and nothing more is kept.
  std::string body;
  bool too_large = false;
  std::optional<Reply> deferred;  // a refusal that keeps the connection
};

struct Caller {
  // Already verified. For a cookie caller, it is the token the session was opened with.
  AccessToken token;
  std::optional<std::string> session;  // the cookie's session; nullopt: a bearer token
};

// An answer, handed from a dispatcher worker to the connection's thread;
// shared, since the worker may answer after the request is gone.
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable cv;
  // Set once, under the mutex, by the executor's callback; the waiting thread loops until it holds
  // a value.
  std::optional<RpcAnswer> answer;
};

}  // namespace

// One per listener, reached by every libmicrohttpd callback through its cls pointer, so it must
// outlive the daemon.
struct WebListener::Impl {
  // Members are built in declaration order: clock reads options, and sign_in, rate, sessions and
  // connections read clock, so options and clock must stay declared before them.
  Impl(Dispatcher& d, std::shared_ptr<EventHub> e, std::shared_ptr<AccessTokenFile> t,
       WebListenerOptions o)
      : events(std::move(e)),
        tokens(std::move(t)),
        options(std::move(o)),
        clock(options.clock ? options.clock : std::make_shared<SystemClock>()),
        sign_in(clock, options.sign_in),
        rate(clock, options.rate),
        sessions(clock, options.sessions,
                 options.data_dir.empty() ? std::filesystem::path()
                                          : options.data_dir / kWebSessionsFileName),
        proxies(options.trusted_proxies),
        gate(std::make_shared<const LocalPathGate>(options.upload_roots)),
        executor(d, RequestDoor{options.host, options.data_dir, options.on_stop}),
        connections(clock, ConnectionWatch::Limits{options.head_deadline,
                                                   options.max_connections_per_source}) {
    // The host name is asked for only when options gave none; one byte is held back so the copied
    // name always ends in a zero.
    if (options.machine_name.empty()) {
      char name[256] = {};
      if (::gethostname(name, sizeof(name) - 1) == 0) options.machine_name = name;
    }
  }

  std::shared_ptr<EventHub> events;
  std::shared_ptr<AccessTokenFile> tokens;
  WebListenerOptions options;
  std::shared_ptr<Clock> clock;
  SignInLimiter sign_in;
  RequestRate rate;
  WebSessions sessions;
  TrustedProxies proxies;
  std::shared_ptr<const LocalPathGate> gate;
  RequestExecutor executor;
  ConnectionWatch connections;
  // Raised by the destructor; RPC waits and event streams read it to know when to end.
  std::atomic<bool> stopping{false};
  MHD_Daemon* daemon = nullptr;
  // The port the daemon actually bound, which is the one the system chose when options.port was 0.
  std::uint16_t port = 0;

  // A certificate alone decides TLS; start refuses a certificate given without a key.
  bool tls() const { return !options.tls_cert.empty(); }

  MHD_Result handle(MHD_Connection* c, std::string_view url, std::string_view method,
                    std::string_view version, const char* upload_data, std::size_t* upload_size,
                    void** state);
  std::optional<Reply> first_look(MHD_Connection* c, std::string_view method,
                                  std::string_view version, Request& r);
  MHD_Result route(MHD_Connection* c, std::string_view url, std::string_view method, Request& r);
  std::optional<Reply> check_post(MHD_Connection* c, bool browser_only);
  std::variant<Caller, Reply> authenticate(MHD_Connection* c, const Request& r);
  Reply sign_in_reply(MHD_Connection* c, const Request& r);
  Reply sign_out_reply(MHD_Connection* c);
  Reply session_reply(const Caller& caller);
  Reply rpc_reply(MHD_Connection* c, const Caller& caller, const Request& r);
  bool caller_gone(MHD_Connection* c, const Caller& caller);
  Reply asset_reply(MHD_Connection* c, std::string_view url);
  bool still_signed_in(const Caller& caller);
  MHD_Result send(MHD_Connection* c, const Reply& reply) { return send_reply(c, reply, tls()); }
  std::string session_cookie_header(std::string_view value, bool clear) const;
};

std::string WebListener::Impl::session_cookie_header(std::string_view value, bool clear) const {
  // With base path "/t", session "abc" gives "tessavon_session=abc; Path=/t/; HttpOnly;
  // SameSite=Strict". Clearing sends an empty value with Max-Age=0, so the browser drops the
  // cookie.
  std::string cookie = fmt::format("{}={}; Path={}/; HttpOnly; SameSite=Strict", kSessionCookie,
                                   clear ? std::string_view() : value, options.base_path);
  if (clear) cookie += "; Max-Age=0";
  // A Secure cookie comes back only over HTTPS, so the flag is added only when this listener
  // serves TLS.
  if (tls()) cookie += "; Secure";
  return cookie;
}

// Before the body is read: the source's rate, then the head as a whole (the
// Host, the method, how the body is framed and its declared size).
std::optional<Reply> WebListener::Impl::first_look(MHD_Connection* c, std::string_view method,
                                                   std::string_view version, Request& r) {
  r.peer = peer_of(c);
  // X-Forwarded-For is believed only from a configured proxy; any other peer is its own client,
  // whatever it sends.
  const bool proxied = !proxies.empty() && proxies.contains(r.peer);
  r.client = proxied ? proxies.client_of(r.peer, forwarded_for(c)) : r.peer;
  r.source = source_key(r.client);
  // The rate is taken before the head is judged, so refused heads also count against their source.
  if (!rate.take(r.source))
    return wait_reply(1s, "Quá nhiều yêu cầu từ địa chỉ này; hãy chờ một chút.");
  const RequestHead head{method, version, header_fields(c)};
  switch (check_request_head(head, options.allowed_hosts, options.max_body)) {
    case HeadRefusal::None:
      break;
    case HeadRefusal::Host:
      return error_reply(MHD_HTTP_MISDIRECTED_REQUEST,
                         "Máy chủ không phục vụ tên miền này (Host không được phép).");
    case HeadRefusal::Method: {
      Reply refused = error_reply(MHD_HTTP_METHOD_NOT_ALLOWED, "Phương thức không được hỗ trợ.");
      refused.headers.emplace_back("Allow", "GET, HEAD, POST");
      return refused;
    }
    case HeadRefusal::Framing:
      return error_reply(MHD_HTTP_BAD_REQUEST,
                         "Yêu cầu không hợp lệ: không rõ thân yêu cầu dài bao nhiêu "
                         "(Content-Length, Transfer-Encoding).");
    case HeadRefusal::Coding:
      return error_reply(MHD_HTTP_NOT_IMPLEMENTED,
                         "Không hỗ trợ kiểu mã hoá truyền này (Transfer-Encoding).");
    case HeadRefusal::TooLarge:
      return error_reply(MHD_HTTP_CONTENT_TOO_LARGE,
                         fmt::format("Yêu cầu quá lớn (tối đa {} byte).", options.max_body));
  }
  // After the head's checks: a body this answer waits for is bounded.
  if (proxied && !connections.claim(c, r.source)) {
    Reply refused = wait_reply(1s, "Quá nhiều kết nối từ địa chỉ này; hãy chờ một chút.");
    refused.keep_connection = true;
    return refused;
  }
  return std::nullopt;
}

MHD_Result WebListener::Impl::handle(MHD_Connection* c, std::string_view url,
                                     std::string_view method, std::string_view version,
                                     const char* upload_data, std::size_t* upload_size,
                                     void** state) {
  if (*state == nullptr) {
    // The first call for a request carries only its head; the Request made here is freed in
    // on_completed.
    connections.head_arrived(c);
    auto* r = new Request();
    *state = r;
    if (auto refused = first_look(c, method, version, *r)) {
      if (refused->keep_connection) {
        r->deferred = std::move(refused);
        // Returning MHD_YES without a response lets libmicrohttpd read the body; its chunks are
        // dropped below, and the refusal goes out at the end.
        return MHD_YES;
      }
      // Whatever body follows is not read: the connection ends with the answer.
      refused->headers.emplace_back("Connection", "close");
      return send(c, *refused);
    }
    // No answer yet: libmicrohttpd goes on to the body, or straight to the final call.
    return MHD_YES;
  }
  auto& r = *static_cast<Request*>(*state);
  // A call carrying bytes is one body chunk, and setting *upload_size to 0 marks it consumed. With
  // max_body 1000, chunks of 800 and then 300 keep 800 bytes and set too_large, and the final call
  // answers 413.
  if (*upload_size > 0) {
    if (!r.deferred && !r.too_large && r.body.size() + *upload_size <= options.max_body)
      r.body.append(upload_data, *upload_size);
    else
      r.too_large = true;  // read and dropped, never kept
    *upload_size = 0;
    return MHD_YES;
  }
  // Reached on the final call, with no bytes, after the whole body has been read.
  if (r.deferred) return send(c, *r.deferred);
  if (r.too_large) {
    return send(c, error_reply(MHD_HTTP_CONTENT_TOO_LARGE,
                               fmt::format("Yêu cầu quá lớn (tối đa {} byte).", options.max_body)));
  }
  // Under a base path: the bare path gains its slash, the rest is not ours.
  if (!options.base_path.empty()) {
    if (url == options.base_path) {
      Reply moved;
      // A 308 keeps the method and body, so a POST to "/t" is repeated at "/t/".
      moved.status = MHD_HTTP_PERMANENT_REDIRECT;
      moved.content_type = "text/plain; charset=utf-8";
      moved.headers.emplace_back("Location", options.base_path + "/");
      return send(c, moved);
    }
    // Equality was handled above, so a url that starts with the base path is longer than it and
    // the index is in range. "/tx" is refused rather than taken as under "/t".
    if (!url.starts_with(options.base_path) || url[options.base_path.size()] != '/')
      return send(c, error_reply(MHD_HTTP_NOT_FOUND, "Không có địa chỉ này."));
    // "/t/rpc" leaves "/rpc" for route.
    url.remove_prefix(options.base_path.size());
  }
  return route(c, url, method, r);
}

std::optional<Reply> WebListener::Impl::check_post(MHD_Connection* c, bool browser_only) {
  // The value must be exactly "1"; an absent, empty or other value is refused.
  if (header_text(c, kWebRequestHeader.data()) != "1") {
    return error_reply(
        MHD_HTTP_FORBIDDEN,
        fmt::format("Thiếu tiêu đề {}: 1 (chống giả mạo yêu cầu).", kWebRequestHeader));
  }
  const std::string_view fetch_site = header_text(c, "Sec-Fetch-Site");
  const char* origin = header(c, "Origin");
  // Any one of three things marks a call as cross-site: Sec-Fetch-Site other than same-origin or
  // none (same-site included), more than one Origin line, or an Origin that does not name this
  // Host.
  const bool cross_site =
      (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none") ||
      header_count(c, "Origin") > 1 ||
      (origin && !origin_matches_host(origin, header_text(c, "Host")));
  // browser_only also demands an Origin; a bearer-token call to /rpc may come without one.
  if (cross_site || (browser_only && !origin))
    return error_reply(MHD_HTTP_FORBIDDEN, "Yêu cầu từ trang khác bị từ chối (Origin).");
  return std::nullopt;
}

// The journal's line for each sign-in the listener refuses: where it came
// from and why, so the owner sees someone guessing. Never what was sent:
// a near miss would give away part of a token.
namespace {

void log_refused_sign_in(const Request& r, std::string_view reason) {
  // Logs only the client address and the reason.
  log_info(kWebLog, "sign-in refused from {}: {}", r.client, reason);
}

}  // namespace

std::variant<Caller, Reply> WebListener::Impl::authenticate(MHD_Connection* c, const Request& r) {
  // An Authorization header decides on its own: when it fails, the session cookie is not tried.
  if (header(c, "Authorization") != nullptr) {
    // The wait is checked before the token, so a source in its wait is refused without verify
    // being called.
    if (auto wait = sign_in.wait_for(r.source); wait.count() > 0) {
      log_refused_sign_in(r, fmt::format("too many wrong tokens, {} s to wait", wait.count()));
      return wait_reply(wait, "Quá nhiều lần nhập sai mã từ địa chỉ này; hãy chờ rồi thử lại.");
    }
    // Two Authorization lines give no token and count as one wrong guess.
    auto token = header_count(c, "Authorization") == 1
                     ? bearer_token(header_text(c, "Authorization"))
                     : std::nullopt;
    auto found = token ? tokens->verify(*token) : std::nullopt;
    if (!found) {
      sign_in.record_failure(r.source);
      log_refused_sign_in(r, "wrong bearer token");
      return error_reply(MHD_HTTP_UNAUTHORIZED, "Mã truy cập không đúng.");
    }
    return Caller{std::move(*found), std::nullopt};
  }
  // A cookie that is missing, repeated or unknown, or whose token is no longer valid, records no
  // failure with the sign-in limiter.
  if (auto id = session_cookie(header_text(c, "Cookie"))) {
    if (auto token = sessions.find(*id); token && tokens->still_valid(*token))
      return Caller{std::move(*token), std::move(*id)};
  }
  return error_reply(MHD_HTTP_UNAUTHORIZED, "Cần đăng nhập bằng mã truy cập.");
}

MHD_Result WebListener::Impl::route(MHD_Connection* c, std::string_view url,
                                    std::string_view method, Request& r) {
  const bool post = method == "POST";
  // The sign-in page needs no credential; a HEAD request is served like a GET.
  if (const WebPage* page = sign_in_page(url); page && !post) {
    Reply reply;
    reply.content_type = std::string(page->mime_type);
    reply.body = std::string(page->body);
    reply.policy = std::string(kSignInPolicy);
    return send(c, reply);
  }
  if (url == "/signin" && post) {
    // Sign-in and sign-out must come from a page of this listener, so check_post requires an
    // Origin.
    if (auto refused = check_post(c, true)) {
      log_refused_sign_in(r, "not sent by this listener's own page (Origin or header)");
      return send(c, *refused);
    }
    return send(c, sign_in_reply(c, r));
  }
  if (url == "/signout" && post) {
    if (auto refused = check_post(c, true)) return send(c, *refused);
    return send(c, sign_out_reply(c));
  }
  // Refused before the credential is even looked at.
  if (post) {
    if (url != "/rpc") return send(c, error_reply(MHD_HTTP_NOT_FOUND, "Không có địa chỉ này."));
    // Only calls that rely on the cookie must show an Origin.
    const bool by_cookie = header(c, "Authorization") == nullptr;
    if (auto refused = check_post(c, by_cookie)) return send(c, *refused);
  }
  auto caller = authenticate(c, r);
  if (auto* refused = std::get_if<Reply>(&caller)) {
    // A person who opens the page is shown the sign-in form.
    if (!post && (url == "/" || url == "/index.html") && refused->status == MHD_HTTP_UNAUTHORIZED) {
      Reply to_sign_in;
      to_sign_in.status = MHD_HTTP_SEE_OTHER;
      to_sign_in.content_type = "text/plain; charset=utf-8";
      to_sign_in.headers.emplace_back("Location", options.base_path + "/signin");
      return send(c, to_sign_in);
    }
    return send(c, *refused);
  }
  const Caller& who = std::get<Caller>(caller);
  if (post) return send(c, rpc_reply(c, who, r));
  if (url == "/events") {
    // The stream outlives this call: `who` is copied into the check, and `this` stays valid until
    // the destructor has stopped the daemon. A Read token gets a read-only stream; any other scope
    // gets every event.
    return queue_event_stream(c,
                              EventStreamSetup{
                                  .hub = events,
                                  .stopping = &stopping,
                                  .still_signed_in = [this, who] { return still_signed_in(who); },
                                  .keep_alive = options.keep_alive,
                                  .read_only = who.token.scope == AccessScope::Read,
                                  .tls = tls(),
                              });
  }
  if (url == "/session") return send(c, session_reply(who));
  // Every other GET or HEAD path is looked up among the assets, after authentication.
  return send(c, asset_reply(c, url));
}

Reply WebListener::Impl::sign_in_reply(MHD_Connection* c, const Request& r) {
  (void)c;
  // The same per-source wait as for a bearer token, checked before the body is parsed.
  if (auto wait = sign_in.wait_for(r.source); wait.count() > 0) {
    log_refused_sign_in(r, fmt::format("too many wrong tokens, {} s to wait", wait.count()));
    return wait_reply(wait, "Quá nhiều lần nhập sai mã từ địa chỉ này; hãy chờ rồi thử lại.");
  }
  // A body that does not parse, is not an object, or has no string "token" gives 400 without
  // counting a failure.
  auto body = json::parse_value(r.body);
  std::optional<std::string> token;
  if (body && body->is_object()) {
    if (auto it = body->find("token"); it != body->end() && it->is_string())
      token = it->get<std::string>();
  }
  if (!token) {
    log_refused_sign_in(r, "no token in the request");
    return error_reply(MHD_HTTP_BAD_REQUEST,
                       "Dữ liệu đầu vào không hợp lệ: cần {\"token\": \"...\"}.");
  }
  // A token longer than 512 characters is not verified but still counts as a wrong guess;
  // bearer_token uses the same cap.
  auto found = token->size() <= 512 ? tokens->verify(*token) : std::nullopt;
  if (!found) {
    sign_in.record_failure(r.source);
    log_refused_sign_in(r, "wrong token");
    return error_reply(MHD_HTTP_UNAUTHORIZED, "Mã truy cập không đúng.");
  }
  auto session = sessions.open(*found);
  // A session that cannot be opened gives a 500 carrying the error's message, and no cookie is
  // set.
  if (!session) return error_reply(MHD_HTTP_INTERNAL_SERVER_ERROR, session.error().message());
  log_info(kWebLog, "signed in from {} with token \"{}\"", r.source, found->name);
  // The answer is the same summary /session gives, plus the new cookie.
  Reply reply = session_reply(Caller{*found, *session});
  reply.headers.emplace_back("Set-Cookie", session_cookie_header(*session, false));
  return reply;
}

Reply WebListener::Impl::sign_out_reply(MHD_Connection* c) {
  // The session is closed only if the cookie reads cleanly; the clearing cookie goes out either
  // way, with 200 and "null".
  if (auto id = session_cookie(header_text(c, "Cookie"))) sessions.close(*id);
  Reply reply = json_reply(MHD_HTTP_OK, "null");
  reply.headers.emplace_back("Set-Cookie", session_cookie_header("", true));
  return reply;
}

Reply WebListener::Impl::session_reply(const Caller& caller) {
  // ordered_json keeps the keys in this order in the body.
  const nlohmann::ordered_json info = {{"machine", options.machine_name},
                                       {"name", caller.token.name},
                                       {"scope", access_scope_word(caller.token.scope)},
                                       {"version", std::string(app_version())}};
  return json_reply(MHD_HTTP_OK, dump_json(info));
}

// Whether the page that waits for an answer is gone: its session ended
// (signed out, expired) or its connection closed (the tab closed or
// reloaded; a proxy closes its side when its client does).
bool WebListener::Impl::caller_gone(MHD_Connection* c, const Caller& caller) {
  // A bearer caller has no session, so for it only a hung-up client counts as gone.
  if (caller.session && !sessions.alive(*caller.session)) return true;
  return client_hung_up(c);
}

Reply WebListener::Impl::rpc_reply(MHD_Connection* c, const Caller& caller, const Request& r) {
  auto parsed = parse_rpc_request(r.body);
  // A request that does not parse is answered 400 with its JSON-RPC error, carrying whatever id
  // could be read.
  if (auto* fault = std::get_if<RpcFault>(&parsed))
    return json_reply(
        MHD_HTTP_BAD_REQUEST,
        rpc_answer_text(RpcAnswer::error(fault->id_json, fault->code, std::move(fault->message))));
  auto& request = std::get<RpcRequest>(parsed);
  // A page's sign-in holds the engine's one sign-in: it must not outlive the
  // page that waits for it and alone could finish or cancel it.
  const bool signs_in = request.method == "start_oauth_login";
  // Read maps to Read, and every other token scope maps to Control.
  RequestCaller who{
      .scope = caller.token.scope == AccessScope::Read ? Scope::Read : Scope::Control,
      .name = caller.token.name,
      .remote = true,
      .gate = gate,
      .source = r.source,
      .stop = {},
  };
  // Stop is requested only when the client hangs up during a call other than a sign-in; the
  // command sees it through who.stop.
  std::stop_source hung_up;
  who.stop = hung_up.get_token();
  // Shared with the callback, so it stays alive when this function returns before the answer
  // arrives.
  auto pending = std::make_shared<PendingAnswer>();
  // execute either answers at once, or returns nothing and calls the callback later.
  auto answer = executor.execute(std::move(request), who, [pending](RpcAnswer later) {
    std::lock_guard lock(pending->mutex);
    pending->answer = std::move(later);
    pending->cv.notify_all();
  });
  if (!answer) {
    std::unique_lock lock(pending->mutex);
    bool cancelled = false;
    // Woken by the callback or every 200 ms to look again at stopping and at whether the caller
    // went away; a spurious wake only loops again.
    while (!pending->answer) {
      if (stopping.load()) return error_reply(MHD_HTTP_SERVICE_UNAVAILABLE, "Tessavon đang dừng.");
      if (signs_in) {
        // A page's sign-in is not dropped at once: one cancel_sign_in is sent, and then the wait
        // goes on for the sign-in's own answer.
        if (!cancelled && caller_gone(c, caller)) {
          cancelled = true;
          // The lock is released around the cancel so that the first call's callback, which takes
          // this mutex, can run meanwhile.
          lock.unlock();
          log_info(kWebLog, "the page of {} went away during its Google sign-in: cancelling it",
                   r.client);
          (void)executor.execute(RpcRequest{std::nullopt, "cancel_sign_in", {}}, who,
                                 [](RpcAnswer) {});
          lock.lock();
          continue;
        }
      } else if (client_hung_up(c)) {
        // Nobody reads the answer: the command's work stops (a preview's
        // hashing), and its place among the caller's long runs goes back
        // when it ends.
        hung_up.request_stop();
        log_info(kWebLog, "a call with token \"{}\" from {} stopped: the client hung up",
                 caller.token.name, r.client);
        // The 503 is still queued, though nobody reads it.
        return error_reply(MHD_HTTP_SERVICE_UNAVAILABLE, "Người gọi đã ngắt kết nối.");
      }
      pending->cv.wait_for(lock, 200ms);
    }
    // answer held no value, so it is filled from the callback's.
    answer = std::move(pending->answer);
  }
  // busy gives 429, refused gives 403, a notification (no id) gives 204 with no body, and any
  // other answer, an RPC error included, gives 200.
  if (answer->busy) return json_reply(MHD_HTTP_TOO_MANY_REQUESTS, rpc_answer_text(*answer));
  if (answer->refused) return json_reply(MHD_HTTP_FORBIDDEN, rpc_answer_text(*answer));
  // A notification gets no body.
  if (!answer->id_json) return json_reply(MHD_HTTP_NO_CONTENT, "");
  return json_reply(MHD_HTTP_OK, rpc_answer_text(*answer));
}

Reply WebListener::Impl::asset_reply(MHD_Connection* c, std::string_view url) {
  // With no asset table configured, the answer is 404, as for an unknown path.
  const Asset* asset = options.assets ? options.assets->find(url) : nullptr;
  if (!asset) return error_reply(MHD_HTTP_NOT_FOUND, "Không có địa chỉ này.");
  Reply reply;
  reply.policy = content_security_policy_for(options.page_policy, *options.assets, *asset);
  // A file named by its digest never changes under that name; the page
  // itself (which names them) is asked about again at every load, and
  // costs a 304 when it did not change. Private: every file needs a
  // credential, so no shared cache may keep one.
  reply.cache = asset->immutable ? "private, max-age=31536000, immutable" : "private, no-cache";
  // Vary goes out on every asset answer, whether or not a gzip copy exists.
  reply.headers.emplace_back("Vary", "Accept-Encoding");
  if (!asset->etag.empty()) reply.headers.emplace_back("ETag", std::string(asset->etag));
  // A match answers 304 with the ETag, Vary and caching headers, but no body and no Content-Type.
  if (!asset->etag.empty() && etag_matches(header_text(c, "If-None-Match"), asset->etag)) {
    reply.status = MHD_HTTP_NOT_MODIFIED;
    reply.content_type.clear();
    return reply;
  }
  reply.content_type = std::string(asset->mime_type);
  // The stored gzip copy is sent as it is; otherwise asset_bytes supplies the plain bytes.
  if (!asset->gzip.empty() && accepts_gzip(header_text(c, "Accept-Encoding"))) {
    reply.body = std::string(asset->gzip);
    reply.headers.emplace_back("Content-Encoding", "gzip");
    return reply;
  }
  auto bytes = asset_bytes(*asset);
  // A failure of asset_bytes gives 500, not 404.
  if (!bytes) return error_reply(MHD_HTTP_INTERNAL_SERVER_ERROR, "Tệp giao diện bị hỏng.");
  reply.body = std::move(*bytes);
  return reply;
}

bool WebListener::Impl::still_signed_in(const Caller& caller) {
  // The event stream calls this before every batch and keep-alive, so a session's end or the
  // token's loss ends the stream.
  if (caller.session && !sessions.alive(*caller.session)) return false;
  return tokens->still_valid(caller.token);
}

namespace {

MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method,
                      const char* version, const char* upload_data, std::size_t* upload_size,
                      void** state) {
  // A null C string becomes an empty view, so handle never sees nullptr.
  return static_cast<WebListener::Impl*>(cls)->handle(c, url ? url : "", method ? method : "",
                                                      version ? version : "", upload_data,
                                                      upload_size, state);
}

void on_completed(void* cls, MHD_Connection* c, void** state, enum MHD_RequestTerminationCode) {
  // Pairs with the new in handle; *state is cleared so that a second completion would delete
  // nothing.
  delete static_cast<Request*>(*state);
  *state = nullptr;
  // Lets ConnectionWatch release whatever first_look claimed for this request.
  static_cast<WebListener::Impl*>(cls)->connections.request_ended(c);
}

void on_connection(void* cls, MHD_Connection* c, void**, enum MHD_ConnectionNotificationCode code) {
  auto& connections = static_cast<WebListener::Impl*>(cls)->connections;
  // Every closed connection is reported; an opened one is registered only when its descriptor can
  // be read.
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    connections.closed(c);
    return;
  }
  const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  const std::string peer = peer_of(c);
  const auto& proxies = static_cast<WebListener::Impl*>(cls)->proxies;
  if (info)
    connections.opened(c, info->connect_fd, source_key(peer),
                       !proxies.empty() && proxies.contains(peer));
}

void on_log(void*, const char* format, va_list args) {
  char text[512];
  // Messages longer than 511 bytes are cut; vsnprintf always ends the text with a zero.
  std::vsnprintf(text, sizeof(text), format, args);
  std::string_view line(text);
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  log_warn(kWebLog, "{}", line);
}

}  // namespace

Result<std::unique_ptr<WebListener>> WebListener::start(Dispatcher& dispatcher,
                                                        std::shared_ptr<EventHub> events,
                                                        std::shared_ptr<AccessTokenFile> tokens,
                                                        WebListenerOptions options) {
  auto impl =
      std::make_unique<Impl>(dispatcher, std::move(events), std::move(tokens), std::move(options));
  const WebListenerOptions& o = impl->options;
  sockaddr_storage address{};
  socklen_t address_size = 0;
  // With one thread per connection, rpc_reply's wait and the event stream block only their own
  // connection.
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                   MHD_USE_ERROR_LOG | MHD_USE_POLL;
  // The address is tried as IPv4 and then as IPv6; a name is not resolved and is refused.
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      ::inet_pton(AF_INET, o.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(o.port);
    address_size = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
             ::inet_pton(AF_INET6, o.address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(o.port);
    address_size = sizeof(sockaddr_in6);
    flags |= MHD_USE_IPv6;
  } else {
    return std::unexpected(
        AppError::invalid_input(fmt::format("địa chỉ nghe không hợp lệ: {}", o.address)));
  }
  (void)address_size;
  // The certificate and key must both be given or both be left out.
  if (o.tls_cert.empty() != o.tls_key.empty())
    return std::unexpected(AppError::invalid_input("--tls-cert và --tls-key phải đi cùng nhau"));
  if (!o.tls_cert.empty()) {
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
      return std::unexpected(
          AppError::invalid_input("libmicrohttpd của máy này không có TLS; hãy dùng Caddy"));
    }
    flags |= MHD_USE_TLS;
  }
  if (!o.base_path.empty()) {
    auto base = parse_base_path(o.base_path);
    if (!base) return std::unexpected(base.error());
    // The base path is replaced by its normalized form before any request reads it.
    impl->options.base_path = *base;
  }
  // Behind a trusted proxy every visitor comes from its address: the bound
  // per source is kept by ConnectionWatch per client instead.
  const unsigned per_address = o.trusted_proxies.empty() ? o.max_connections_per_source : 0;
  // Sessions are restored before the daemon starts answering requests.
  impl->sessions.restore(*impl->tokens);
  // Idle connections are closed after 60 seconds.
  const unsigned timeout_seconds = 60;
  // The certificate and key are the only options a TLS listener adds; a
  // plain one ends the array at once.
  MHD_OptionItem tls_options[] = {
      {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(o.tls_cert.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(o.tls_key.c_str())},
      {MHD_OPTION_END, 0, nullptr},
  };
  // The certificate and key pointers point into impl->options, which lives as long as the daemon.
  if (o.tls_cert.empty()) tls_options[0] = {MHD_OPTION_END, 0, nullptr};
  // impl.get() is the cls of every callback; the unique_ptr is moved below, but the Impl stays at
  // the same address.
  impl->daemon = MHD_start_daemon(
      flags, o.port, nullptr, nullptr, &on_request, impl.get(), MHD_OPTION_EXTERNAL_LOGGER, &on_log,
      nullptr, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_CONNECTION_LIMIT, o.max_connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      per_address, MHD_OPTION_CONNECTION_TIMEOUT, timeout_seconds, MHD_OPTION_NOTIFY_COMPLETED,
      &on_completed, impl.get(), MHD_OPTION_NOTIFY_CONNECTION, &on_connection, impl.get(),
      MHD_OPTION_ARRAY, tls_options, MHD_OPTION_END);
  if (!impl->daemon) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("không nghe được trên {}:{} (địa chỉ đang bận, không có trên máy này, hoặc "
                    "chứng chỉ TLS sai)",
                    o.address, o.port)));
  }
  const auto* info = MHD_get_daemon_info(impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
  // Falls back to the requested port when libmicrohttpd cannot tell which port it bound.
  impl->port = info ? info->port : o.port;
  return std::unique_ptr<WebListener>(new WebListener(std::move(impl)));
}

WebListener::WebListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebListener::~WebListener() {
  // The order matters: stopping is raised first so that RPC waits and streams see it, the hub's
  // waiters are woken so that streams blocked on events return, and then the daemon stops; Impl's
  // members are destroyed only after this body.
  impl_->stopping.store(true);
  impl_->events->wake_waiters();
  MHD_stop_daemon(impl_->daemon);
}

std::uint16_t WebListener::port() const {
  return impl_->port;
}

}  // namespace tessavon
