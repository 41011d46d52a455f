// The long link for HTTP/3: a UDP relay in front of Caddy's QUIC port that
// holds every datagram a fixed delay in each direction before passing it on,
// and can lose a share of them, as a far and slightly lossy path would. The
// TCP relay (delay_relay.hpp) cannot carry QUIC, and this kernel has no
// netem to do it below the sockets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace tessavon::bench {

struct RateCap;

// One datagram on its way: its bytes and where it goes next.
struct Datagram {
  std::string bytes;
  int fd = -1;            // the socket it leaves by
  sockaddr_in to{};       // the peer, for an unconnected socket
  bool connected = true;  // sent with send() on `fd`, else sendto(`to`)
};

// The datagrams of one direction, in the order they arrived, each released
// `delay` after its arrival. A datagram is lost on arrival with probability
// `loss` (a seeded generator, so a run can be repeated), or when `max_held`
// bytes are waiting already (a full queue, as a router's).
class DelayLine {
 public:
  using Clock = std::chrono::steady_clock;

  DelayLine(std::chrono::milliseconds delay, double loss, std::size_t max_held, std::uint64_t seed);

  // False when the datagram is lost.
  bool push(Clock::time_point arrived, Datagram d);
  // The datagrams due at `now`, oldest first; they no longer count as held.
  std::vector<Datagram> take_due(Clock::time_point now);
  // When the oldest datagram is due; nothing when none waits.
  std::optional<Clock::time_point> next_due() const;

  std::size_t held_bytes() const { return held_; }
  std::uint64_t passed() const { return passed_; }
  std::uint64_t lost() const { return lost_; }
  std::uint64_t overflowed() const { return overflowed_; }

 private:
  struct Held {
    Clock::time_point due;
    Datagram d;
  };
  std::chrono::milliseconds delay_;
  std::bernoulli_distribution lose_;
  std::mt19937_64 random_;
  std::size_t max_held_;
  std::deque<Held> queue_;
  std::size_t held_ = 0;
  std::uint64_t passed_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t overflowed_ = 0;
};

class DatagramRelay {
 public:
  struct Options {
    int upstream_port = 0;  // 127.0.0.1, UDP
    // 0: any free port. Caddy serves HTTP/3 on the port number of its TCP
    // listener, so the relay takes the port number of the TCP relay in
    // front of it: a client then finds both behind one address.
    int port = 0;
    std::chrono::milliseconds one_way_delay{20};
    double loss = 0;                     // each direction, 0 to 1
    std::uint64_t bytes_per_second = 0;  // each direction; 0: no cap
    std::uint64_t seed = 1;
  };
  // Binds 127.0.0.1 and starts relaying; throws std::runtime_error when the
  // port cannot be bound.
  explicit DatagramRelay(Options options);
  ~DatagramRelay();
  DatagramRelay(const DatagramRelay&) = delete;
  DatagramRelay& operator=(const DatagramRelay&) = delete;

  int port() const { return port_; }

  struct Counts {
    std::uint64_t passed = 0;
    std::uint64_t lost = 0;
    std::uint64_t overflowed = 0;
  };
  // Towards the server and towards the client, so far.
  Counts to_server() const;
  Counts to_client() const;

 private:
  struct Direction;
  void receive_loop(std::stop_token stop);
  int upstream_for(const sockaddr_in& client);

  Options options_;
  int front_fd_ = -1;
  int port_ = 0;
  std::shared_ptr<RateCap> up_cap_;
  std::shared_ptr<RateCap> down_cap_;
  std::unique_ptr<Direction> up_;
  std::unique_ptr<Direction> down_;
  // Each client address gets its own socket towards the server, so the
  // server sees as many peers as there are clients. Only the receive thread
  // touches it; the sockets close with the relay.
  std::map<std::pair<std::uint32_t, std::uint16_t>, int> upstream_by_client_;
  std::map<int, sockaddr_in> client_by_upstream_;
  std::jthread receiver_;
};

}  // namespace tessavon::bench
