#include "lib/socket/rpc_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/logging.hpp"
#include "commands/engine_methods.hpp"
#include "platform/unix_socket.hpp"

namespace tessavon {

namespace {

constexpr std::string_view kSocketLog = "tessavon_lib::rpc";
constexpr std::size_t kReadChunk = 64 * 1024;
// Read from one client per turn of the loop, so one that sends without a
// pause does not keep the others waiting.
constexpr std::size_t kReadPerTurn = 256 * 1024;
constexpr int kMaxIovecs = 64;

// Where the dispatcher's workers leave answers for the loop. Shared with the
// responders, which may outlive the server.
struct Mailbox {
  UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::mutex mutex;
  // The client's number and the answer line (empty for a notification).
  std::vector<std::pair<std::uint64_t, std::string>> answers;
  std::atomic<bool> wake_pending{false};

  void notify() {
    if (wake_pending.exchange(true)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof(one));
  }
  void post(std::uint64_t client, std::string line) {
    {
      std::lock_guard lock(mutex);
      answers.emplace_back(client, std::move(line));
    }
    notify();
  }
};

struct Client {
  std::uint64_t id = 0;
  UniqueFd fd;
  PeerCredentials peer;
  RpcLineReader reader;
  std::deque<std::shared_ptr<const std::string>> out;
  std::size_t out_offset = 0;  // bytes of out.front() already sent
  std::size_t out_bytes = 0;   // bytes in out not yet sent
  std::size_t running = 0;
  bool subscribed = false;
  std::uint64_t next_event = 0;
  Clock::Instant last_heard;  // when its last bytes came (or it connected)
  bool read_closed = false;   // the client ended its side, or is read no more
  bool closing = false;       // closed once what is queued has gone
  bool dead = false;          // closed at the end of this turn

  // Asked to stop when the client goes: the long work its calls started
  // (a preview's hashing) is for nobody then.
  std::stop_source gone;

  Client(std::uint64_t n, UniqueFd f, PeerCredentials p, std::size_t max_line, Clock::Instant now)
      : id(n), fd(std::move(f)), peer(p), reader(max_line), last_heard(now) {}
  ~Client() { gone.request_stop(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
};

}  // namespace

struct RpcServer::Loop {
  Loop(UniqueFd l, Dispatcher& d, std::shared_ptr<EventHub> e, RpcServerOptions o,
       RpcServer& server)
      : listener(std::move(l)),
        events(std::move(e)),
        options(std::move(o)),
        executor(d, RequestDoor{options.host, options.data_dir, options.on_stop}),
        client_count(server.clients_),
        dropped_count(server.dropped_),
        held_count(server.held_),
        idle_closed_count(server.idle_closed_) {
    if (options.owner == static_cast<uid_t>(-1)) options.owner = ::geteuid();
    if (!options.clock) options.clock = system_clock();
  }

  UniqueFd listener;
  std::shared_ptr<EventHub> events;
  RpcServerOptions options;
  RequestExecutor executor;
  std::atomic<std::size_t>& client_count;
  std::atomic<std::uint64_t>& dropped_count;
  std::atomic<std::size_t>& held_count;
  std::atomic<std::uint64_t>& idle_closed_count;
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  std::map<std::uint64_t, std::unique_ptr<Client>> clients;
  std::uint64_t next_client = 1;
  // Bytes of unfinished lines in every client's reader.
  std::size_t unfinished = 0;

  void run(std::stop_token stop);
  void accept_clients();
  std::size_t open_clients() const;
  bool close_idle_client();
  void read_from(Client& c);
  // Into the client's reader, keeping `unfinished`; false once a line passes the
  // per-line bound.
  bool take_bytes(Client& c, std::string_view bytes) {
    unfinished -= c.reader.open_bytes();
    const bool fits = c.reader.append(bytes);
    unfinished += c.reader.open_bytes();
    return fits;
  }
  // What the client's reader holds goes at once, not when it is closed.
  void release_reader(Client& c) {
    unfinished -= c.reader.open_bytes();
    c.reader = RpcLineReader(options.max_line);
  }
  void pump(Client& c);
  void handle_line(Client& c, std::string_view line);
  void subscribe(Client& c, const RpcRequest& request);
  void take_answers();
  void pull_events(Client& c);
  void write_to(Client& c);
  // An event line: pull_events bounds those.
  void push(Client& c, std::shared_ptr<const std::string> line);
  // An answer: a client that lets answers pile up is dropped.
  void queue(Client& c, std::shared_ptr<const std::string> line);
  void queue(Client& c, std::string line) {
    queue(c, std::make_shared<const std::string>(std::move(line)));
  }
  void drop(Client& c, std::string_view why) {
    if (c.dead) return;
    log_warn(kSocketLog, "dropped client {} (pid {}): {}", c.id, c.peer.pid, why);
    dropped_count.fetch_add(1);
    c.dead = true;
  }
  // The client is told why, then closed once that has been sent.
  void end_after(Client& c, std::string line, std::string_view why) {
    queue(c, std::move(line));
    c.read_closed = true;
    c.closing = true;
    release_reader(c);
    log_warn(kSocketLog, "dropped client {} (pid {}): {}", c.id, c.peer.pid, why);
    dropped_count.fetch_add(1);
  }
  void answer(Client& c, const RpcRequest& request, std::string line) {
    if (request.id_json) queue(c, std::move(line));
  }
};

void RpcServer::Loop::push(Client& c, std::shared_ptr<const std::string> line) {
  if (c.dead) return;
  c.out_bytes += line->size();
  c.out.push_back(std::move(line));
}

void RpcServer::Loop::queue(Client& c, std::shared_ptr<const std::string> line) {
  const bool was_empty = c.out.empty();
  push(c, std::move(line));
  // One answer however large goes to a client that keeps up; a client that
  // lets more than the bound pile up is not reading.
  if (!was_empty && c.out_bytes > options.max_backlog)
    drop(c, fmt::format("more than {} bytes waiting to be read", options.max_backlog));
}

void RpcServer::Loop::run(std::stop_token stop) {
  std::vector<pollfd> fds;
  std::vector<Client*> polled;
  while (!stop.stop_requested()) {
    fds.clear();
    polled.clear();
    fds.push_back({mailbox->wake.get(), POLLIN, 0});
    fds.push_back({listener.get(), POLLIN, 0});
    for (auto& [id, c] : clients) {
      short want = 0;
      if (!c->read_closed && c->running < options.max_running) want |= POLLIN;
      if (!c->out.empty()) want |= POLLOUT;
      fds.push_back({c->fd.get(), want, 0});
      polled.push_back(c.get());
    }
    const int ready = ::poll(fds.data(), fds.size(), -1);
    if (ready < 0 && errno != EINTR) {
      log_warn(kSocketLog, "poll failed: {}", os_error_text(errno));
      break;
    }
    if (stop.stop_requested()) break;
    if (ready <= 0) continue;

    if (fds[0].revents & POLLIN) {
      // Read before the flag is cleared: a post that sees the flag set
      // leaves its answer for the take below, one that sees it clear writes
      // anew. Cleared first, a write landing before the read was swallowed
      // with the flag left set, and no post woke the loop again.
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(mailbox->wake.get(), &count, sizeof(count));
      mailbox->wake_pending.store(false);
      take_answers();
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Client& c = *polled[i];
      const short got = fds[i + 2].revents;
      if (c.dead || got == 0) continue;
      if (got & (POLLERR | POLLNVAL)) {
        c.dead = true;
        continue;
      }
      if (got & POLLIN) read_from(c);
      if ((got & POLLHUP) && !(got & POLLIN)) {
        // Both directions are gone: nothing can be sent any more.
        c.dead = true;
        continue;
      }
      if ((got & POLLOUT) && !c.dead) write_to(c);
    }
    if (fds[1].revents & POLLIN) accept_clients();

    for (auto& [id, c] : clients) {
      if (c->dead) continue;
      pull_events(*c);
      if (!c->out.empty() && !c->dead) write_to(*c);
      // What was just sent makes room for more events.
      if (!c->dead && c->subscribed && c->out_bytes < options.max_backlog) {
        pull_events(*c);
        if (!c->out.empty() && !c->dead) write_to(*c);
      }
      const bool idle = c->out.empty();
      if (idle && (c->closing || (c->read_closed && c->running == 0 && !c->subscribed)))
        c->dead = true;
    }
    std::erase_if(clients, [this](const auto& entry) {
      if (!entry.second->dead) return false;
      unfinished -= entry.second->reader.open_bytes();
      return true;
    });
    client_count.store(clients.size());
    held_count.store(unfinished);
  }
  clients.clear();
  client_count.store(0);
  unfinished = 0;
  held_count.store(0);
}

void RpcServer::Loop::accept_clients() {
  for (;;) {
    UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN) log_warn(kSocketLog, "accept failed: {}", os_error_text(errno));
      return;
    }
    auto peer = peer_credentials(fd.get());
    if (!peer) {
      log_warn(kSocketLog, "refused a connection: {}", peer.error());
      continue;
    }
    if (auto allowed = check_peer(*peer, options.owner); !allowed) {
      log_warn(kSocketLog, "{}", allowed.error());
      dropped_count.fetch_add(1);
      continue;
    }
    if (open_clients() >= options.max_clients && !close_idle_client()) {
      // Said once, without waiting: the socket's buffer takes a short line.
      const std::string line =
          rpc_error_line("null", kRpcRefused,
                         fmt::format("Tessavon đang phục vụ tối đa {} kết nối; hãy thử lại sau.",
                                     options.max_clients));
      [[maybe_unused]] const ssize_t n =
          ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      log_warn(kSocketLog, "refused a connection from pid {}: {} clients already", peer->pid,
               options.max_clients);
      dropped_count.fetch_add(1);
      continue;
    }
    const std::uint64_t id = next_client++;
    log_debug(kSocketLog, "client {} connected (pid {})", id, peer->pid);
    clients.emplace(id, std::make_unique<Client>(id, std::move(fd), *peer, options.max_line,
                                                 options.clock->now()));
  }
}

std::size_t RpcServer::Loop::open_clients() const {
  return static_cast<std::size_t>(
      std::count_if(clients.begin(), clients.end(), [](const auto& e) { return !e.second->dead; }));
}

bool RpcServer::Loop::close_idle_client() {
  // Idle means nothing heard from it for `idle_after`, no command of its
  // running and nothing waiting to be sent to it. A subscriber that has said
  // nothing since counts as idle too: otherwise clients that subscribe and
  // stay silent could fill the table for good and keep out the command line
  // and the window; one that is closed comes back and reads the events it
  // missed (since). A client with a command running waits for its answer. A
  // client that left half a line and went quiet is idle like any other. The
  // age keeps a burst of new clients from closing one another before they
  // have sent their first request.
  const Clock::Instant now = options.clock->now();
  Client* oldest = nullptr;
  for (auto& [id, c] : clients) {
    if (c->dead || c->closing || c->running > 0) continue;
    // A subscriber's queue holds events it has not taken yet, not answers.
    if (!c->out.empty() && !c->subscribed) continue;
    if (now - c->last_heard < options.idle_after) continue;
    if (!oldest || c->last_heard < oldest->last_heard) oldest = c.get();
  }
  if (!oldest) return false;
  // Said only between two lines: this short line then goes out whole.
  if (oldest->out_offset == 0) {
    const std::string line = rpc_error_line(
        "null", kRpcRefused, "Kết nối không hoạt động đã được đóng để phục vụ kết nối mới.");
    [[maybe_unused]] const ssize_t n =
        ::send(oldest->fd.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  log_info(kSocketLog, "closed idle client {} (pid {}) to serve a new one", oldest->id,
           oldest->peer.pid);
  oldest->dead = true;
  idle_closed_count.fetch_add(1);
  return true;
}

void RpcServer::Loop::read_from(Client& c) {
  const auto too_long = [&] {
    // The lines before the long one are still taken.
    pump(c);
    end_after(c,
              rpc_error_line("null", kRpcRefused,
                             fmt::format("a line may hold at most {} bytes", options.max_line)),
              "a line past the limit");
  };
  char chunk[kReadChunk];
  std::size_t taken = 0;
  // A client with its most requests running is read no further: what it
  // sends meanwhile waits in its socket, not in the engine.
  while (!c.read_closed && !c.dead && taken < kReadPerTurn && c.running < options.max_running) {
    const ssize_t n = ::recv(c.fd.get(), chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) c.dead = true;
      break;
    }
    if (n == 0) {
      c.read_closed = true;
      break;
    }
    c.last_heard = options.clock->now();
    taken += static_cast<std::size_t>(n);
    // Ended lines are handed out at once (the running bound limits those);
    // only the tail that stays unfinished is weighed against what all
    // clients hold together.
    const std::string_view bytes(chunk, static_cast<std::size_t>(n));
    const std::size_t last_end = bytes.rfind('\n');
    const std::size_t ended = last_end == std::string_view::npos ? 0 : last_end + 1;
    if (ended > 0) {
      if (!take_bytes(c, bytes.substr(0, ended))) return too_long();
      pump(c);
      if (c.closing || c.dead) return;
    }
    const std::string_view open = bytes.substr(ended);
    if (open.empty()) continue;
    if (unfinished + open.size() > options.max_held) {
      end_after(c,
                rpc_error_line(
                    "null", kRpcRefused,
                    fmt::format("Tessavon đang giữ tối đa {} byte của các dòng chưa xong từ mọi "
                                "kết nối; hãy gửi lại sau.",
                                options.max_held)),
                "unfinished lines past the shared bound");
      return;
    }
    if (!take_bytes(c, open)) return too_long();
  }
  pump(c);
}

void RpcServer::Loop::pump(Client& c) {
  while (!c.dead && !c.closing && c.running < options.max_running) {
    auto line = c.reader.next_line();
    if (!line) return;
    handle_line(c, *line);
  }
}

void RpcServer::Loop::handle_line(Client& c, std::string_view line) {
  auto parsed = parse_rpc_request(line);
  if (auto* fault = std::get_if<RpcFault>(&parsed)) {
    std::string error = rpc_error_line(fault->id_json, fault->code, fault->message);
    // Not this wire: whatever else it sends is not worth reading.
    if (fault->close)
      end_after(c, std::move(error), "a line that is not JSON");
    else
      queue(c, std::move(error));
    return;
  }
  auto& request = std::get<RpcRequest>(parsed);
  // The event stream is this connection's state; everything else is the
  // executor's, as for every door.
  if (request.method == engine_method(EngineMethod::Subscribe).name) {
    subscribe(c, request);
    return;
  }
  if (request.method == engine_method(EngineMethod::Unsubscribe).name) {
    c.subscribed = false;
    answer(c, request, rpc_result_line(request.id_json.value_or("null"), "null"));
    return;
  }
  const bool notification = !request.id_json;
  RequestCaller caller;
  caller.source = fmt::format("socket client {}", c.id);
  caller.stop = c.gone.get_token();
  auto now = executor.execute(std::move(request), caller,
                              [mailbox = mailbox, client = c.id, notification](RpcAnswer answer) {
                                mailbox->post(
                                    client, notification ? std::string() : rpc_answer_line(answer));
                              });
  if (!now) {
    ++c.running;
    return;
  }
  if (!notification) queue(c, rpc_answer_line(*now));
}

void RpcServer::Loop::subscribe(Client& c, const RpcRequest& request) {
  const std::string id = request.id_json.value_or("null");
  std::optional<std::uint64_t> since;
  if (auto it = request.params.find("since"); it != request.params.end() && !it->is_null()) {
    if (!it->is_number_unsigned()) {
      answer(c, request,
             rpc_error_line(id, kRpcInvalidParams,
                            "Invalid params: `since` must be a whole number of 0 or more"));
      return;
    }
    since = it->get<std::uint64_t>();
  }
  // One look at the ring: the answer's number, and whether all after `since`
  // is still held.
  const bool from_future = since && *since == UINT64_MAX;
  const auto held = events->from(since && !from_future ? *since + 1 : UINT64_MAX, 0);
  answer(c, request, rpc_result_line(id, fmt::format(R"({{"seq":{}}})", held.next - 1)));
  c.subscribed = true;
  c.next_event = held.next;
  if (since && (from_future || !held.complete)) {
    // Some are gone (or were never given): the client must read the state
    // again, and follows from here on.
    push(c, std::make_shared<const std::string>(rpc_event_line(
                held.next - 1, kResyncEvent,
                fmt::format(R"({{"since":{},"oldestSeq":{}}})", *since, held.oldest))));
  } else if (since) {
    c.next_event = *since + 1;
  }
  pull_events(c);
}

void RpcServer::Loop::pull_events(Client& c) {
  // Taken only while the client keeps up; the ring holds the rest meanwhile,
  // and one that lets the ring move past what it has not taken is dropped.
  while (!c.dead && c.subscribed) {
    const bool room = c.out_bytes < options.max_backlog;
    auto slice = events->from(c.next_event, room ? 256 : 0);
    if (!slice.complete) {
      drop(c, "fell behind by more events than the engine keeps");
      return;
    }
    if (!room || slice.lines.empty()) return;
    c.next_event += slice.lines.size();
    for (auto& line : slice.lines) push(c, std::move(line));
  }
}

void RpcServer::Loop::take_answers() {
  std::vector<std::pair<std::uint64_t, std::string>> answers;
  {
    std::lock_guard lock(mailbox->mutex);
    answers.swap(mailbox->answers);
  }
  for (auto& [client, line] : answers) {
    auto it = clients.find(client);
    if (it == clients.end() || it->second->dead) continue;  // gone meanwhile
    Client& c = *it->second;
    if (c.running > 0) --c.running;
    if (!line.empty()) queue(c, std::move(line));
    pump(c);
  }
}

void RpcServer::Loop::write_to(Client& c) {
  while (!c.out.empty() && !c.dead) {
    iovec parts[kMaxIovecs];
    int count = 0;
    for (auto it = c.out.begin(); it != c.out.end() && count < kMaxIovecs; ++it, ++count) {
      const std::string& text = **it;
      const std::size_t skip = count == 0 ? c.out_offset : 0;
      parts[count].iov_base = const_cast<char*>(text.data() + skip);
      parts[count].iov_len = text.size() - skip;
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(c.fd.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) c.dead = true;
      return;
    }
    std::size_t sent = static_cast<std::size_t>(n);
    c.out_bytes -= sent;
    while (sent > 0) {
      const std::size_t left = c.out.front()->size() - c.out_offset;
      if (sent < left) {
        c.out_offset += sent;
        break;
      }
      sent -= left;
      c.out.pop_front();
      c.out_offset = 0;
    }
  }
}

RpcServer::RpcServer(UniqueFd listener, Dispatcher& dispatcher, std::shared_ptr<EventHub> events,
                     RpcServerOptions options)
    : loop_(std::make_shared<Loop>(std::move(listener), dispatcher, events, std::move(options),
                                   *this)) {
  std::weak_ptr<Mailbox> mailbox = loop_->mailbox;
  events->set_listener([mailbox] {
    if (auto box = mailbox.lock()) box->notify();
  });
  thread_ = std::jthread([loop = loop_](std::stop_token stop) { loop->run(stop); });
}

RpcServer::~RpcServer() {
  loop_->events->set_listener(nullptr);
  thread_.request_stop();
  loop_->mailbox->notify();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tessavon
