// The engine's socket as its clients meet it: calls and errors, events with
// their numbers, and the clients that would cost the engine too much.
#include "lib/socket/rpc_server.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/unix_socket.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TempDir;

// One client of the socket, reading with a deadline.
class WireClient {
 public:
  explicit WireClient(const std::filesystem::path& path) {
    auto fd = connect_unix_socket(path);
    if (fd) fd_ = std::move(*fd);
  }
  bool connected() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  bool send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool call(int id, std::string_view method, const json& params = json::object()) {
    return send(
        json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n");
  }

  // The next line, nullopt at the end of the stream or after `timeout`.
  std::optional<std::string> line(std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string out = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return out;
      }
      if (ended_) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
        if (left.count() <= 0) return std::nullopt;
        continue;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof(chunk), 0);
      if (n <= 0) {
        ended_ = true;
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  json message(std::chrono::milliseconds timeout = 30s) {
    auto text = line(timeout);
    if (!text) return json();
    return json::parse(*text, nullptr, false);
  }
  // True once the engine has closed the connection (what was sent before
  // is read away).
  bool closed_by_engine() {
    while (line(30s)) {
    }
    return ended_;
  }

 private:
  UniqueFd fd_;
  std::string buffer_;
  bool ended_ = false;
};

class RpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher_.add("echo", Lane::Local, with_args(args::text("text")),
                    [](std::string text) { return CommandReply::success_json(json(text).dump()); });
    dispatcher_.add("record", Lane::Local,
                    [](void) { return CommandReply::success_json(R"({"z":1,"a":[true,null]})"); });
    dispatcher_.add("refuse", Lane::Local,
                    [](void) -> Status { return fail(AppError::invalid_input("không được")); });
    // Answers once the test lets it go.
    dispatcher_.add("held", Lane::Local, [this](void) -> Status {
      release_.wait(false);
      return {};
    });
    // Long work held until its caller is gone; says when it started and
    // whether it was stopped.
    dispatcher_.add("long_held", Lane::Long, Scope::Read, with_args(args::caller_gone()),
                    [this](std::stop_token gone) -> Status {
                      std::unique_lock lock(long_mutex_);
                      ++long_started_;
                      long_changed_.notify_all();
                      long_changed_.wait(lock, gone, [] { return false; });
                      ++long_stopped_;
                      long_changed_.notify_all();
                      return {};
                    });
  }
  bool wait_long(const int& count, int value) {
    std::unique_lock lock(long_mutex_);
    return long_changed_.wait_for(lock, 30s, [&] { return count == value; });
  }
  std::mutex long_mutex_;
  std::condition_variable_any long_changed_;
  int long_started_ = 0;
  int long_stopped_ = 0;
  void TearDown() override {
    release_ = true;
    release_.notify_all();
    server_.reset();
  }

  void start(RpcServerOptions options = {}) {
    auto listener = listen_unix_socket(path());
    ASSERT_TRUE(listener) << listener.error();
    server_ =
        std::make_unique<RpcServer>(std::move(*listener), dispatcher_, hub_, std::move(options));
  }
  std::filesystem::path path() const { return dir_ / "engine.sock"; }

  TempDir dir_;
  Dispatcher dispatcher_{4, 4};
  std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>(nullptr, 500);
  std::unique_ptr<RpcServer> server_;
  std::atomic<bool> release_{false};
};

TEST_F(RpcServerTest, CommandsAnswerTheirTextAndErrorsTheirMessage) {
  start();
  WireClient c(path());
  ASSERT_TRUE(c.connected());
  struct Case {
    std::string request;
    std::string answer;
  } const cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"record"})",
       R"({"jsonrpc":"2.0","id":1,"result":{"z":1,"a":[true,null]}})"},
      {R"({"jsonrpc":"2.0","id":"e","method":"echo","params":{"text":"xin chào"}})",
       R"({"jsonrpc":"2.0","id":"e","result":"xin chào"})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"refuse"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"Dữ liệu đầu vào không hợp lệ: không được"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"echo","params":{}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"invalid args `text` for command `echo`: command echo missing required key text"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"Echo"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Command Echo not found"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"echo","params":[]})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params: `params` must be an object"}})"},
      {R"([{"jsonrpc":"2.0","id":6,"method":"record"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: one request object per line"}})"},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(c.send(k.request + "\n"));
    EXPECT_EQ(c.line().value_or("(none)"), k.answer) << k.request;
  }
  // A notification runs and is not answered: the next answer is the call's.
  ASSERT_TRUE(c.send(R"({"jsonrpc":"2.0","method":"unknown_thing"})"
                     "\n"
                     R"({"jsonrpc":"2.0","method":"record"})"
                     "\n"));
  ASSERT_TRUE(c.call(9, "engine_info"));
  auto info = c.message();
  EXPECT_EQ(info["id"], 9);
  EXPECT_EQ(info["result"]["pid"], ::getpid());
  EXPECT_EQ(info["result"]["host"], "bridge");
  ASSERT_TRUE(c.call(10, "stop_engine"));
  EXPECT_EQ(c.message()["error"]["code"], kRpcCommandFailed) << "a host without a stop";
}

TEST_F(RpcServerTest, SubscribersGetNumberedEventsAndWhatTheyMissedOrOneResyncNotice) {
  start();
  hub_->emit("transfer:update", R"({"n":0})");  // 500
  WireClient live(path());
  ASSERT_TRUE(live.call(1, "subscribe"));
  EXPECT_EQ(live.line().value_or(""), R"({"jsonrpc":"2.0","id":1,"result":{"seq":500}})");
  hub_->emit("transfer:update", R"({"n":1})");  // 501
  hub_->emit("transfer:stats", R"({"n":2})");   // 502
  EXPECT_EQ(
      live.line().value_or(""),
      R"({"jsonrpc":"2.0","method":"event","params":{"seq":501,"event":"transfer:update","payload":{"n":1}}})");
  auto second = live.message();
  EXPECT_EQ(second["params"]["seq"], 502);
  EXPECT_EQ(second["params"]["event"], "transfer:stats");

  // Back after 500: 501 and 502 come first, then the live ones.
  WireClient back(path());
  ASSERT_TRUE(back.call(2, "subscribe", {{"since", 500}}));
  EXPECT_EQ(back.message()["result"]["seq"], 502);
  EXPECT_EQ(back.message()["params"]["seq"], 501);
  EXPECT_EQ(back.message()["params"]["seq"], 502);
  hub_->emit("zip:progress", "{}");
  EXPECT_EQ(back.message()["params"]["seq"], 503);
  EXPECT_EQ(live.message()["params"]["seq"], 503);

  // A number from an earlier run, or one never given: one notice, then live.
  std::uint64_t last = 503;
  for (const std::uint64_t since : {std::uint64_t{7}, std::uint64_t{9999}}) {
    WireClient stale(path());
    ASSERT_TRUE(stale.call(3, "subscribe", {{"since", since}}));
    EXPECT_EQ(stale.message()["result"]["seq"], last);
    auto notice = stale.message();
    EXPECT_EQ(notice["method"], "event");
    EXPECT_EQ(notice["params"]["event"], "engine:resync");
    EXPECT_EQ(notice["params"]["seq"], last);
    EXPECT_EQ(notice["params"]["payload"]["since"], since);
    EXPECT_EQ(notice["params"]["payload"]["oldestSeq"], 500);
    hub_->emit("transfer:update", "{}");
    const auto next = stale.message();
    EXPECT_EQ(next["params"]["event"], "transfer:update");
    EXPECT_EQ(next["params"]["seq"], ++last);
    live.message();
    back.message();
  }

  ASSERT_TRUE(live.call(4, "subscribe", {{"since", "yesterday"}}));
  EXPECT_EQ(live.message()["error"]["code"], kRpcInvalidParams);
  ASSERT_TRUE(live.call(5, "unsubscribe"));
  EXPECT_EQ(live.line().value_or(""), R"({"jsonrpc":"2.0","id":5,"result":null})");
  hub_->emit("transfer:update", "{}");
  ASSERT_TRUE(live.call(6, "record"));
  EXPECT_EQ(live.message()["id"], 6) << "no event after unsubscribe";
}

TEST_F(RpcServerTest, GarbageAndOversizedLinesEndTheirConnectionAndTheEngineGoesOn) {
  start(RpcServerOptions{.max_line = 1024 * 1024});
  WireClient garbage(path());
  ASSERT_TRUE(garbage.send("\x01\x02 hello\n"));
  auto answer = garbage.message();
  EXPECT_EQ(answer["error"]["code"], kRpcParseError);
  EXPECT_TRUE(garbage.closed_by_engine());

  // 100 MB on one line: the engine stops reading at its bound.
  WireClient flood(path());
  std::atomic<std::size_t> sent{0};
  std::jthread writer([&] {
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) {
      if (!flood.send(chunk)) return;
      sent += chunk.size();
    }
  });
  auto refusal = flood.message();
  EXPECT_EQ(refusal["error"]["code"], kRpcRefused);
  EXPECT_EQ(refusal["error"]["message"], "a line may hold at most 1048576 bytes");
  EXPECT_TRUE(flood.closed_by_engine());
  writer.join();
  EXPECT_LT(sent.load(), 100u << 20) << "the writer was cut off";

  WireClient after(path());
  ASSERT_TRUE(after.call(1, "record"));
  EXPECT_EQ(after.message()["id"], 1);
  EXPECT_EQ(server_->dropped_count(), 2u);
}

TEST_F(RpcServerTest, AHundredClientsAreServedAtOnceAndOneMoreThanTheBoundIsRefused) {
  start(RpcServerOptions{.max_clients = 100});
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 100; ++i) {
    clients.push_back(std::make_unique<WireClient>(path()));
    ASSERT_TRUE(clients.back()->connected());
    ASSERT_TRUE(clients.back()->call(i, "echo", {{"text", std::to_string(i)}}));
  }
  for (int i = 0; i < 100; ++i) {
    auto answer = clients[i]->message();
    EXPECT_EQ(answer["id"], i);
    EXPECT_EQ(answer["result"], std::to_string(i));
  }
  EXPECT_TRUE(testing::eventually([&] { return server_->client_count() == 100; }));
  WireClient extra(path());
  auto refused = extra.message();
  EXPECT_EQ(refused["error"]["code"], kRpcRefused);
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("100"), std::string::npos);
  EXPECT_TRUE(extra.closed_by_engine());

  // A place that frees is taken again.
  clients.pop_back();
  ASSERT_TRUE(testing::eventually([&] { return server_->client_count() == 99; }));
  WireClient next(path());
  ASSERT_TRUE(next.call(1, "record"));
  EXPECT_EQ(next.message()["id"], 1);
}

// Answers come back from the workers while the loop is busy with others;
// none may be left in the loop's mailbox without waking it. A lost wake-up
// once left a client's call unanswered for good while nothing else moved.
TEST_F(RpcServerTest, EveryAnswerOfManyClientsCallingAtOnceArrives) {
  start();
  constexpr int kClients = 8;
  constexpr int kCalls = 400;
  std::vector<std::jthread> callers;
  std::vector<int> answered(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    callers.emplace_back([&, c] {
      WireClient client(path());
      if (!client.connected()) return;
      for (int i = 0; i < kCalls; ++i) {
        // One call at a time: a lost answer is never followed by another
        // line that would wake the loop and hide it.
        if (!client.call(i, "echo", {{"text", std::to_string(i)}})) return;
        auto answer = client.message(10s);
        if (answer["id"] != i) return;
        ++answered[c];
      }
    });
  }
  callers.clear();
  EXPECT_EQ(answered, std::vector<int>(kClients, kCalls));
}

TEST_F(RpcServerTest, ASubscriberThatNeverReadsIsDroppedWhileTheEngineGoesOn) {
  hub_ = std::make_shared<EventHub>(nullptr, 500, EventRingLimits{.max_events = 64});
  start(RpcServerOptions{.max_backlog = 64 * 1024});
  WireClient sleeper(path());
  ASSERT_TRUE(sleeper.call(1, "subscribe"));
  WireClient reader(path());
  ASSERT_TRUE(reader.call(1, "subscribe"));
  ASSERT_EQ(reader.message()["result"]["seq"], 499);
  // The sleeper's socket buffers, its backlog and the ring fill in turn; the
  // reader takes each event before the next is emitted, and emitting never
  // waits for anyone.
  const std::string payload = "\"" + std::string(8 * 1024, 'p') + "\"";
  int emitted = 0;
  for (; emitted < 2000 && server_->dropped_count() == 0; ++emitted) {
    hub_->emit("transfer:update", payload);
    auto event = reader.message();
    ASSERT_EQ(event["params"]["seq"], 500 + emitted) << event.dump().substr(0, 200);
  }
  EXPECT_LT(emitted, 2000);
  EXPECT_EQ(server_->dropped_count(), 1u);
  EXPECT_TRUE(testing::eventually([&] { return server_->client_count() == 1; }));
  EXPECT_TRUE(sleeper.closed_by_engine());
  ASSERT_TRUE(reader.call(2, "record"));
  EXPECT_EQ(reader.message()["id"], 2);
}

TEST_F(RpcServerTest, AClientWithTooManyRequestsRunningIsReadNoFurtherUntilOneEnds) {
  start(RpcServerOptions{.max_running = 2});
  WireClient c(path());
  ASSERT_TRUE(c.call(1, "held"));
  ASSERT_TRUE(c.call(2, "held"));
  ASSERT_TRUE(c.call(3, "record"));
  // Another client's round trip: the engine has read what c sent by now.
  WireClient other(path());
  ASSERT_TRUE(other.call(1, "record"));
  EXPECT_EQ(other.message()["id"], 1);
  release_ = true;
  release_.notify_all();
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(c.message()["id"].get<int>());
  EXPECT_NE(ids.front(), 3) << "the third waited behind the two running";
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

// Each client may hold a line up to the per-line bound; together they
// would hold that times the table. Past the shared bound, the client whose
// unfinished bytes would pass it is refused, while ended lines still run.
TEST_F(RpcServerTest, UnfinishedLinesOfAllClientsTogetherStayUnderTheSharedBound) {
  constexpr std::size_t kBound = 1024 * 1024;
  constexpr std::size_t kPart = kBound / 8;
  start(RpcServerOptions{.max_held = kBound});
  const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{"text":")";
  const std::string part = head + std::string(kPart - head.size(), 'x');
  std::vector<std::unique_ptr<WireClient>> holders;
  for (std::size_t i = 1; i <= 8; ++i) {
    holders.push_back(std::make_unique<WireClient>(path()));
    ASSERT_TRUE(holders.back()->send(part));
    ASSERT_TRUE(testing::eventually([&] { return server_->held_bytes() == i * kPart; }))
        << "held " << server_->held_bytes() << " after client " << i;
  }

  // Full: one more unfinished byte is refused as a line past its bound is.
  for (const std::size_t size : {std::size_t{1}, kPart}) {
    WireClient late(path());
    (void)late.send(std::string(size, 'y'));  // may be cut off once refused
    auto refusal = late.message();
    EXPECT_EQ(refusal["error"]["code"], kRpcRefused) << size;
    EXPECT_NE(refusal["error"]["message"].get<std::string>().find(std::to_string(kBound)),
              std::string::npos);
    EXPECT_TRUE(late.closed_by_engine());
    EXPECT_EQ(server_->held_bytes(), kBound);
  }
  EXPECT_EQ(server_->dropped_count(), 2u);

  // Ended lines are not held: a whole request is answered meanwhile, also
  // when it comes in one piece with the start of the next.
  WireClient asker(path());
  ASSERT_TRUE(asker.send(R"({"jsonrpc":"2.0","id":5,"method":"engine_info"})"
                         "\n{\"jsonrpc\""));
  auto info = asker.message();
  EXPECT_EQ(info["id"], 5);
  EXPECT_EQ(info["result"]["host"], "bridge");
  EXPECT_TRUE(testing::eventually([&] { return server_->dropped_count() == 3u; }))
      << "the start of the next line is unfinished bytes past the bound";
  EXPECT_TRUE(asker.closed_by_engine());

  // A holder that ends its line is answered, and its bytes make room.
  ASSERT_TRUE(holders[0]->send("\"}}\n"));
  auto echoed = holders[0]->message();
  EXPECT_EQ(echoed["id"], 1);
  EXPECT_EQ(echoed["result"].get<std::string>().size(), kPart - head.size());
  ASSERT_TRUE(testing::eventually([&] { return server_->held_bytes() == kBound - kPart; }));
  WireClient next(path());
  ASSERT_TRUE(next.send(part));
  EXPECT_TRUE(testing::eventually([&] { return server_->held_bytes() == kBound; }));
  // A holder that goes away takes its bytes with it.
  holders.pop_back();
  EXPECT_TRUE(testing::eventually([&] { return server_->held_bytes() == kBound - kPart; }));
  EXPECT_EQ(server_->dropped_count(), 3u);
}

TEST_F(RpcServerTest, AFullTableOfIdleClientsMakesRoomForANewOneByClosingTheQuietestLongest) {
  auto clock = std::make_shared<testing::FakeClock>();
  start(RpcServerOptions{.max_clients = 3, .idle_after = 30s, .clock = clock});
  std::vector<std::unique_ptr<WireClient>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<WireClient>(path()));
    std::string sent = json{{"jsonrpc", "2.0"}, {"id", i}, {"method", "engine_info"}}.dump() + "\n";
    // The first also leaves half a line: quiet is quiet, whatever it holds.
    if (i == 0) sent += R"({"jsonrpc":"2.0","id":)";
    ASSERT_TRUE(idle.back()->send(sent));
    ASSERT_EQ(idle.back()->message()["id"], i);
    clock->advance(1s);
  }
  EXPECT_GT(server_->held_bytes(), 0u);

  // Quiet for less than the idle age: the new client is refused as before.
  WireClient early(path());
  EXPECT_EQ(early.message()["error"]["code"], kRpcRefused);
  EXPECT_TRUE(early.closed_by_engine());
  EXPECT_EQ(server_->idle_closed_count(), 0u);

  clock->advance(30s);
  WireClient fresh(path());
  ASSERT_TRUE(fresh.call(7, "engine_info"));
  auto info = fresh.message();
  EXPECT_EQ(info["id"], 7);
  EXPECT_EQ(info["result"]["host"], "bridge");
  auto notice = idle[0]->message();
  EXPECT_EQ(notice["error"]["code"], kRpcRefused);
  EXPECT_TRUE(idle[0]->closed_by_engine());
  EXPECT_EQ(server_->idle_closed_count(), 1u);
  EXPECT_TRUE(testing::eventually([&] { return server_->held_bytes() == 0; }));
  for (int i = 1; i < 3; ++i) {
    ASSERT_TRUE(idle[i]->call(10 + i, "record"));
    EXPECT_EQ(idle[i]->message()["id"], 10 + i) << "only the quietest longest was closed";
  }
}

TEST_F(RpcServerTest, AClientWaitingForAnAnswerIsNeverClosedAsIdleASilentSubscriberIs) {
  auto clock = std::make_shared<testing::FakeClock>();
  start(RpcServerOptions{.max_clients = 3, .idle_after = 30s, .clock = clock});
  WireClient busy(path());
  ASSERT_TRUE(busy.call(1, "held"));
  WireClient listener(path());
  ASSERT_TRUE(listener.call(1, "subscribe"));
  ASSERT_EQ(listener.message()["id"], 1);
  hub_->emit("transfer:update", "{}");
  EXPECT_EQ(listener.message()["params"]["event"], "transfer:update");
  clock->advance(1s);
  WireClient quiet(path());
  ASSERT_TRUE(quiet.call(1, "engine_info"));
  ASSERT_EQ(quiet.message()["id"], 1);

  clock->advance(1h);
  // The subscriber has said nothing for longest: it goes first, then the
  // quiet one; the one waiting for its answer stays.
  WireClient first(path());
  ASSERT_TRUE(first.call(2, "engine_info"));
  EXPECT_EQ(first.message()["id"], 2);
  EXPECT_EQ(listener.message()["error"]["code"], kRpcRefused);
  EXPECT_TRUE(listener.closed_by_engine());
  WireClient second(path());
  ASSERT_TRUE(second.call(3, "engine_info"));
  EXPECT_EQ(second.message()["id"], 3);
  EXPECT_TRUE(quiet.closed_by_engine());
  // Now every other client is waiting or was just heard from.
  WireClient third(path());
  auto refused = third.message();
  EXPECT_EQ(refused["error"]["code"], kRpcRefused);
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("3"), std::string::npos);
  EXPECT_TRUE(third.closed_by_engine());
  EXPECT_EQ(server_->idle_closed_count(), 2u);

  release_ = true;
  release_.notify_all();
  EXPECT_EQ(busy.message()["id"], 1);
}

TEST_F(RpcServerTest, AFullTableOfSilentSubscribersStillLetsTheCommandLineIn) {
  auto clock = std::make_shared<testing::FakeClock>();
  start(RpcServerOptions{.idle_after = 30s, .clock = clock});  // the real bound of 128
  std::vector<std::unique_ptr<WireClient>> silent;
  for (int i = 0; i < 128; ++i) {
    silent.push_back(std::make_unique<WireClient>(path()));
    ASSERT_TRUE(silent.back()->call(i, "subscribe"));
    ASSERT_EQ(silent.back()->message()["id"], i);
  }
  clock->advance(30s);
  // The command line twice, both kept open: each new one closes a subscriber.
  WireClient cli(path());
  ASSERT_TRUE(cli.call(1, "engine_info"));
  EXPECT_EQ(cli.message()["id"], 1);
  WireClient window(path());
  ASSERT_TRUE(window.call(2, "engine_info"));
  EXPECT_EQ(window.message()["id"], 2);
  EXPECT_EQ(server_->idle_closed_count(), 2u);
  EXPECT_TRUE(silent[0]->closed_by_engine());
  EXPECT_TRUE(silent[1]->closed_by_engine());
  // The others still get the events.
  hub_->emit("transfer:update", "{}");
  EXPECT_EQ(silent[2]->message()["params"]["event"], "transfer:update");
}

TEST_F(RpcServerTest, LongWorkIsBoundedPerClientAndStopsWhenItsClientGoes) {
  start(RpcServerOptions{});
  auto first = std::make_unique<WireClient>(path());
  ASSERT_TRUE(first->call(1, "long_held"));
  ASSERT_TRUE(first->call(2, "long_held"));
  ASSERT_TRUE(wait_long(long_started_, 2));
  // A third of the same client waits for nothing: it is refused at once.
  ASSERT_TRUE(first->call(3, "long_held"));
  auto refused = first->message();
  EXPECT_EQ(refused["id"], 3);
  EXPECT_EQ(refused["error"]["code"], kRpcRefused);
  // Another client has places of its own, and short commands go on.
  WireClient other(path());
  ASSERT_TRUE(other.call(1, "long_held"));
  ASSERT_TRUE(wait_long(long_started_, 3));
  ASSERT_TRUE(other.call(2, "echo", {{"text", "still here"}}));
  EXPECT_EQ(other.message()["result"], "still here");

  // The first client goes: both its calls are told to stop; the other's
  // goes on.
  first.reset();
  ASSERT_TRUE(wait_long(long_stopped_, 2));
  std::lock_guard lock(long_mutex_);
  EXPECT_EQ(long_started_, 3);
}

TEST_F(RpcServerTest, AnotherUsersConnectionIsRefused) {
  // The owner is someone else than this test's user, so this test is the
  // other user: its connection is closed unanswered.
  start(RpcServerOptions{.owner = ::geteuid() + 4242});
  WireClient c(path());
  ASSERT_TRUE(c.connected());
  (void)c.call(1, "record");
  EXPECT_TRUE(c.closed_by_engine());
  EXPECT_EQ(server_->dropped_count(), 1u);
}

}  // namespace
}  // namespace tessavon
