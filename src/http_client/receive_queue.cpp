#include "http_client/receive_queue.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace tessavon::http {

namespace {

// net.core.rmem_max, read once: the kernel caps a requested buffer at it.
// Linux's default when it cannot be read.
std::uint32_t system_receive_max() {
  static const std::uint32_t max = [] {
    std::uint64_t value = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> value;
    return value > 0 ? static_cast<std::uint32_t>(std::min<std::uint64_t>(value, INT32_MAX))
                     : std::uint32_t{212992};
  }();
  return max;
}

}  // namespace

std::optional<std::uint32_t> bounded_receive_buffer(std::chrono::microseconds round_trip,
                                                    double bytes_per_second,
                                                    std::uint32_t system_max) {
  if (round_trip <= std::chrono::microseconds::zero() || round_trip > kShortRoundTrip)
    return std::nullopt;
  const double round_trip_s = std::chrono::duration<double>(round_trip).count();
  const double wanted = kRoundTripsBuffered * std::max(bytes_per_second, 0.0) * round_trip_s;
  // Past what the system allows the rate outruns any fixed buffer: the most
  // it grants is the best there is once a buffer has been set.
  if (!(wanted < static_cast<double>(system_max))) return system_max;
  return std::min(std::max(static_cast<std::uint32_t>(std::ceil(wanted)), kMinReceiveBuffer),
                  system_max);
}

std::optional<std::uint32_t> bound_receive_queue(int fd, double bytes_per_second) {
  int type = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
    return std::nullopt;
  tcp_info info{};
  len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
  const auto buffer = bounded_receive_buffer(std::chrono::microseconds(info.tcpi_rtt),
                                             bytes_per_second, system_receive_max());
  if (!buffer) return std::nullopt;
  const int size = static_cast<int>(*buffer);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) return std::nullopt;
  return buffer;
}

}  // namespace tessavon::http
