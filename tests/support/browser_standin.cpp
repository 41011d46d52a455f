#include "support/browser_standin.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <fmt/format.h>

namespace tessavon::testing {

namespace {

// Answers a connected socket or -1; a failed connect closes its socket, so the caller only has to
// close on success.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string AuthorizationUrl::param(const std::string& key) const {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

std::uint16_t AuthorizationUrl::port() const {
  const std::string redirect = param("redirect_uri");
  const std::string prefix = "http://127.0.0.1:";
  if (redirect.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected redirect " + redirect);
  return static_cast<std::uint16_t>(std::stoi(redirect.substr(prefix.size())));
}

Status BrowserStandIn::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  // The URL is recorded and waiters are woken even when a failure is set, so a test still sees the
  // attempt that failed.
  urls_.emplace_back(url);
  changed_.notify_all();
  if (!failure_.empty()) return fail(AppError::io(LibraryError{failure_, {}}));
  return {};
}

Status BrowserStandIn::reveal(const std::filesystem::path&) {
  return fail(AppError::invalid_input("not a file manager"));
}

void BrowserStandIn::fail_with(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

AuthorizationUrl BrowserStandIn::wait_for_url(std::chrono::seconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate compares against taken_, so a URL opened before this wait began is still
  // returned rather than missed.
  if (!changed_.wait_for(lock, timeout, [&] { return urls_.size() > taken_; }))
    throw std::runtime_error("the sign-in opened no URL");
  AuthorizationUrl url;
  url.full = urls_[taken_++];
  // With no "?", question is npos, so base takes the whole string and query stays empty.
  const std::size_t question = url.full.find('?');
  url.base = url.full.substr(0, question);
  if (question != std::string::npos) url.query = url.full.substr(question + 1);
  url.params = parse_form(url.query);
  return url;
}

std::vector<std::string> BrowserStandIn::opened() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::string browser_request(std::string_view target, std::uint16_t port) {
  return fmt::format(
      "GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nUser-Agent: Mozilla/5.0\r\n"
      "Accept: text/html\r\n\r\n",
      target, port);
}

std::string callback_target(const AuthorizationUrl& url, std::string_view code) {
  return fmt::format(
      "/callback?state={}&code={}&scope=email+profile+https%3A%2F%2Fwww.googleapis.com%2Fauth%2F"
      "drive+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.email",
      url.param("state"), code);
}

std::string loopback_exchange(std::uint16_t port, std::string_view bytes) {
  int fd = connect_loopback(port);
  if (fd < 0) throw std::runtime_error(fmt::format("cannot connect to port {}", port));
  while (!bytes.empty()) {
    // send may write only part of the buffer, so the loop drops what went out and stops on error;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string reply;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  // Reading ends when the peer closes (recv answers 0), on an error, or after 20 seconds with no
  // data.
  while (::poll(&p, 1, 20'000) > 0) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

IdleConnection::IdleConnection(std::uint16_t port) : fd_(connect_loopback(port)) {
  if (fd_ < 0) throw std::runtime_error(fmt::format("cannot connect to port {}", port));
}

IdleConnection::~IdleConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool IdleConnection::closed_by_peer(std::chrono::seconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout or poll error answers false; readable data also answers false, because only a
  // zero-byte recv means the peer closed.
  if (::poll(&p, 1, static_cast<int>(timeout.count() * 1000)) <= 0) return false;
  char byte;
  return ::recv(fd_, &byte, 1, 0) == 0;
}

bool loopback_port_accepts(std::uint16_t port) {
  int fd = connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool loopback_port_bindable(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The socket is closed right after bind, so true only says the port was free at that instant.
  bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace tessavon::testing
