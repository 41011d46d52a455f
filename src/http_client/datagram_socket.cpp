#include "http_client/datagram_socket.hpp"

#include <sys/socket.h>

namespace tessavon::http {

void widen_datagram_receive_buffer(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM) return;
  // Only ever larger: a system whose default is already bigger keeps it.
  int current = 0;
  len = sizeof current;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, &len) == 0 &&
      current >= kDatagramReceiveBuffer)
    return;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kDatagramReceiveBuffer,
                     sizeof kDatagramReceiveBuffer);
}

}  // namespace tessavon::http
