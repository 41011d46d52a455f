// The receive buffer of a download connection: set from the round trip and
// the rate on a short link, left to the kernel on a long one, and in place on
// a real connection to the test server from the body's first byte.
#include "http_client/receive_queue.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_client/client.hpp"
#include "support/test_content.hpp"
#include "support/test_server.hpp"

namespace tessavon::http {
namespace {

using namespace std::chrono_literals;

constexpr double kMebi = 1024.0 * 1024.0;
constexpr std::uint32_t kRmemMax = 4u << 20;

TEST(ReceiveQueueTest, BufferFromRoundTripAndRate) {
  struct Case {
    const char* what;
    std::chrono::microseconds round_trip;
    double rate;
    std::uint32_t system_max;
    std::optional<std::uint32_t> buffer;
  };
  const Case cases[] = {
      {"loopback at 2 GB/s: four round trips are below the floor", 30us, 2e9, kRmemMax,
       kMinReceiveBuffer},
      {"no rate measured yet", 1000us, 0, kRmemMax, kMinReceiveBuffer},
      // 4 x 100 MiB/s x 1 ms = 419430.4 bytes, rounded up.
      {"a fast short link gets four round trips of its rate", 1000us, 100 * kMebi, kRmemMax,
       419431u},
      {"past what the system allows: its maximum", 1000us, 2048 * kMebi, kRmemMax, kRmemMax},
      {"a system maximum below the floor caps the floor", 30us, 0, 212992u, 212992u},
      {"just past a short round trip: the kernel's tuning stays", 1001us, 0, kRmemMax,
       std::nullopt},
      {"a long link, whatever its rate", 40ms, 1 * kMebi, kRmemMax, std::nullopt},
      {"a round trip not measured", 0us, 100 * kMebi, kRmemMax, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bounded_receive_buffer(c.round_trip, c.rate, c.system_max), c.buffer);
  }
}

int socket_receive_buffer(int fd) {
  int size = 0;
  socklen_t len = sizeof size;
  EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
  return size;
}

TEST(ReceiveQueueTest, LeavesADatagramSocketAlone) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int before = socket_receive_buffer(fd);
  EXPECT_EQ(bound_receive_queue(fd, 0), std::nullopt);
  EXPECT_EQ(socket_receive_buffer(fd), before);
  ::close(fd);
}

// The receive buffers of this process's connections to `port` (the test
// server keeps one of its own besides the client's).
std::vector<int> receive_buffers_towards(int port) {
  std::vector<int> found;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == ::dirfd(dir)) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET || static_cast<int>(ntohs(peer.sin_port)) != port)
      continue;
    found.push_back(socket_receive_buffer(fd));
  }
  ::closedir(dir);
  return found;
}

// What Linux grants for a request: capped at rmem_max, doubled for its
// bookkeeping.
int kernel_grants_for(std::uint32_t request) {
  std::uint64_t rmem_max = 0;
  std::ifstream("/proc/sys/net/core/rmem_max") >> rmem_max;
  EXPECT_GT(rmem_max, 0u);
  return static_cast<int>(2 * std::min<std::uint64_t>(request, rmem_max));
}

TEST(ReceiveQueueTest, ADownloadConnectionIsBoundedFromItsFirstByte) {
  testing::TestServer server;
  constexpr std::size_t kBodyBytes = 8u << 20;
  const std::string url = server.base_url() + "/bytes/" + std::to_string(kBodyBytes);
  for (const bool bounded : {true, false}) {
    SCOPED_TRACE(bounded ? "bounded" : "the kernel's tuning");
    // A connection of its own each time: a bounded one keeps its buffer.
    auto fresh = HttpClient::create({});
    ASSERT_TRUE(fresh.has_value());
    std::optional<std::vector<int>> at_first_piece;
    std::string body;
    BodySink sink = [&](std::span<const char> piece) {
      if (!at_first_piece && !piece.empty())
        at_first_piece = receive_buffers_towards(server.port());
      body.append(piece.data(), piece.size());
      return true;
    };
    auto head = (*fresh)->send(Request::get(url).bound_receive_queue(bounded), sink);
    ASSERT_TRUE(head.has_value()) << head.error().message;
    EXPECT_EQ(head->status, 200);
    // The bound costs no byte: the body is whole and exact.
    ASSERT_EQ(body.size(), kBodyBytes);
    std::string want(kBodyBytes, '\0');
    testing::fill_test_content(0, want);
    EXPECT_TRUE(body == want);
    ASSERT_TRUE(at_first_piece.has_value());
    // The one connection the client opened has the floor (a loopback round
    // trip is short) from its first piece on; unbounded, none has it.
    EXPECT_EQ(std::count(at_first_piece->begin(), at_first_piece->end(),
                         kernel_grants_for(kMinReceiveBuffer)),
              bounded ? 1 : 0);
  }
}

}  // namespace
}  // namespace tessavon::http
