// The browser sessions on injected time: a use keeps a session from its idle
// end, asking whether it is alive (what an open event stream does at every
// event) does not, and nothing outlives the lifetime or a close.
#include "lib/web_sessions.hpp"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"

namespace tessavon {
namespace web_sessions_test {

using namespace std::chrono_literals;
using testing::FakeClock;

TEST(WebSessionsTest, AskingWhetherASessionIsAliveIsNotAUse) {
  auto clock = std::make_shared<FakeClock>();
  WebSessions sessions(clock, {.idle = 10h, .lifetime = 24h, .max_sessions = 8});
  const AccessToken token{.name = "laptop", .sha256 = "ab"};
  auto watched = sessions.open(token);
  auto used = sessions.open(token);
  auto closed = sessions.open(token);
  ASSERT_TRUE(watched && used && closed);
  sessions.close(*closed);
  EXPECT_FALSE(sessions.alive(*closed));
  EXPECT_FALSE(sessions.alive("not-a-session"));

  clock->advance(9h);
  EXPECT_TRUE(sessions.alive(*watched));
  EXPECT_EQ(sessions.find(*used), token);
  clock->advance(1h);
  EXPECT_FALSE(sessions.alive(*watched)) << "10 h unused, however often it was asked about";
  EXPECT_TRUE(sessions.alive(*used)) << "used 1 h ago";
  for (int i = 0; i < 2; ++i) {
    clock->advance(5h);
    EXPECT_EQ(sessions.find(*used), token);
  }
  EXPECT_TRUE(sessions.alive(*used));
  clock->advance(4h);  // 24 h since it opened
  EXPECT_FALSE(sessions.alive(*used)) << "used, but past its lifetime";
}

}  // namespace web_sessions_test
}  // namespace tessavon
