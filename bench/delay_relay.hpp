// A long link on loopback: a TCP relay that holds each direction's bytes
// for a fixed delay after they arrive before passing them on, with an
// optional cap on the rate of each direction (shared by all connections).
// The kernel here has no netem, so the delay is made in user space; 20 ms
// each way gives a 40 ms round trip, as a nearby Drive front end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tessavon::bench {

struct RateCap;

class DelayRelay {
 public:
  // Listens on 127.0.0.1 (a free port) and forwards each connection to
  // 127.0.0.1:`upstream_port`. `bytes_per_second` 0: no cap.
  DelayRelay(int upstream_port, std::chrono::milliseconds one_way_delay,
             std::uint64_t bytes_per_second);
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const;

  struct Direction;
  struct Connection;

 private:
  void accept_loop(std::stop_token stop);

  int upstream_port_;
  std::chrono::milliseconds delay_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::shared_ptr<RateCap> up_cap_;
  std::shared_ptr<RateCap> down_cap_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::jthread acceptor_;
};

}  // namespace tessavon::bench
