// The browser sessions on injected time: a use keeps a session from its idle
// end, asking whether it is alive (what an open event stream does at every
// event) does not, and nothing outlives the lifetime or a close.
#include "lib/web/web_sessions.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"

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

TEST(WebSessionsTest, SessionsComeBackFromTheirFileWithoutTheirIdsWhileTheirTokenLasts) {
  testing::TempDir dir;
  auto clock = std::make_shared<FakeClock>();
  const WebSessions::Limits limits{.idle = 10h, .lifetime = 24h, .max_sessions = 8};
  const auto file = dir.path() / kWebSessionsFileName;
  AccessTokenFile tokens(dir.path());
  auto laptop = tokens.create("laptop", AccessScope::Control, 1);
  auto phone = tokens.create("phone", AccessScope::Read, 2);
  auto screen = tokens.create("screen", AccessScope::Read, 3);
  ASSERT_TRUE(laptop && phone && screen);

  std::string kept, signed_out, idle, revoked, remade;
  {
    WebSessions sessions(clock, limits, file);
    EXPECT_EQ(sessions.restore(tokens), 0u) << "no file yet";
    auto a = sessions.open(laptop->record);
    auto b = sessions.open(laptop->record);
    auto c = sessions.open(laptop->record);
    auto d = sessions.open(phone->record);
    auto e = sessions.open(screen->record);
    ASSERT_TRUE(a && b && c && d && e);
    kept = *a, signed_out = *b, idle = *c, revoked = *d, remade = *e;
    sessions.close(signed_out);
    clock->advance(6h);
    EXPECT_TRUE(sessions.find(kept));
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string* id : {&kept, &idle, &revoked, &remade}) {
    EXPECT_EQ(text.find(*id), std::string::npos) << "the file holds a session id";
    EXPECT_NE(text.find(sha256_hex(*id)), std::string::npos) << "its digest is there";
  }
  EXPECT_EQ(text.find(sha256_hex(signed_out)), std::string::npos) << "signed out, gone";
  EXPECT_EQ(text.find(laptop->secret), std::string::npos);

  // Meanwhile one token is revoked, and another made again under its name.
  ASSERT_TRUE(tokens.revoke("phone"));
  ASSERT_TRUE(tokens.revoke("screen"));
  ASSERT_TRUE(tokens.create("screen", AccessScope::Control, 4));
  clock->advance(5h);  // `idle` unused for 11 h now, `kept` for 5 h

  WebSessions again(clock, limits, file);
  EXPECT_EQ(again.restore(tokens), 1u);
  EXPECT_EQ(again.find(kept), laptop->record);
  for (const std::string* gone : {&signed_out, &idle, &revoked, &remade})
    EXPECT_FALSE(again.alive(*gone));
  clock->advance(9h);
  EXPECT_EQ(again.find(kept), laptop->record);
  clock->advance(4h);  // 24 h since `kept` opened, 4 h since its last use
  EXPECT_FALSE(again.alive(kept)) << "a restart does not lengthen a session's life";
}

TEST(WebSessionsTest, ADamagedFileSignsEveryoneInAgainAndIsReplaced) {
  testing::TempDir dir;
  auto clock = std::make_shared<FakeClock>();
  const auto file = dir.path() / kWebSessionsFileName;
  std::ofstream(file) << R"({"sessions":[{"idSha256":"x")";
  AccessTokenFile tokens(dir.path());
  auto laptop = tokens.create("laptop", AccessScope::Control, 1);
  ASSERT_TRUE(laptop);
  WebSessions sessions(clock, {}, file);
  EXPECT_EQ(sessions.restore(tokens), 0u);
  auto id = sessions.open(laptop->record);
  ASSERT_TRUE(id);
  WebSessions again(clock, {}, file);
  EXPECT_EQ(again.restore(tokens), 1u);
  EXPECT_TRUE(again.alive(*id));
}

}  // namespace web_sessions_test
}  // namespace tessavon
