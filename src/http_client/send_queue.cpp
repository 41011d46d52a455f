/*
 * Works out how much of a request body the peer has actually received on Linux: the kernel's count
 * of unacknowledged TCP send-queue bytes is subtracted from the body bytes written, which gives a
 * lower bound.
 */
#include "http_client/send_queue.hpp"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace tessavon::http {

std::optional<std::uint64_t> unacknowledged_bytes(int fd) {
  if (fd < 0) return std::nullopt;
  int type = 0;
  int protocol = 0;
  socklen_t length = sizeof type;
  // SIOCOUTQ is only read on a stream socket whose protocol is TCP; a datagram (QUIC) socket or a
  // failed query gives nullopt.
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
    return std::nullopt;
  length = sizeof protocol;
  if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP)
    return std::nullopt;
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
  return static_cast<std::uint64_t>(queued);
}

std::uint64_t acknowledged_body_bytes(std::uint64_t written, std::uint64_t unacknowledged) {
  // Saturates at zero: with 100 body bytes written and 150 bytes queued (head and TLS records
  // included), the result is 0, not a wrapped-around huge value.
  return written > unacknowledged ? written - unacknowledged : 0;
}

}  // namespace tessavon::http
