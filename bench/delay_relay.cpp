#include "delay_relay.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "rate_cap.hpp"

namespace tessavon::bench {

using Clock = std::chrono::steady_clock;

namespace {

// Bytes held per direction at most: enough for the delay at a fast link,
// and a bound that keeps the sender's flow control in play.
constexpr std::size_t kMaxHeldBytes = 16 * 1024 * 1024;
// Largest read per recv, and so the largest piece queued and sent at once.
constexpr std::size_t kPiece = 64 * 1024;

// Loops because send may write only part; MSG_NOSIGNAL turns a closed peer into an error rather
// than SIGPIPE, and any failure throws into the writer's catch.
void write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw std::runtime_error("relay write failed");
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

// One direction of one connection: a reader that stamps what arrives and a
// writer that passes it on once its delay has passed.
struct DelayRelay::Direction {
  Direction(int from, int to, std::chrono::milliseconds delay, RateCap& cap)
      : from_(from), to_(to), delay_(delay), cap_(cap) {
    reader_ = std::jthread([this](std::stop_token stop) { read_loop(stop); });
    writer_ = std::jthread([this](std::stop_token stop) { write_loop(stop); });
  }
  ~Direction() {
    reader_.request_stop();
    writer_.request_stop();
    changed_.notify_all();
  }

  void read_loop(std::stop_token stop) {
    std::vector<char> buffer(kPiece);
    while (!stop.stop_requested()) {
      const ssize_t n = ::recv(from_, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      std::unique_lock lock(mutex_);
      // recv returning 0 (peer closed) or an error ends this direction; the writer still passes on
      // what is queued before shutting down.
      if (n <= 0) {
        ended_ = true;
        changed_.notify_all();
        return;
      }
      // The wait is only for held bytes below the bound, so one piece can push past it: at 16 MiB
      // minus one byte a 64 KiB piece still goes in. A piece already read is queued even when the
      // wait ends on a stop.
      changed_.wait(lock, stop, [&] { return held_ < kMaxHeldBytes; });
      held_ += static_cast<std::size_t>(n);
      queue_.push_back({Clock::now(), std::string(buffer.data(), static_cast<std::size_t>(n))});
      changed_.notify_all();
    }
  }

  void write_loop(std::stop_token stop) {
    try {
      while (!stop.stop_requested()) {
        Piece piece;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, stop, [&] { return !queue_.empty() || ended_; });
          if (stop.stop_requested()) return;
          // Ended and drained: leave the loop to pass the end on as a write shutdown.
          if (queue_.empty()) break;  // ended, and all passed on
          piece = std::move(queue_.front());
          queue_.pop_front();
        }
        // Each piece leaves its delay after its own arrival, so time spent queued counts toward
        // the delay: with 20 ms, a piece read at t=0 goes out at t=20 ms unless the cap or an
        // earlier write holds it longer.
        std::this_thread::sleep_until(piece.arrived + delay_);
        cap_.take(piece.bytes.size());
        write_all(to_, piece.bytes.data(), piece.bytes.size());
        {
          std::lock_guard lock(mutex_);
          held_ -= piece.bytes.size();
        }
        // Wakes a reader blocked on the byte bound.
        changed_.notify_all();
      }
      ::shutdown(to_, SHUT_WR);
    } catch (const std::exception&) {
      ::shutdown(to_, SHUT_RDWR);
      ::shutdown(from_, SHUT_RDWR);
    }
  }

  struct Piece {
    Clock::time_point arrived;
    std::string bytes;
  };
  int from_;
  int to_;
  std::chrono::milliseconds delay_;
  RateCap& cap_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Piece> queue_;
  std::size_t held_ = 0;
  bool ended_ = false;
  std::jthread reader_;
  std::jthread writer_;
};

struct DelayRelay::Connection {
  Connection(int client, int upstream, std::chrono::milliseconds delay, RateCap& up, RateCap& down)
      : client_(client), upstream_(upstream) {
    to_server_ = std::make_unique<Direction>(client, upstream, delay, up);
    to_client_ = std::make_unique<Direction>(upstream, client, delay, down);
  }
  // Shutting both sockets down first unblocks any recv or send the four threads are in, so the
  // jthreads can join when the Directions are reset; the descriptors close only after that.
  ~Connection() {
    ::shutdown(client_, SHUT_RDWR);
    ::shutdown(upstream_, SHUT_RDWR);
    to_server_.reset();
    to_client_.reset();
    ::close(client_);
    ::close(upstream_);
  }
  int client_;
  int upstream_;
  std::unique_ptr<Direction> to_server_;
  std::unique_ptr<Direction> to_client_;
};

DelayRelay::DelayRelay(int upstream_port, std::chrono::milliseconds one_way_delay,
                       std::uint64_t bytes_per_second)
    : upstream_port_(upstream_port),
      delay_(one_way_delay),
      up_cap_(std::make_shared<RateCap>(bytes_per_second)),
      down_cap_(std::make_shared<RateCap>(bytes_per_second)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("relay socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("relay listen failed");
  // Binding port 0 lets the kernel pick a free port, read back here before the accept thread
  // starts.
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
}

DelayRelay::~DelayRelay() {
  // Shutting the listening socket down makes a blocked accept4 fail, so the accept thread returns
  // and can be joined; clearing the connections under the lock then closes their sockets.
  acceptor_.request_stop();
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::lock_guard lock(mutex_);
  connections_.clear();
}

std::string DelayRelay::base_url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

void DelayRelay::accept_loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;  // the listening socket was shut down
    }
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
    // A failed upstream connect drops that client at once; the relay keeps accepting.
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(client);
      if (upstream >= 0) ::close(upstream);
      continue;
    }
    // Disables Nagle on both sockets, so small writes are not held beyond the relay's own delay.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    // Connections stay until the relay is destroyed, and all of them share the two caps, so the
    // rate limit holds per direction for the whole relay, not per connection.
    connections_.push_back(
        std::make_unique<Connection>(client, upstream, delay_, *up_cap_, *down_cap_));
  }
}

}  // namespace tessavon::bench
