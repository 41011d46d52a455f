#include "auth/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "auth/oauth_callback.hpp"

namespace tessavon {

namespace {

// The most of one request that is read; a longer one is judged on these
// bytes.
constexpr std::size_t kRequestBufferSize = 8192;
// After a reply the socket's write side is shut and what the browser still
// sends is read away before the close, so the kernel does not answer unread
// bytes with a reset that could discard the reply. Bounded in real time as a
// whole (not per read): a client that keeps trickling bytes must not hold
// the listener, nor the sign-in past its deadline.
constexpr auto kLingerTime = std::chrono::milliseconds(500);

// Wakes a poll() through an eventfd once `after` has passed on the injected
// clock. The thread is stopped and joined when the alarm goes away.
class ClockAlarm {
 public:
  ClockAlarm(Clock& clock, std::chrono::nanoseconds after, int wake_fd)
      : thread_([this, &clock, after, wake_fd](std::stop_token stop) {
          if (!clock.sleep_for(after, stop)) return;
          fired_.store(true);
          const std::uint64_t one = 1;
          (void)!::write(wake_fd, &one, sizeof one);
        }) {}
  ClockAlarm(const ClockAlarm&) = delete;
  ClockAlarm& operator=(const ClockAlarm&) = delete;

  bool fired() const { return fired_.load(); }

 private:
  std::atomic<bool> fired_{false};
  std::jthread thread_;  // last: joined before the flag goes away
};

void drain_wake(int wake_fd) {
  std::uint64_t count = 0;
  while (::read(wake_fd, &count, sizeof count) > 0) {
  }
}

Status poll_for(pollfd* fds, nfds_t count) {
  for (;;) {
    if (::poll(fds, count, -1) >= 0) return {};
    if (errno != EINTR) return fail(AppError::io_errno(errno));
  }
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void linger_close(SocketFd& fd) {
  if (!fd) return;
  ::shutdown(fd.get(), SHUT_WR);
  char sink[4096];
  const auto until = std::chrono::steady_clock::now() + kLingerTime;
  std::size_t discarded = 0;
  while (discarded < 256 * 1024) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd.get(), sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    discarded += static_cast<std::size_t>(n);
  }
  fd.reset();
}

// Whether the bytes hold a whole request head (its empty line).
bool head_complete(std::string_view bytes) {
  return bytes.find("\r\n\r\n") != std::string_view::npos ||
         bytes.find("\n\n") != std::string_view::npos;
}

AppError cancelled_error() {
  return AppError::auth(std::string(kSignInCancelledText));
}

AppError timeout_error() {
  return AppError::auth(std::string(kLoginTimeoutText));
}

}  // namespace

SocketFd& SocketFd::operator=(SocketFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int SocketFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void SocketFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void BrowserConnection::reply_and_close(std::string_view bytes) {
  if (!fd_) return;
  send_all(fd_.get(), bytes);
  linger_close(fd_);
}

Result<LoopbackListener> LoopbackListener::bind_loopback(std::uint16_t port) {
  SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(AppError::io_errno(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // The loopback address only: the redirect never comes from another host.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (port != 0 && (errno == EADDRINUSE || errno == EACCES))
      return fail(AppError::invalid_input(
          fmt::format("Không mở được cổng {} trên 127.0.0.1 ({}); hãy chọn cổng khác.", port,
                      errno == EADDRINUSE ? "cổng đang được dùng" : "không có quyền")));
    return fail(AppError::io_errno(errno));
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) return fail(AppError::io_errno(errno));
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return fail(AppError::io_errno(errno));
  return LoopbackListener(std::move(fd), ntohs(bound.sin_port));
}

std::string LoopbackListener::redirect_uri() const {
  return fmt::format("http://127.0.0.1:{}/callback", port_);
}

Result<AcceptedCallback> LoopbackListener::wait_for_callback(std::string_view expected_state,
                                                             Clock& clock,
                                                             CallbackWaitLimits limits,
                                                             std::stop_token stop) {
  // Owned here so that every way out of the wait closes the listening socket.
  SocketFd listener = std::move(fd_);
  if (!listener) return fail(AppError::io_errno(EBADF));
  SocketFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(AppError::io_errno(errno));
  ClockAlarm deadline(clock, limits.whole_wait, wake.get());
  const int wake_fd = wake.get();
  std::stop_callback on_cancel(stop, [wake_fd] {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  });

  for (;;) {
    pollfd waiting[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    TV_CHECK(poll_for(waiting, 2));
    drain_wake(wake.get());
    if (stop.stop_requested()) return fail(cancelled_error());
    if (deadline.fired()) return fail(timeout_error());
    if (waiting[0].revents == 0) continue;

    SocketFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      return fail(AppError::io_errno(errno));
    }

    // One connection at a time: later ones wait in the backlog until this
    // one has sent its request head, closed, or used up its read time. The
    // head may come in several pieces; it is read until its empty line (or
    // the buffer is full) and judged whole.
    std::string request;
    bool closed = false;
    bool timed_out = false;
    {
      ClockAlarm read_limit(clock, limits.request_read, wake.get());
      char buffer[kRequestBufferSize];
      while (request.size() < kRequestBufferSize && !head_complete(request)) {
        pollfd reading[2] = {{connection.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        TV_CHECK(poll_for(reading, 2));
        drain_wake(wake.get());
        if (stop.stop_requested()) return fail(cancelled_error());
        if (deadline.fired()) return fail(timeout_error());
        // Checked on every turn: a client trickling its head byte by byte
        // always has something to read, and must still be cut off.
        if (read_limit.fired()) {
          timed_out = true;
          break;
        }
        if (reading[0].revents == 0) continue;
        ssize_t n;
        do {
          n = ::recv(connection.get(), buffer, kRequestBufferSize - request.size(), 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != ECONNRESET) return fail(AppError::io_errno(errno));
        if (n <= 0) {
          closed = true;  // closed (or reset); what came before it still counts
          break;
        }
        request.append(buffer, static_cast<std::size_t>(n));
      }
    }
    // Nothing, or a head never finished in time: dropped without a reply.
    if (request.empty() || (timed_out && !closed)) continue;

    CallbackVerdict verdict = judge_callback_request(request, expected_state);
    switch (verdict.kind) {
      case CallbackVerdict::Kind::ReplyAndWait:
        send_all(connection.get(), verdict.reply);
        linger_close(connection);
        continue;
      case CallbackVerdict::Kind::CloseAndWait:
        linger_close(connection);
        continue;
      case CallbackVerdict::Kind::Accept:
        return AcceptedCallback{std::move(verdict.code), BrowserConnection(std::move(connection))};
      case CallbackVerdict::Kind::Fail:
        if (!verdict.reply.empty()) send_all(connection.get(), verdict.reply);
        linger_close(connection);
        return fail(std::move(*verdict.error));
    }
  }
}

}  // namespace tessavon
