// The UDP relay of the long-link bench: the delay line that decides when a
// datagram passes and which are lost, and the relay carrying datagrams both
// ways between a client and a server socket on loopback.
#include "datagram_relay.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tessavon::bench {
namespace {

using namespace std::chrono_literals;
using Clock = DelayLine::Clock;

Datagram datagram(std::string bytes) {
  Datagram d;
  d.bytes = std::move(bytes);
  return d;
}

std::vector<std::string> bytes_of(const std::vector<Datagram>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.bytes);
  return out;
}

TEST(BenchDelayLineTest, ReleasesEachDatagramItsDelayAfterItArrivedInOrder) {
  DelayLine line(20ms, 0.0, 1 << 20, 1);
  const Clock::time_point t0{};
  ASSERT_TRUE(line.push(t0, datagram("a")));
  ASSERT_TRUE(line.push(t0 + 5ms, datagram("b")));
  ASSERT_TRUE(line.push(t0 + 5ms, datagram("c")));
  EXPECT_EQ(line.next_due(), t0 + 20ms);
  EXPECT_EQ(line.held_bytes(), 3u);

  EXPECT_TRUE(line.take_due(t0 + 19ms).empty());
  EXPECT_EQ(bytes_of(line.take_due(t0 + 20ms)), std::vector<std::string>{"a"});
  EXPECT_EQ(line.next_due(), t0 + 25ms);
  EXPECT_TRUE(line.take_due(t0 + 24ms).empty());
  EXPECT_EQ(bytes_of(line.take_due(t0 + 40ms)), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(line.next_due(), std::nullopt);
  EXPECT_EQ(line.held_bytes(), 0u);
  EXPECT_EQ(line.passed(), 3u);
}

TEST(BenchDelayLineTest, LosesTheAskedShareAndTheSameOnesForTheSameSeed) {
  constexpr int kCount = 200000;
  auto lost_positions = [](std::uint64_t seed) {
    DelayLine line(0ms, 0.005, std::size_t{1} << 30, seed);
    std::vector<int> lost;
    for (int i = 0; i < kCount; ++i)
      if (!line.push(Clock::time_point{}, datagram("x"))) lost.push_back(i);
    EXPECT_EQ(line.lost(), lost.size());
    EXPECT_EQ(line.overflowed(), 0u);
    return lost;
  };
  const auto lost = lost_positions(7);
  // 0.5 % of 200,000 is 1,000; the binomial's deviation is about 32.
  EXPECT_GT(lost.size(), 850u);
  EXPECT_LT(lost.size(), 1150u);
  EXPECT_EQ(lost_positions(7), lost);
  EXPECT_NE(lost_positions(8), lost);
}

TEST(BenchDelayLineTest, AFullLineDropsWhatArrivesUntilRoomIsMade) {
  DelayLine line(10ms, 0.0, 10, 1);
  const Clock::time_point t0{};
  EXPECT_TRUE(line.push(t0, datagram("123456")));
  EXPECT_TRUE(line.push(t0, datagram("7890")));
  EXPECT_FALSE(line.push(t0, datagram("!")));
  EXPECT_EQ(line.overflowed(), 1u);
  EXPECT_EQ(line.take_due(t0 + 10ms).size(), 2u);
  EXPECT_TRUE(line.push(t0 + 10ms, datagram("!")));
}

struct UdpSocket {
  UdpSocket() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Room for a whole burst while the test thread is not reading.
    const int buffer = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port = ntohs(addr.sin_port);
  }
  ~UdpSocket() { ::close(fd); }
  void send_to(int to_port, const std::string& bytes) const {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(to_port));
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                       sizeof addr),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next datagram and the port it came from; nothing within a generous limit.
  std::optional<std::pair<std::string, int>> receive() const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return std::nullopt;
    std::string buffer(2048, '\0');
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return std::pair{buffer, static_cast<int>(ntohs(from.sin_port))};
  }
  int fd = -1;
  int port = 0;
};

// Two clients through one relay: each one's datagrams reach the server from
// a port of its own, and the server's answers to that port reach that client
// only, in order.
TEST(BenchDatagramRelayTest, CarriesEachClientsDatagramsBothWaysApart) {
  UdpSocket server;
  DatagramRelay relay({.upstream_port = server.port, .one_way_delay = 0ms});
  UdpSocket first;
  UdpSocket second;

  first.send_to(relay.port(), "first-1");
  const auto a = server.receive();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->first, "first-1");
  second.send_to(relay.port(), "second-1");
  const auto b = server.receive();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->first, "second-1");
  EXPECT_NE(a->second, b->second);
  first.send_to(relay.port(), "first-2");
  const auto c = server.receive();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first, "first-2");
  EXPECT_EQ(c->second, a->second);

  server.send_to(b->second, "to-second");
  server.send_to(a->second, "to-first-1");
  server.send_to(a->second, "to-first-2");
  const auto got_second = second.receive();
  ASSERT_TRUE(got_second);
  EXPECT_EQ(got_second->first, "to-second");
  EXPECT_EQ(got_second->second, relay.port());
  const auto got_first_1 = first.receive();
  const auto got_first_2 = first.receive();
  ASSERT_TRUE(got_first_1 && got_first_2);
  EXPECT_EQ(got_first_1->first, "to-first-1");
  EXPECT_EQ(got_first_2->first, "to-first-2");

  EXPECT_EQ(relay.to_server().passed, 3u);
  EXPECT_EQ(relay.to_client().passed, 3u);
  EXPECT_EQ(relay.to_server().lost + relay.to_client().lost, 0u);
}

// Bursts longer than what the relay moves per system call, both ways, with a
// delay: every datagram arrives, in the order it was sent.
TEST(BenchDatagramRelayTest, CarriesLongBurstsWholeAndInOrder) {
  constexpr int kCount = 200;
  UdpSocket server;
  DatagramRelay relay({.upstream_port = server.port, .one_way_delay = 5ms});
  UdpSocket client;
  for (int i = 0; i < kCount; ++i) client.send_to(relay.port(), "up-" + std::to_string(i));
  int server_side_port = 0;
  for (int i = 0; i < kCount; ++i) {
    const auto got = server.receive();
    ASSERT_TRUE(got) << "datagram " << i;
    ASSERT_EQ(got->first, "up-" + std::to_string(i));
    server_side_port = got->second;
  }
  for (int i = 0; i < kCount; ++i) server.send_to(server_side_port, "down-" + std::to_string(i));
  for (int i = 0; i < kCount; ++i) {
    const auto got = client.receive();
    ASSERT_TRUE(got) << "datagram " << i;
    ASSERT_EQ(got->first, "down-" + std::to_string(i));
    EXPECT_EQ(got->second, relay.port());
  }
  EXPECT_EQ(relay.to_server().passed, static_cast<std::uint64_t>(kCount));
  EXPECT_EQ(relay.to_client().passed, static_cast<std::uint64_t>(kCount));
}

}  // namespace
}  // namespace tessavon::bench
