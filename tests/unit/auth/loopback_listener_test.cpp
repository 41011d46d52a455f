#include "auth/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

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

// Passed to every wait as the expected state; requests carry it to be accepted and alter it to
// become strays.
constexpr std::string_view kState = "the-state-of-this-run-0123456789";

// Owns one running wait: the listener, the clock it times against, and the future of
// wait_for_callback started on its own thread.
struct Waiting {
  LoopbackListener listener;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::future<Result<AcceptedCallback>> result;
  // Filled from listener.port() in the constructor, which works because listener is declared first
  // and so is initialised first.
  std::uint16_t port = 0;

  explicit Waiting(LoopbackListener l) : listener(std::move(l)), port(listener.port()) {
    // The lambda captures this, so a Waiting must stay where it was built. It is neither copyable
    // nor movable, and start() relies on guaranteed copy elision to return it.
    result = std::async(std::launch::async,
                        [this] { return listener.wait_for_callback(kState, *clock); });
  }
  // A test that stops early must not leave the wait running for ever.
  ~Waiting() { clock->advance(std::chrono::hours(1)); }
};

// Throws rather than asserting, because ASSERT macros only work in functions returning void; the
// exception still fails the calling test with the error text.
Waiting start() {
  auto listener = LoopbackListener::bind_loopback();
  if (!listener) throw std::runtime_error(listener.error().debug_string());
  return Waiting(std::move(*listener));
}

// A request to /callback with this run's state and the given code, which the listener accepts.
std::string code_request(std::uint16_t port, std::string_view code) {
  return browser_request("/callback?state=" + std::string(kState) + "&code=" + std::string(code),
                         port);
}

// Port 0 would mean no port was taken. The redirect URI must carry the same port, and a connect to
// it must succeed while the listener lives.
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
  // The icon request gets an immediate 404 and the wait goes on.
  EXPECT_EQ(loopback_exchange(w.port, browser_request("/favicon.ico", w.port)), not_found_reply());
  // A correct state without a code or an error: closed without a reply.
  EXPECT_EQ(
      loopback_exchange(w.port, browser_request("/callback?state=" + std::string(kState), w.port)),
      "");

  // Runs on its own thread because loopback_exchange blocks until the listener's side closes,
  // which happens only after reply_and_close.
  auto browser = std::async(std::launch::async,
                            [&] { return loopback_exchange(w.port, code_request(w.port, "C-1")); });
  auto accepted = w.result.get();
  ASSERT_TRUE(accepted) << accepted.error().debug_string();
  EXPECT_EQ(accepted->code, "C-1");
  // The listening socket is gone; the browser still waits for its page.
  EXPECT_FALSE(testing::loopback_port_accepts(w.port));
  // 50 ms without a reply shows the page is held back until the test sends it.
  EXPECT_EQ(browser.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  accepted->browser.reply_and_close(success_reply());
  EXPECT_EQ(browser.get(), success_reply());
}

TEST(LoopbackListenerTest, AConnectionThatSendsNothingIsClosedAfterItsReadTime) {
  auto w = start();
  // Connects and sends nothing, so it occupies the listener.
  IdleConnection idle(w.port);
  // The whole-wait alarm and the idle connection's read alarm.
  ASSERT_TRUE(w.clock->wait_for_blocked(2));
  // This second connection waits behind the idle one and is read only after the idle one is
  // closed.
  auto queued = std::async(std::launch::async,
                           [&] { return loopback_exchange(w.port, code_request(w.port, "C-2")); });
  // Four seconds of the five-second read time pass; the idle connection still holds the listener,
  // so there is no result yet.
  w.clock->advance(std::chrono::seconds(4));
  EXPECT_EQ(w.result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The fifth second ends the idle connection's read time, so the listener closes it and turns to
  // the queued request.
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
  // A connection closed before sending anything neither ends the wait nor stops the next request
  // from being accepted.
  auto browser = std::async(std::launch::async,
                            [&] { return loopback_exchange(w.port, code_request(w.port, "C-3")); });
  auto accepted = w.result.get();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->code, "C-3");
  // Any reply closes the held connection; the 404 page is enough here because only the code is
  // checked.
  accepted->browser.reply_and_close(not_found_reply());
  browser.get();
}

TEST(LoopbackListenerTest, AnOversizedRequestIsJudgedOnItsFirst8192Bytes) {
  {
    auto w = start();
    // The padding goes after the code, so state and code lie inside the first 8192 bytes and the
    // request is still accepted, though its head is over 12000 bytes.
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
    // The state lies beyond the 8192 bytes that are read: it is not seen, so
    // the request is a stray and the wait goes on.
    auto w = start();
    std::string target =
        "/callback?pad=" + std::string(9000, 'p') + "&state=" + std::string(kState) + "&code=C-5";
    std::string reply = loopback_exchange(w.port, browser_request(target, w.port));
    // A request judged without its state gets the stray 404 rather than being left unanswered.
    EXPECT_EQ(reply, not_found_reply());
    EXPECT_EQ(w.result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  }
}

TEST(LoopbackListenerTest, TheTimeOutEndsTheWaitAndFreesThePort) {
  auto w = start();
  // wait_for_blocked(1) makes sure the whole-wait alarm is set before the clock moves.
  ASSERT_TRUE(w.clock->wait_for_blocked(1));
  // 299 seconds is one short of the five-minute limit.
  w.clock->advance(std::chrono::seconds(299));
  EXPECT_EQ(w.result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  w.clock->advance(std::chrono::seconds(1));
  auto result = w.result.get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(AppError::Kind::Auth));
  EXPECT_EQ(result.error().text(), "Hết thời gian chờ đăng nhập Google (5 phút).");
  // After the time-out the listening socket is closed and the port can be bound again.
  EXPECT_FALSE(testing::loopback_port_accepts(w.port));
  EXPECT_TRUE(testing::loopback_port_bindable(w.port));
}

// The time-out fires even while the listener is reading an idle connection, and that connection is
// closed too.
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

// Sends `bytes` in pieces with a pause between them, then reads until the
// listener closes.
std::string exchange_in_pieces(std::uint16_t port, const std::vector<std::string>& pieces) {
  // A plain loopback client, so that each piece reaches the listener as a separate send rather
  // than as one write.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "connect failed";
  }
  for (const auto& piece : pieces) {
    ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
    // The pause lets each piece arrive on its own, so the listener sees a partial head.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string reply;
  char buffer[4096];
  // Reads until recv returns 0 when the listener closes, or until it fails.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

// A local client that sends a stray request and then keeps sending a byte
// every 100 ms until it is stopped or the listener closes its end.
class Trickler {
 public:
  // By default it sends a stray GET /robots.txt, which the listener answers with a 404 before the
  // trickle starts.
  explicit Trickler(std::uint16_t port) : Trickler(port, browser_request("/robots.txt", port)) {}
  Trickler(std::uint16_t port, const std::string& head) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When the connect fails, no thread is started.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    ::send(fd_, head.data(), head.size(), MSG_NOSIGNAL);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        // The loop ends once a send fails, as it does after the listener closes its end;
        // MSG_NOSIGNAL keeps that failure from raising SIGPIPE.
        if (::send(fd_, "x", 1, MSG_NOSIGNAL) != 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // The thread is stopped and joined before the descriptor is closed, so it never sends on a
  // closed descriptor.
  ~Trickler() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }

 private:
  int fd_ = -1;
  std::jthread thread_;
};

// The listener must keep reading until the head ends, so a callback split across three sends 100
// ms apart is judged as one request.
TEST(LoopbackListenerTest, ACallbackThatArrivesInPiecesIsReadWhole) {
  auto w = start();
  const std::string request = code_request(w.port, "C-6");
  // Split inside the state, then inside the head.
  const std::size_t in_state = request.find("state=") + 10;
  // Four bytes past the first CRLF ends the request line and cuts two bytes into the Host header.
  const std::size_t in_head = request.find("\r\n") + 4;
  auto browser = std::async(std::launch::async, [&] {
    return exchange_in_pieces(
        w.port, {request.substr(0, in_state), request.substr(in_state, in_head - in_state),
                 request.substr(in_head)});
  });
  auto accepted = w.result.get();
  ASSERT_TRUE(accepted) << accepted.error().debug_string();
  EXPECT_EQ(accepted->code, "C-6");
  accepted->browser.reply_and_close(success_reply());
  EXPECT_EQ(browser.get(), success_reply());
}

// Each of these gets a 404 and leaves the wait running: other paths, an error with no state or a
// wrong one, a code without a state, an undecodable path, and the state with one character added.
TEST(LoopbackListenerTest, StrayRequestsGetA404AndTheSignInKeepsWaiting) {
  auto w = start();
  for (const std::string& target :
       std::vector<std::string>{"/", "/robots.txt", "/favicon.ico", "/callback?error=access_denied",
                                "/callback?error=access_denied&state=wrong",
                                "/callback?state=wrong&code=c", "/callback?code=c", "/%zz?state=x",
                                "/callback?state=" + std::string(kState) + "x&code=c"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(loopback_exchange(w.port, browser_request(target, w.port)), not_found_reply());
    // A zero wait checks that the result is still pending right after each reply.
    EXPECT_EQ(w.result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }
  auto browser = std::async(std::launch::async,
                            [&] { return loopback_exchange(w.port, code_request(w.port, "C-7")); });
  auto accepted = w.result.get();
  ASSERT_TRUE(accepted) << accepted.error().debug_string();
  EXPECT_EQ(accepted->code, "C-7");
  accepted->browser.reply_and_close(success_reply());
  EXPECT_EQ(browser.get(), success_reply());
}

// After its 404 the trickler keeps sending a byte every 100 ms, yet the callback queued behind it
// must still be accepted within five real seconds.
TEST(LoopbackListenerTest, AClientTricklingAfterItsAnswerDoesNotHoldTheCallback) {
  auto w = start();
  Trickler trickler(w.port);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // answered, now trickling
  auto browser = std::async(std::launch::async,
                            [&] { return loopback_exchange(w.port, code_request(w.port, "C-8")); });
  // Read away for half a second at most, not for as long as bytes come.
  ASSERT_EQ(w.result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto accepted = w.result.get();
  ASSERT_TRUE(accepted) << accepted.error().debug_string();
  EXPECT_EQ(accepted->code, "C-8");
  accepted->browser.reply_and_close(success_reply());
  EXPECT_EQ(browser.get(), success_reply());
}

// The trickler's bytes must not put off the whole-wait limit: after 300 fake seconds the wait ends
// with the time-out error.
TEST(LoopbackListenerTest, TheDeadlineHoldsWhileAClientTrickles) {
  auto w = start();
  // The alarm is armed before the trickler connects, so the one blocked waiter counted is the
  // whole-wait alarm.
  ASSERT_TRUE(w.clock->wait_for_blocked(1));
  Trickler trickler(w.port);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  w.clock->advance(std::chrono::seconds(300));
  ASSERT_EQ(w.result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto result = w.result.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), kLoginTimeoutText);
}

// The trickled head carries the right state and code=T but never ends, so it is cut off at five
// seconds and never judged; the accepted code is C-9, from the request queued behind it.
TEST(LoopbackListenerTest, AHeadTrickledWithoutEndIsCutOffAtItsReadTime) {
  auto w = start();
  // Never sends the empty line that ends a head, but always has a byte.
  Trickler trickler(w.port, "GET /callback?state=" + std::string(kState) + "&code=T");
  // The whole-wait alarm and the trickler's read alarm.
  ASSERT_TRUE(w.clock->wait_for_blocked(2));
  auto browser = std::async(std::launch::async,
                            [&] { return loopback_exchange(w.port, code_request(w.port, "C-9")); });
  // Five fake seconds is the read time of one connection.
  w.clock->advance(std::chrono::seconds(5));
  ASSERT_EQ(w.result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto accepted = w.result.get();
  ASSERT_TRUE(accepted) << accepted.error().debug_string();
  EXPECT_EQ(accepted->code, "C-9");
  accepted->browser.reply_and_close(success_reply());
  EXPECT_EQ(browser.get(), success_reply());
}

}  // namespace
}  // namespace tessavon
