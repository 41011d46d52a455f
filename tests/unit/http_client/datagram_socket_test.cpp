// The QUIC socket's receive buffer: raised on datagram sockets only, never
// lowered, and within what the system allows.
#include "http_client/datagram_socket.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessavon::http {
namespace {

int receive_buffer(int fd) {
  int size = 0;
  socklen_t len = sizeof size;
  EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
  return size;
}

// What Linux grants for a request: the request capped at rmem_max, doubled
// for its bookkeeping.
int granted_for(int request) {
  int rmem_max = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> rmem_max;
  EXPECT_GT(rmem_max, 0);
  return 2 * std::min(request, rmem_max);
}

struct Socket {
  explicit Socket(int type) : fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
  ~Socket() { ::close(fd); }
  int fd;
};

TEST(DatagramSocketTest, ADatagramSocketGetsTheLargerBuffer) {
  Socket udp(SOCK_DGRAM);
  ASSERT_GE(udp.fd, 0);
  const int before = receive_buffer(udp.fd);
  widen_datagram_receive_buffer(udp.fd);
  EXPECT_EQ(receive_buffer(udp.fd), std::max(before, granted_for(kDatagramReceiveBuffer)));
}

TEST(DatagramSocketTest, LeavesAlone) {
  struct Case {
    const char* what;
    int type;
    int preset;  // 0: the system's default
  };
  const Case cases[] = {
      // A fixed buffer would end the kernel's tuning of a TCP socket's.
      {"a TCP socket", SOCK_STREAM, 0},
      {"a TCP socket with a buffer of its own", SOCK_STREAM, 64 * 1024},
      // Already larger than asked: the call must not shrink it.
      {"a datagram socket with a larger buffer", SOCK_DGRAM, 4 * kDatagramReceiveBuffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Socket s(c.type);
    ASSERT_GE(s.fd, 0);
    if (c.preset) {
      ASSERT_EQ(::setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &c.preset, sizeof c.preset), 0);
    }
    const int before = receive_buffer(s.fd);
    widen_datagram_receive_buffer(s.fd);
    EXPECT_EQ(receive_buffer(s.fd), before);
  }
}

}  // namespace
}  // namespace tessavon::http
