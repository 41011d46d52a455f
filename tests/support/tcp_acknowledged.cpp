// Apart from test_server.cpp, and without its header: the kernel's tcp_info
// with its byte counts comes from <linux/tcp.h>, which cannot share a file
// with <netinet/tcp.h> (that httplib includes).
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>

namespace tessavon::testing {

std::optional<std::uint64_t> bytes_acknowledged(int fd);

std::optional<std::uint64_t> bytes_acknowledged(int fd) {
  if (fd < 0) return std::nullopt;
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  return info.tcpi_bytes_received;
}

}  // namespace tessavon::testing
