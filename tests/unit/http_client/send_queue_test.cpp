// What the kernel says of a socket's unacknowledged bytes: only a TCP socket
// answers, and bytes written less that queue are never more than the peer's
// kernel holds.
#include "http_client/send_queue.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"

namespace tessavon::http {
namespace {

TEST(SendQueueTest, OnlyATcpSocketTells) {
  const UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(udp);
  int pair[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const UniqueFd left(pair[0]), right(pair[1]);
  EXPECT_EQ(unacknowledged_bytes(udp.get()), std::nullopt);  // QUIC's kind
  EXPECT_EQ(unacknowledged_bytes(left.get()), std::nullopt);
  EXPECT_EQ(unacknowledged_bytes(-1), std::nullopt);
}

TEST(SendQueueTest, AcknowledgedBytesNeverGoBelowNothing) {
  EXPECT_EQ(acknowledged_body_bytes(1000, 200), 800u);
  EXPECT_EQ(acknowledged_body_bytes(1000, 1000), 0u);
  // The queue also holds the request's head: never fewer than none.
  EXPECT_EQ(acknowledged_body_bytes(100, 400), 0u);
}

// A peer that reads nothing: the sender's socket takes bytes the peer's
// kernel has not got, and the count says so.
TEST(SendQueueTest, APeerThatReadsNothingHoldsNoMoreThanItsQueue) {
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener);
  const int small = 8192;  // taken over by the accepted socket
  ASSERT_EQ(::setsockopt(listener.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);

  const UniqueFd sender(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(sender);
  ASSERT_EQ(::connect(sender.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(peer);
  EXPECT_EQ(unacknowledged_bytes(sender.get()), 0u);

  ASSERT_EQ(::fcntl(sender.get(), F_SETFL, O_NONBLOCK), 0);
  const std::string block(64 * 1024, 'x');
  std::uint64_t written = 0;
  for (;;) {
    const ssize_t n = ::send(sender.get(), block.data(), block.size(), MSG_NOSIGNAL);
    if (n < 0) {
      ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
      break;
    }
    written += static_cast<std::uint64_t>(n);
  }
  const auto unacknowledged = unacknowledged_bytes(sender.get());
  ASSERT_TRUE(unacknowledged.has_value());
  EXPECT_GT(*unacknowledged, 0u);
  const std::uint64_t acknowledged = acknowledged_body_bytes(written, *unacknowledged);
  // Read after the sender's count: the peer's queue only grows meanwhile.
  int held = 0;
  ASSERT_EQ(::ioctl(peer.get(), FIONREAD, &held), 0);
  EXPECT_GT(acknowledged, 0u);
  EXPECT_LE(acknowledged, static_cast<std::uint64_t>(held));
  EXPECT_LT(acknowledged, written);
}

}  // namespace
}  // namespace tessavon::http
