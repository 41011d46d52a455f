#include "auth/loopback_listener.hpp"

#include <future>

#include <gtest/gtest.h>

#include "auth/oauth_callback.hpp"
#include "auth/oauth_pages.hpp"
#include "support/browser_standin.hpp"
#include "support/fake_clock.hpp"

namespace tessavon {
namespace {

using testing::browser_request;
using testing::FakeClock;
using testing::IdleConnection;
using testing::loopback_exchange;

constexpr std::string_view kState = "the-state-of-this-run-0123456789";

struct Waiting {
  LoopbackListener listener;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::future<Result<AcceptedCallback>> result;
  std::uint16_t port = 0;

  explicit Waiting(LoopbackListener l) : listener(std::move(l)), port(listener.port()) {
    result = std::async(std::launch::async,
                        [this] { return listener.wait_for_callback(kState, *clock); });
  }
  // A test that stops early must not leave the wait running for ever.
  ~Waiting() { clock->advance(std::chrono::hours(1)); }
};

Waiting start() {
  auto listener = LoopbackListener::bind_loopback();
  if (!listener) throw std::runtime_error(listener.error().debug_string());
  return Waiting(std::move(*listener));
}

std::string code_request(std::uint16_t port, std::string_view code) {
  return browser_request("/callback?state=" + std::string(kState) + "&code=" + std::string(code),
                         port);
}

TEST(LoopbackListenerTest, BindsTheLoopbackAddressOnASystemPort) {
  auto listener = LoopbackListener::bind_loopback();
  ASSERT_TRUE(listener) << listener.error().debug_string();
  EXPECT_NE(listener->port(), 0);
  EXPECT_EQ(listener->redirect_uri(),
            "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback");
  EXPECT_TRUE(testing::loopback_port_accepts(listener->port()));
}

TEST(LoopbackListenerTest, ServesTheIconThenAcceptsTheCodeAndRepliesLater) {
  auto w = start();
  EXPECT_EQ(loopback_exchange(w.port, browser_request("/favicon.ico", w.port)), favicon_reply());
  // A correct state without a code or an error: closed without a reply.
  EXPECT_EQ(
      loopback_exchange(w.port, browser_request("/callback?state=" + std::string(kState), w.port)),
      "");

  auto browser = std::async(std::launch::async,
                            [&] { return loopback_exchange(w.port, code_request(w.port, "C-1")); });
  auto accepted = w.result.get();
  ASSERT_TRUE(accepted) << accepted.error().debug_string();
  EXPECT_EQ(accepted->code, "C-1");
  // The listening socket is gone; the browser still waits for its page.
  EXPECT_FALSE(testing::loopback_port_accepts(w.port));
  EXPECT_EQ(browser.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  accepted->browser.reply_and_close(success_reply());
  EXPECT_EQ(browser.get(), success_reply());
}

TEST(LoopbackListenerTest, AConnectionThatSendsNothingIsClosedAfterItsFirstReadTime) {
  auto w = start();
  IdleConnection idle(w.port);
  // The whole-wait alarm and the idle connection's first-read alarm.
  ASSERT_TRUE(w.clock->wait_for_blocked(2));
  auto queued = std::async(std::launch::async,
                           [&] { return loopback_exchange(w.port, code_request(w.port, "C-2")); });
  w.clock->advance(std::chrono::seconds(4));
  EXPECT_EQ(w.result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  w.clock->advance(std::chrono::seconds(1));
  EXPECT_TRUE(idle.closed_by_peer());

  auto accepted = w.result.get();
  ASSERT_TRUE(accepted) << accepted.error().debug_string();
  EXPECT_EQ(accepted->code, "C-2");
  accepted->browser.reply_and_close(success_reply());
  EXPECT_EQ(queued.get(), success_reply());
}

TEST(LoopbackListenerTest, AConnectionClosedWithoutARequestIsIgnored) {
  auto w = start();
  { IdleConnection closed_at_once(w.port); }
  auto browser = std::async(std::launch::async,
                            [&] { return loopback_exchange(w.port, code_request(w.port, "C-3")); });
  auto accepted = w.result.get();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->code, "C-3");
  accepted->browser.reply_and_close(favicon_reply());
  browser.get();
}

TEST(LoopbackListenerTest, AnOversizedRequestIsJudgedOnItsFirstRead) {
  {
    auto w = start();
    std::string request = code_request(w.port, "C-4");
    request.insert(request.find(" HTTP/1.1"), "&pad=" + std::string(12000, 'p'));
    auto browser =
        std::async(std::launch::async, [&] { return loopback_exchange(w.port, request); });
    auto accepted = w.result.get();
    ASSERT_TRUE(accepted) << accepted.error().debug_string();
    EXPECT_EQ(accepted->code, "C-4");
    accepted->browser.reply_and_close(success_reply());
    EXPECT_EQ(browser.get(), success_reply());
  }
  {
    // The state lies beyond the 8192 bytes of the one read: it is not seen.
    auto w = start();
    std::string target =
        "/callback?pad=" + std::string(9000, 'p') + "&state=" + std::string(kState) + "&code=C-5";
    std::string reply = loopback_exchange(w.port, browser_request(target, w.port));
    EXPECT_EQ(reply, state_mismatch_reply());
    auto result = w.result.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kStateMismatchText);
  }
}

TEST(LoopbackListenerTest, TheTimeOutEndsTheWaitAndFreesThePort) {
  auto w = start();
  ASSERT_TRUE(w.clock->wait_for_blocked(1));
  w.clock->advance(std::chrono::seconds(299));
  EXPECT_EQ(w.result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  w.clock->advance(std::chrono::seconds(1));
  auto result = w.result.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Auth));
  EXPECT_EQ(result.error().text(), "Hết thời gian chờ đăng nhập Google (5 phút).");
  EXPECT_FALSE(testing::loopback_port_accepts(w.port));
  EXPECT_TRUE(testing::loopback_port_bindable(w.port));
}

TEST(LoopbackListenerTest, TheTimeOutAlsoEndsAWaitHeldByAnIdleConnection) {
  auto w = start();
  IdleConnection idle(w.port);
  ASSERT_TRUE(w.clock->wait_for_blocked(2));
  w.clock->advance(std::chrono::seconds(300));
  auto result = w.result.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), kLoginTimeoutText);
  EXPECT_TRUE(idle.closed_by_peer());
}

}  // namespace
}  // namespace tessavon
