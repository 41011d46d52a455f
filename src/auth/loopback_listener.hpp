// The short-lived HTTP listener that receives the browser's redirect at the
// end of a sign-in: bound to 127.0.0.1 on a port the system picks (or the one
// asked for, so that a tunnel to it can be set up beforehand), serving
// one connection at a time until a request ends the wait.
//
// Waiting is bounded on the injected clock twice: the whole wait (the
// sign-in's time-out) and each connection's request head, so a connection
// that is opened but sends nothing, or trickles its head, is closed after a
// few seconds instead of holding up the connections queued behind it.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/error.hpp"

namespace tessavon {

inline constexpr std::string_view kLoginTimeoutText =
    "Hết thời gian chờ đăng nhập Google (5 phút).";
inline constexpr std::string_view kSignInCancelledText = "Đã huỷ đăng nhập Google.";

// An owned socket descriptor.
class SocketFd {
 public:
  SocketFd() = default;
  explicit SocketFd(int fd) : fd_(fd) {}
  SocketFd(SocketFd&& other) noexcept : fd_(other.release()) {}
  SocketFd& operator=(SocketFd&& other) noexcept;
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  ~SocketFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// The browser's connection whose callback was accepted: its reply is written
// once the code has been exchanged.
class BrowserConnection {
 public:
  BrowserConnection() = default;
  explicit BrowserConnection(SocketFd fd) : fd_(std::move(fd)) {}

  // Writes the whole reply (a failure is ignored: the browser may be gone)
  // and closes the connection.
  void reply_and_close(std::string_view bytes);
  bool is_open() const { return static_cast<bool>(fd_); }

 private:
  SocketFd fd_;
};

struct AcceptedCallback {
  std::string code;
  BrowserConnection browser;
};

struct CallbackWaitLimits {
  std::chrono::nanoseconds whole_wait = std::chrono::seconds(300);
  // From the accept until the request head is complete.
  std::chrono::nanoseconds request_read = std::chrono::seconds(5);
};

class LoopbackListener {
 public:
  // Binds 127.0.0.1:`port` (0: a port the system picks) and listens. A
  // port that is taken is InvalidInput naming it; other Io errors from the
  // system.
  static Result<LoopbackListener> bind_loopback(std::uint16_t port = 0);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}/callback"
  std::string redirect_uri() const;

  // Serves connections until one request ends the wait: a callback with the
  // run's state and a code (answered later through the returned connection),
  // or one with the run's state that fails the run (answered here). Requests
  // without the run's state are strays: answered 404, and the wait goes on. Auth kLoginTimeoutText
  // when `limits.whole_wait` passes on `clock` first; Auth
  // kSignInCancelledText as soon as `stop` is requested. The listening socket
  // is closed when this returns, whatever the outcome, so its port is free.
  Result<AcceptedCallback> wait_for_callback(std::string_view expected_state, Clock& clock,
                                             CallbackWaitLimits limits = {},
                                             std::stop_token stop = {});

 private:
  LoopbackListener(SocketFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}

  SocketFd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace tessavon
