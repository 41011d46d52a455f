#include "datagram_relay.hpp"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <stdexcept>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rate_cap.hpp"

namespace tessavon::bench {

namespace {

// Datagrams waiting per direction at most, in bytes: 20 ms of a fast link,
// the same bound as the TCP relay's.
constexpr std::size_t kMaxHeldBytes = 16 * 1024 * 1024;
// Above any datagram QUIC sends (it stays below the path's MTU).
constexpr std::size_t kMaxDatagram = 65536;
// Socket buffers large enough that the relay's own sockets drop nothing
// the line did not decide to drop (the kernel caps them at rmem_max).
constexpr int kSocketBuffer = 8 * 1024 * 1024;
// Datagrams moved per system call each way. In the bench the relay shares
// the far side's core with Caddy, so every call it saves is time Caddy's
// QUIC gets; one call per datagram left the relay about a third of that core
// at 45 MiB/s.
constexpr unsigned kBatch = 64;

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

int udp_socket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("relay: UDP socket failed");
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
  return fd;
}

}  // namespace

DelayLine::DelayLine(std::chrono::milliseconds delay, double loss, std::size_t max_held,
                     std::uint64_t seed)
    : delay_(delay), lose_(loss), random_(seed), max_held_(max_held) {}

bool DelayLine::push(Clock::time_point arrived, Datagram d) {
  if (lose_(random_)) {
    ++lost_;
    return false;
  }
  if (held_ + d.bytes.size() > max_held_) {
    ++overflowed_;
    return false;
  }
  held_ += d.bytes.size();
  queue_.push_back(Held{arrived + delay_, std::move(d)});
  return true;
}

std::vector<Datagram> DelayLine::take_due(Clock::time_point now) {
  std::vector<Datagram> due;
  while (!queue_.empty() && queue_.front().due <= now) {
    held_ -= queue_.front().d.bytes.size();
    due.push_back(std::move(queue_.front().d));
    queue_.pop_front();
    ++passed_;
  }
  return due;
}

std::optional<DelayLine::Clock::time_point> DelayLine::next_due() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().due;
}

// One direction: its line, filled by the receive thread, and a thread that
// sends each datagram once it is due (paced by the direction's cap).
struct DatagramRelay::Direction {
  Direction(const Options& o, std::uint64_t seed, RateCap& cap)
      : line(o.one_way_delay, o.loss, kMaxHeldBytes, seed), cap_(cap) {
    sender_ = std::jthread([this](std::stop_token stop) { send_loop(stop); });
  }
  ~Direction() {
    sender_.request_stop();
    changed_.notify_all();
  }

  // Takes the datagrams of `batch`, which is left empty.
  void push(std::vector<Datagram>& batch) {
    if (batch.empty()) return;
    bool was_empty = false;
    {
      std::lock_guard lock(mutex);
      was_empty = !line.next_due().has_value();
      const auto now = DelayLine::Clock::now();
      for (Datagram& d : batch) line.push(now, std::move(d));
    }
    batch.clear();
    // The sender sleeps until the oldest datagram is due, and anything that
    // arrives later is due later, so only a line that was empty needs it
    // woken: a wake-up per datagram cost two context switches each.
    if (was_empty) changed_.notify_all();
  }

  Counts counts() const {
    std::lock_guard lock(mutex);
    return {line.passed(), line.lost(), line.overflowed()};
  }

  void send_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::vector<Datagram> due;
      {
        std::unique_lock lock(mutex);
        changed_.wait(lock, stop, [&] { return line.next_due().has_value(); });
        if (stop.stop_requested()) return;
        const auto when = *line.next_due();
        // Later arrivals are due later still, so only the stop cuts this short.
        if (DelayLine::Clock::now() < when)
          changed_.wait_until(lock, stop, when, [] { return false; });
        due = line.take_due(DelayLine::Clock::now());
      }
      send_all(due);
    }
  }

  // Sends each run of datagrams that leave by the same socket with one call;
  // under a rate cap one at a time, so the pacing stays per datagram.
  void send_all(std::vector<Datagram>& due) {
    std::array<mmsghdr, kBatch> msgs{};
    std::array<iovec, kBatch> iov{};
    std::size_t i = 0;
    while (i < due.size()) {
      const int fd = due[i].fd;
      const std::size_t most = cap_.bytes_per_second ? 1 : kBatch;
      std::size_t n = 0;
      while (n < most && i + n < due.size() && due[i + n].fd == fd) {
        Datagram& d = due[i + n];
        iov[n] = iovec{d.bytes.data(), d.bytes.size()};
        msgs[n] = mmsghdr{};
        msgs[n].msg_hdr.msg_iov = &iov[n];
        msgs[n].msg_hdr.msg_iovlen = 1;
        if (!d.connected) {
          msgs[n].msg_hdr.msg_name = &d.to;
          msgs[n].msg_hdr.msg_namelen = sizeof d.to;
        }
        ++n;
      }
      if (cap_.bytes_per_second) cap_.take(due[i].bytes.size());
      const int sent = ::sendmmsg(fd, msgs.data(), static_cast<unsigned>(n), MSG_NOSIGNAL);
      // A datagram the kernel refuses is lost like any other: skip it.
      i += sent > 0 ? static_cast<std::size_t>(sent) : 1;
    }
  }

  mutable std::mutex mutex;
  DelayLine line;
  RateCap& cap_;
  std::condition_variable_any changed_;
  std::jthread sender_;
};

DatagramRelay::DatagramRelay(Options options)
    : options_(options),
      up_cap_(std::make_shared<RateCap>(options.bytes_per_second)),
      down_cap_(std::make_shared<RateCap>(options.bytes_per_second)) {
  front_fd_ = udp_socket();
  sockaddr_in addr = loopback(options_.port);
  socklen_t len = sizeof addr;
  if (::bind(front_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(front_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(front_fd_);
    throw std::runtime_error("relay: cannot bind the UDP port");
  }
  port_ = ntohs(addr.sin_port);
  // Two seeds from one, so the directions lose different datagrams.
  up_ = std::make_unique<Direction>(options_, options_.seed * 2 + 1, *up_cap_);
  down_ = std::make_unique<Direction>(options_, options_.seed * 2 + 2, *down_cap_);
  receiver_ = std::jthread([this](std::stop_token stop) { receive_loop(stop); });
}

DatagramRelay::~DatagramRelay() {
  receiver_.request_stop();
  if (receiver_.joinable()) receiver_.join();
  up_.reset();
  down_.reset();
  for (const auto& [fd, client] : client_by_upstream_) ::close(fd);
  ::close(front_fd_);
}

DatagramRelay::Counts DatagramRelay::to_server() const {
  return up_->counts();
}

DatagramRelay::Counts DatagramRelay::to_client() const {
  return down_->counts();
}

int DatagramRelay::upstream_for(const sockaddr_in& client) {
  const auto key = std::pair{client.sin_addr.s_addr, client.sin_port};
  if (auto found = upstream_by_client_.find(key); found != upstream_by_client_.end())
    return found->second;
  const int fd = udp_socket();
  const sockaddr_in server = loopback(options_.upstream_port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  upstream_by_client_.emplace(key, fd);
  client_by_upstream_.emplace(fd, client);
  return fd;
}

void DatagramRelay::receive_loop(std::stop_token stop) {
  std::vector<std::string> buffers(kBatch, std::string(kMaxDatagram, '\0'));
  std::array<iovec, kBatch> iov{};
  std::array<sockaddr_in, kBatch> from{};
  std::array<mmsghdr, kBatch> msgs{};
  std::vector<Datagram> up;
  std::vector<Datagram> down;
  std::vector<pollfd> fds;
  while (!stop.stop_requested()) {
    fds.assign(1, pollfd{front_fd_, POLLIN, 0});
    for (const auto& [fd, client] : client_by_upstream_) fds.push_back(pollfd{fd, POLLIN, 0});
    // The time-out only bounds how long a stop waits.
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLERR))) continue;
      for (;;) {
        for (unsigned i = 0; i < kBatch; ++i) {
          iov[i] = iovec{buffers[i].data(), buffers[i].size()};
          msgs[i] = mmsghdr{};
          msgs[i].msg_hdr.msg_iov = &iov[i];
          msgs[i].msg_hdr.msg_iovlen = 1;
          msgs[i].msg_hdr.msg_name = &from[i];
          msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        }
        const int n = ::recvmmsg(p.fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // drained, or an ICMP error from the other side
        for (int i = 0; i < n; ++i) {
          Datagram d;
          d.bytes.assign(buffers[i].data(), msgs[i].msg_len);
          if (p.fd == front_fd_) {
            d.fd = upstream_for(from[i]);
            if (d.fd < 0) continue;
            up.push_back(std::move(d));
          } else {
            d.fd = front_fd_;
            d.to = client_by_upstream_.at(p.fd);
            d.connected = false;
            down.push_back(std::move(d));
          }
        }
        if (n < static_cast<int>(kBatch)) break;
      }
    }
    up_->push(up);
    down_->push(down);
  }
}

}  // namespace tessavon::bench
