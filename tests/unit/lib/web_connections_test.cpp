// The listener's watch over its connections, on injected time and socket
// pairs standing for accepted connections: a head that has not arrived
// whole by its deadline has its socket shut however recently it sent a
// byte, and each source holds at most its bound of connections.
#include "lib/web/web_connections.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "support/fake_clock.hpp"

namespace tessavon {
namespace web_connections_test {

using namespace std::chrono_literals;
using testing::FakeClock;

// One accepted connection: the listener's end and the peer's.
struct Pair {
  UniqueFd ours;
  UniqueFd peer;
  Pair() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours = UniqueFd(fds[0]);
    peer = UniqueFd(fds[1]);
  }
  // Whether the peer reads the end of the stream now.
  bool shut() const {
    pollfd p{peer.get(), POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char byte = 0;
    return ::recv(peer.get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
  }
};

class ConnectionWatchTest : public ::testing::Test {
 protected:
  // Moves time on and waits until the watch has looked at its connections
  // at that time (it sleeps again only after its pass).
  void pass(std::chrono::seconds d) {
    clock_->advance(d);
    ASSERT_TRUE(clock_->wait_for_blocked(1));
  }
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
};

TEST_F(ConnectionWatchTest, AHeadPastItsDeadlineIsShutWhateverItsBytes) {
  ConnectionWatch watch(clock_, {.head_deadline = 20s, .per_source = 16});
  ASSERT_TRUE(clock_->wait_for_blocked(1));
  Pair dripping, answered, again, gone;
  const int a = 1, b = 2, c = 3, d = 4;  // the connections' keys
  ASSERT_TRUE(watch.opened(&a, dripping.ours.get(), "127.0.0.2"));
  ASSERT_TRUE(watch.opened(&b, answered.ours.get(), "127.0.0.2"));
  ASSERT_TRUE(watch.opened(&c, again.ours.get(), "127.0.0.3"));
  ASSERT_TRUE(watch.opened(&d, gone.ours.get(), "127.0.0.3"));
  watch.head_arrived(&b);
  watch.head_arrived(&c);
  watch.closed(&d);  // its socket may be another's by now: never touched again

  pass(19s);
  EXPECT_FALSE(dripping.shut()) << "within its deadline";
  pass(1s);
  EXPECT_TRUE(dripping.shut()) << "20 s from its start, though bytes may still come";
  EXPECT_FALSE(answered.shut()) << "its head came: a long answer or stream is not cut";
  EXPECT_FALSE(gone.shut());

  // The next request on a kept connection has a deadline of its own.
  watch.request_ended(&c);
  pass(19s);
  EXPECT_FALSE(again.shut());
  pass(1s);
  EXPECT_TRUE(again.shut());
  EXPECT_FALSE(answered.shut());
  EXPECT_FALSE(gone.shut());
}

TEST_F(ConnectionWatchTest, EachSourceHoldsAtMostItsBound) {
  ConnectionWatch watch(clock_, {.head_deadline = 20s, .per_source = 2});
  Pair first, second, third, other, later;
  const int a = 1, b = 2, c = 3, d = 4, e = 5;
  // Sources as source_key gives them: one machine's whole /64 is one.
  const std::string network = "2001:db8:1:2::/64";
  EXPECT_TRUE(watch.opened(&a, first.ours.get(), network));
  EXPECT_TRUE(watch.opened(&b, second.ours.get(), network));
  EXPECT_FALSE(watch.opened(&c, third.ours.get(), network));
  EXPECT_TRUE(third.shut()) << "refused at once, not at its deadline";
  EXPECT_FALSE(first.shut());
  EXPECT_FALSE(second.shut());
  EXPECT_TRUE(watch.opened(&d, other.ours.get(), "192.0.2.7")) << "another source is served";
  EXPECT_EQ(watch.count(network), 2u);

  // The refused one's close frees nothing; a counted one's close does.
  watch.closed(&c);
  EXPECT_EQ(watch.count(network), 2u);
  watch.closed(&a);
  EXPECT_EQ(watch.count(network), 1u);
  EXPECT_TRUE(watch.opened(&e, later.ours.get(), network));
  EXPECT_FALSE(later.shut());
  EXPECT_EQ(watch.count(network), 2u);
  watch.closed(&b);
  watch.closed(&e);
  EXPECT_EQ(watch.count(network), 0u);
}

TEST_F(ConnectionWatchTest, AProxysConnectionsAreBoundedPerClientWhileTheirRequestsRun) {
  ConnectionWatch watch(clock_, {.head_deadline = 20s, .per_source = 2});
  std::vector<Pair> pairs(4);
  const int keys[4] = {1, 2, 3, 4};
  // A proxy's own address is never refused, however many it opens.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(watch.opened(&keys[i], pairs[i].ours.get(), "127.0.0.1", true)) << i;
  for (const Pair& p : pairs) EXPECT_FALSE(p.shut());
  EXPECT_EQ(watch.count("127.0.0.1"), 0u);

  EXPECT_TRUE(watch.claim(&keys[0], "203.0.113.5"));
  EXPECT_TRUE(watch.claim(&keys[1], "203.0.113.5"));
  EXPECT_FALSE(watch.claim(&keys[2], "203.0.113.5")) << "past its shares";
  EXPECT_FALSE(pairs[2].shut()) << "the proxy keeps its connection";
  EXPECT_TRUE(watch.claim(&keys[2], "198.51.100.1")) << "another visitor behind it is served";
  EXPECT_EQ(watch.count("203.0.113.5"), 2u);

  // A share goes back when its request ends, or its connection closes.
  watch.request_ended(&keys[0]);
  EXPECT_EQ(watch.count("203.0.113.5"), 1u);
  EXPECT_TRUE(watch.claim(&keys[3], "203.0.113.5"));
  watch.closed(&keys[1]);
  watch.closed(&keys[3]);
  EXPECT_EQ(watch.count("203.0.113.5"), 0u);
  // A connection's next request takes the share of whoever sends it.
  EXPECT_TRUE(watch.claim(&keys[2], "203.0.113.5"));
  EXPECT_EQ(watch.count("198.51.100.1"), 0u);
  EXPECT_EQ(watch.count("203.0.113.5"), 1u);
}

}  // namespace web_connections_test
}  // namespace tessavon
