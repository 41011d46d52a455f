/*
 * Speaks JSON-RPC to the engine's Unix socket from another process. `connect` opens the socket,
 * requires the peer to run as the same user, and the constructor starts a reader thread. `invoke`
 * stores each responder in `pending_` under a fresh id before sending, and the reader's
 * `handle_line` takes it back out when the answer with that id arrives. Lines without an id go to
 * `on_event`. When reading stops, `closed_` is set, every responder still owed gets the
 * lost-connection reply, and `on_closed` runs. `pending_mutex_` guards `pending_`, `next_id_` and
 * `closed_`; `send_mutex_` keeps lines from different threads from interleaving.
 */
#include "lib/socket/engine_connection.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "base/error.hpp"
#include "base/json_write.hpp"

namespace tessavon {

namespace {

using ojson = nlohmann::ordered_json;

// One line with no indentation; invalid UTF-8 is replaced instead of throwing, and non-ASCII is
// written as is.
std::string compact(const ojson& value) {
  return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

CommandReply lost_reply() {
  return CommandReply::failure(kEngineConnectionLostText);
}

}  // namespace

std::expected<std::unique_ptr<EngineConnection>, std::string> EngineConnection::connect(
    const std::filesystem::path& socket_path, EngineConnectionHandlers handlers) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  // The path must be shorter than `sun_path` so a zero byte from the zeroed address ends it.
  if (path.size() >= sizeof(address.sun_path)) return std::unexpected(os_error_text(ENAMETOOLONG));
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(os_error_text(errno));
  int rc = 0;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(os_error_text(errno));
  ucred peer{};
  socklen_t size = sizeof(peer);
  // `SO_PEERCRED` reports the peer's credentials from when it connected; the pid is kept for
  // `engine_pid`.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return std::unexpected(os_error_text(errno));
  // The engine holds our queue and our tokens: it must be our own user's.
  if (peer.uid != ::getuid())
    return std::unexpected("the socket " + path + " belongs to another user");
  return std::unique_ptr<EngineConnection>(
      new EngineConnection(std::move(fd), peer.pid, std::move(handlers)));
}

EngineConnection::EngineConnection(UniqueFd fd, pid_t peer, EngineConnectionHandlers handlers)
    : fd_(std::move(fd)), peer_pid_(peer), handlers_(std::move(handlers)) {
  reader_ = std::jthread([this] { read_loop(); });
}

EngineConnection::~EngineConnection() {
  // Wakes the reader out of its read; it then answers what is still owed.
  ::shutdown(fd_.get(), SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  fail_pending();
}

// Only shuts the socket down; the reader sees the end and does the rest on its own thread, and the
// descriptor closes in the destructor.
void EngineConnection::close() {
  ::shutdown(fd_.get(), SHUT_RDWR);
}

bool EngineConnection::open() const {
  std::lock_guard lock(pending_mutex_);
  return !closed_;
}

bool EngineConnection::send_line(const std::string& line) {
  std::lock_guard lock(send_mutex_);
  std::size_t sent = 0;
  while (sent < line.size()) {
    // `MSG_NOSIGNAL` turns a gone peer into an error here rather than a SIGPIPE; partial sends
    // loop until the whole line is out.
    const ssize_t n = ::send(fd_.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void EngineConnection::invoke(std::string_view name, CommandPayload payload, Responder respond) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(pending_mutex_);
    if (closed_) {
      respond(lost_reply());
      return;
    }
    id = next_id_++;
    // Registered before sending, so an answer the reader gets at once still finds its responder.
    pending_.emplace(id, std::move(respond));
  }
  ojson request = ojson::object();
  request["jsonrpc"] = "2.0";
  request["id"] = id;
  request["method"] = std::string(name);
  request["params"] = payload.args.is_null() ? ojson::object() : ojson(payload.args);
  if (!send_line(compact(request) + "\n")) {
    Responder owed;
    {
      std::lock_guard lock(pending_mutex_);
      // The reader's `fail_pending` may already have taken and answered it; then the node is
      // empty, so each responder is called once.
      auto node = pending_.extract(id);
      if (!node.empty()) owed = std::move(node.mapped());
    }
    if (owed) owed(lost_reply());
  }
}

// Blocks until the reader thread answers, so calling it from `on_event` or a responder would wait
// forever.
CommandReply EngineConnection::call(std::string_view name, nlohmann::json args) {
  std::promise<CommandReply> answer;
  auto answered = answer.get_future();
  invoke(name, CommandPayload{std::move(args)},
         [&answer](CommandReply reply) { answer.set_value(std::move(reply)); });
  return answered.get();
}

CommandReply EngineConnection::subscribe(std::optional<std::uint64_t> since) {
  nlohmann::json args = nlohmann::json::object();
  if (since) args["since"] = *since;
  return call("subscribe", std::move(args));
}

void EngineConnection::read_loop() {
  std::string buffer;
  // Bytes already searched without finding a newline; after three 64 KiB chunks with none, the
  // next search starts at 196608 instead of 0.
  std::size_t scanned = 0;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), chunk, sizeof(chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = buffer.find('\n', std::max(start, scanned));
      if (end == std::string::npos) break;
      handle_line(std::string_view(buffer).substr(start, end - start));
      start = end + 1;
    }
    buffer.erase(0, start);
    scanned = buffer.size();
    // An unfinished line longer than `kMaxEngineAnswerLine` ends the connection.
    if (buffer.size() > kMaxEngineAnswerLine) break;
  }
  {
    std::lock_guard lock(pending_mutex_);
    // Set before the sweep, so no `invoke` can add a responder that `fail_pending` would miss.
    closed_ = true;
  }
  fail_pending();
  if (handlers_.on_closed) handlers_.on_closed();
}

void EngineConnection::fail_pending() {
  std::map<std::uint64_t, Responder> owed;
  {
    std::lock_guard lock(pending_mutex_);
    owed.swap(pending_);
  }
  // Responders run outside the lock, so they may call `invoke` again.
  for (auto& [id, respond] : owed) respond(lost_reply());
}

void EngineConnection::handle_line(std::string_view line) {
  ojson message = ojson::parse(line, nullptr, false);
  if (!message.is_object()) return;
  const auto id = message.find("id");
  // No id or a null id marks a notice, not an answer.
  if (id == message.end() || id->is_null()) {
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string() || !handlers_.on_event) return;
    const auto params = message.find("params");
    EngineEvent event;
    if (*method == "event" && params != message.end() && params->is_object()) {
      event.seq = params->value("seq", std::uint64_t{0});
      event.event = params->value("event", std::string());
      const auto payload = params->find("payload");
      event.payload_json = payload == params->end() ? "null" : compact(*payload);
    } else {
      // Any other notice (events were missed) is passed on under its own name.
      event.event = method->get<std::string>();
      event.payload_json = params == message.end() ? "null" : compact(*params);
    }
    handlers_.on_event(std::move(event));
    return;
  }
  // An id that is not unsigned or is no longer pending is ignored.
  if (!id->is_number_unsigned()) return;
  Responder respond;
  {
    std::lock_guard lock(pending_mutex_);
    auto node = pending_.extract(id->get<std::uint64_t>());
    if (node.empty()) return;
    respond = std::move(node.mapped());
  }
  if (const auto result = message.find("result"); result != message.end()) {
    respond(CommandReply::success_json(compact(*result)));
    return;
  }
  // An answer without `result` fails with the error's message when it has one, else with this
  // text.
  std::string text = "invalid answer from the engine";
  if (const auto error = message.find("error"); error != message.end() && error->is_object()) {
    const auto m = error->find("message");
    if (m != error->end() && m->is_string()) text = m->get<std::string>();
  }
  respond(CommandReply::failure(text));
}

}  // namespace tessavon
