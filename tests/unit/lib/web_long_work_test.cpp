// Long work over the HTTP listener: each caller (token) and each source
// (address) runs only so many long-lane calls at once, the owner's short
// commands are answered while they run, and a call whose client hangs up is
// told to stop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "commands/dispatcher.hpp"
#include "lib/socket/event_hub.hpp"
#include "lib/web/access_tokens.hpp"
#include "lib/web/web_listener.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace web_long_work_test {

using namespace std::chrono_literals;
using nlohmann::json;

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) return {};
  return fd;
}

// Everything the connection sends until it closes.
std::string read_all(int fd) {
  std::string raw;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) break;
    raw.append(chunk, static_cast<std::size_t>(n));
  }
  return raw;
}

class WebLongWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stands for a preview's hashing: held until the test lets it go or its
    // caller is gone.
    dispatcher_.add("hash_folder", Lane::Long, Scope::Read, with_args(args::caller_gone()),
                    [this](std::stop_token gone) {
                      std::unique_lock lock(mutex_);
                      ++started_;
                      changed_.notify_all();
                      changed_.wait(lock, gone, [&] { return released_; });
                      if (gone.stop_requested()) ++stopped_;
                      changed_.notify_all();
                      return std::string("hashed");
                    });
    dispatcher_.add("list_drive_files", Lane::Network, Scope::Read,
                    [] { return std::string("listed"); });
    auto tokens = std::make_shared<AccessTokenFile>(dir_.path());
    for (const auto& [name, scope] :
         {std::pair{"viewer-a", AccessScope::Read}, std::pair{"viewer-b", AccessScope::Read},
          std::pair{"viewer-c", AccessScope::Read}, std::pair{"owner", AccessScope::Control}}) {
      auto issued = tokens->create(name, scope, 1);
      ASSERT_TRUE(issued);
      secrets_[name] = issued->secret;
    }
    WebListenerOptions options;
    options.clock = clock_;
    options.machine_name = "server";
    auto started = WebListener::start(dispatcher_, hub_, tokens, options);
    ASSERT_TRUE(started) << started.error().message();
    listener_ = std::move(*started);
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    listener_.reset();
  }

  // Sends one call and leaves its answer to be read (or never read).
  UniqueFd send_call(const std::string& token, const std::string& method) {
    const std::string body =
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", json::object()}}.dump();
    const std::string host = "127.0.0.1:" + std::to_string(listener_->port());
    const std::string text =
        "POST /rpc HTTP/1.1\r\nHost: " + host +
        "\r\nX-Tessavon-Request: 1\r\nConnection: close\r\n"
        "Authorization: Bearer " +
        secrets_[token] +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    UniqueFd fd = connect_to(listener_->port());
    EXPECT_EQ(::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
    return fd;
  }
  std::string call(const std::string& token, const std::string& method) {
    UniqueFd fd = send_call(token, method);
    return read_all(fd.get());
  }
  // Until `count` calls of hash_folder have started.
  bool wait_started(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return started_ >= count; });
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::FakeClock> clock_ = std::make_shared<testing::FakeClock>();
  Dispatcher dispatcher_;
  std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>(nullptr, 1);
  std::map<std::string, std::string> secrets_;
  std::unique_ptr<WebListener> listener_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int started_ = 0;
  int stopped_ = 0;
  bool released_ = false;
};

TEST_F(WebLongWorkTest, EachTokenAndEachSourceRunOnlySoManyAndTheOwnerIsAnsweredMeanwhile) {
  std::vector<UniqueFd> held;
  held.push_back(send_call("viewer-a", "hash_folder"));
  held.push_back(send_call("viewer-a", "hash_folder"));
  ASSERT_TRUE(wait_started(2));

  // The token's third is refused at once, as "later", not "never".
  const std::string third = call("viewer-a", "hash_folder");
  EXPECT_TRUE(third.starts_with("HTTP/1.1 429")) << third;
  EXPECT_NE(third.find("viewer-a"), std::string::npos) << third;

  // Another token from the same address fills the address's share.
  held.push_back(send_call("viewer-b", "hash_folder"));
  held.push_back(send_call("viewer-b", "hash_folder"));
  ASSERT_TRUE(wait_started(4));
  const std::string other = call("viewer-c", "hash_folder");
  EXPECT_TRUE(other.starts_with("HTTP/1.1 429")) << other;
  EXPECT_NE(other.find("Địa chỉ này"), std::string::npos) << other;

  // The owner's short command is answered while all four are held.
  const std::string listed = call("owner", "list_drive_files");
  EXPECT_TRUE(listed.starts_with("HTTP/1.1 200")) << listed;
  EXPECT_NE(listed.find("listed"), std::string::npos) << listed;
  EXPECT_EQ(started(), 4);

  // Let them finish: each is answered, and the places come back.
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
  for (auto& fd : held) {
    const std::string answer = read_all(fd.get());
    EXPECT_NE(answer.find("hashed"), std::string::npos) << answer;
  }
  {
    std::lock_guard lock(mutex_);
    released_ = false;
  }
  held.clear();
  held.push_back(send_call("viewer-a", "hash_folder"));
  held.push_back(send_call("viewer-a", "hash_folder"));
  EXPECT_TRUE(wait_started(6));
}

TEST_F(WebLongWorkTest, AClientThatHangsUpStopsItsWorkAndGivesItsPlaceBack) {
  UniqueFd first = send_call("viewer-a", "hash_folder");
  UniqueFd second = send_call("viewer-a", "hash_folder");
  ASSERT_TRUE(wait_started(2));
  first = UniqueFd();
  {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 30s, [&] { return stopped_ == 1; }));
  }
  // Its place is free again once the stopped call has ended: a new call of
  // the token is taken (a refusal answers at once, a taken call is held).
  UniqueFd taken;
  ASSERT_TRUE(testing::eventually([&] {
    UniqueFd fd = send_call("viewer-a", "hash_folder");
    for (;;) {
      if (started() == 3) {
        taken = std::move(fd);
        return true;
      }
      pollfd p{fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return false;  // answered: refused
    }
  }));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(stopped_, 1) << "the call whose client stayed is still running";
}

}  // namespace web_long_work_test
}  // namespace tessavon
