// A window's link to the engine of another process across that engine's
// restart: the real `tessavon daemon` killed and started again, the link
// following it from the last event it took, or, when none comes back, its
// owner taking the engine lock (or finding another process took it first).

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_process_test.hpp"
#include "lib/engine_client/attached_engine.hpp"
#include "lib/engine_host.hpp"
#include "lib/socket/event_hub.hpp"
#include "lib/socket/rpc_server.hpp"
#include "platform/engine_socket_path.hpp"
#include "platform/unix_socket.hpp"
#include "store/db.hpp"
#include "store/transfer_rows.hpp"
#include "support/eventually.hpp"
#include "support/fake_clock.hpp"
#include "support/subprocess.hpp"

namespace tessavon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Subprocess;
using State = EngineLinkChange::State;

// What the link handed on, read by the test while the link's threads add to
// it.
class LinkRecord {
 public:
  void event(EngineEvent e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  void change(const EngineLinkChange& c) {
    std::lock_guard lock(mutex_);
    changes_.push_back(c);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    changes_.clear();
  }
  std::vector<EngineEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<EngineLinkChange> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  bool saw(State state) {
    for (const auto& c : changes())
      if (c.state == state) return true;
    return false;
  }
  // The transfer updates of task `id`, in the order they came.
  std::vector<json> updates_of(const std::string& id) {
    std::vector<json> found;
    for (const auto& e : events()) {
      if (e.event != "transfer:update") continue;
      auto payload = json::parse(e.payload_json, nullptr, false);
      if (payload.is_object() && payload.value("id", "") == id) found.push_back(payload);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<EngineEvent> events_;
  std::vector<EngineLinkChange> changes_;
};

std::string answer_text(const CommandReply& reply) {
  auto value = json::parse(reply.json, nullptr, false);
  return value.is_string() ? value.get<std::string>() : reply.json;
}

class AttachedEngineTest : public cli::process_test::EngineProcessTest {
 protected:
  void SetUp() override {
    EngineProcessTest::SetUp();
    auto db = open_db(data_dir());
    ASSERT_TRUE(db);
    for (const char* id : {"t1", "t2"}) {
      TransferTask t;
      t.id = id;
      t.status = TransferStatus::Paused;
      t.fileName = std::string(id) + ".bin";
      t.localPath = (dir / t.fileName).string();
      t.driveParentId = "root";
      t.totalBytes = 1000;
      t.createdAt = 1;
      t.updatedAt = 1;
      ASSERT_TRUE(upsert_transfer(*db, t));
    }
    auto socket = engine_socket_path(data_dir());
    ASSERT_TRUE(socket) << socket.error();
    socket_path = *socket;
  }

  std::unique_ptr<Subprocess> start_daemon() {
    return std::make_unique<Subprocess>(spawn({"daemon"}));
  }

  static void kill_daemon(Subprocess& daemon) {
    daemon.signal(SIGKILL);
    EXPECT_EQ(daemon.wait(60s), 128 + SIGKILL) << daemon.stderr_text();
  }

  AttachedEngineOptions options() {
    AttachedEngineOptions o;
    o.socket_path = socket_path;
    o.on_event = [this](EngineEvent e) { record.event(std::move(e)); };
    o.on_change = [this](const EngineLinkChange& c) { record.change(c); };
    return o;
  }

  // Attaches once the engine serves: attaching waits for its start-up.
  std::unique_ptr<AttachedEngine> attach(AttachedEngineOptions o, Subprocess& daemon) {
    std::unique_ptr<AttachedEngine> link;
    EXPECT_TRUE(cli::process_test::eventually([&] {
      if (auto attached = AttachedEngine::attach(o)) link = std::move(*attached);
      return link != nullptr;
    })) << daemon.stderr_text();
    if (link) link->start();
    return link;
  }

  void cancel(AttachedEngine& link, const std::string& id) {
    auto reply = link.call("cancel_transfer", json{{"taskId", id}});
    EXPECT_TRUE(reply.ok) << reply.json;
    EXPECT_TRUE(cli::process_test::eventually([&] {
      auto updates = record.updates_of(id);
      return !updates.empty() && updates.back()["status"] == "cancelled";
    })) << id;
  }

  std::filesystem::path socket_path;
  LinkRecord record;
};

TEST_F(AttachedEngineTest, ALinkFollowsARestartedEngineFromTheLastEventItTook) {
  auto daemon = start_daemon();
  int take_overs = 0;
  auto o = options();
  o.take_over = [&]() -> std::expected<TakeOver, std::string> {
    ++take_overs;
    return std::unexpected("the engine came back; no take-over is expected");
  };
  auto link = attach(o, *daemon);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->engine_pid(), daemon->pid());
  cancel(*link, "t1");

  kill_daemon(*daemon);
  ASSERT_TRUE(cli::process_test::eventually([&] { return record.saw(State::Lost); }));
  // While it is away, calls say it is restarting rather than wait or fail
  // as if it had gone for good.
  auto away = link->call("list_transfers", json::object());
  EXPECT_FALSE(away.ok);
  EXPECT_EQ(answer_text(away), kEngineRestartingText);
  EXPECT_EQ(link->engine_pid(), 0);

  daemon = start_daemon();
  ASSERT_TRUE(cli::process_test::eventually([&] { return record.saw(State::Reconnected); }))
      << daemon->stderr_text();
  EXPECT_EQ(link->engine_pid(), daemon->pid());
  EXPECT_EQ(record.changes().back().engine_pid, daemon->pid());
  cancel(*link, "t2");
  auto listed = link->call("list_transfers", json::object());
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(json::parse(listed.json)["total"], 2);

  // A restarted engine holds none of the events it sent before: the link
  // says so once, and every event comes once, in order.
  const auto events = record.events();
  int resyncs = 0;
  std::uint64_t previous = 0;
  for (const auto& e : events) {
    if (e.event == "engine:resync") ++resyncs;
    EXPECT_GT(e.seq, previous) << e.event << " " << e.payload_json;
    previous = e.seq;
  }
  EXPECT_EQ(resyncs, 1);
  const auto t1 = record.updates_of("t1");
  EXPECT_EQ(t1.size(), 1u);
  EXPECT_EQ(record.updates_of("t2").size(), 1u);
  EXPECT_EQ(take_overs, 0);
  EXPECT_FALSE(link->hosting());

  // Closing the link leaves the engine running.
  link->close();
  EXPECT_TRUE(daemon->running());
  auto closed = link->call("list_transfers", json::object());
  EXPECT_EQ(answer_text(closed), kEngineConnectionLostText);
}

// No engine comes back within the limit (on a clock that moves by itself):
// the owner takes the lock, or finds that another process took it first and
// the link then follows that process's engine.
TEST_F(AttachedEngineTest, WithoutAReturnTheOwnerTakesTheLockUnlessAnotherProcessHasIt) {
  struct Case {
    const char* name;
    bool another_takes_the_lock;
  };
  for (const Case& c : {Case{"the window hosts", false}, Case{"another engine won", true}}) {
    SCOPED_TRACE(c.name);
    record.clear();
    auto daemon = start_daemon();
    auto clock = std::make_shared<testing::FakeClock>(testing::FakeClock::Mode::AutoAdvance);
    std::unique_ptr<EngineHost> host;
    std::unique_ptr<Subprocess> other;
    int take_overs = 0;
    auto o = options();
    o.clock = clock;
    o.take_over = [&]() -> std::expected<TakeOver, std::string> {
      ++take_overs;
      if (c.another_takes_the_lock && !other) {
        other = start_daemon();
        // It holds the lock once it listens.
        EXPECT_TRUE(cli::process_test::eventually(
            [&] { return EngineConnection::connect(socket_path).has_value(); }));
      }
      auto claimed = EngineHost::claim(data_dir());
      if (!claimed) {
        if (claimed.error().held) return TakeOver::HeldElsewhere;
        return std::unexpected(claimed.error().text);
      }
      host = std::move(*claimed);
      return TakeOver::Hosted;
    };
    auto link = attach(o, *daemon);
    ASSERT_TRUE(link);
    kill_daemon(*daemon);

    if (c.another_takes_the_lock) {
      ASSERT_TRUE(cli::process_test::eventually([&] { return record.saw(State::Reconnected); }));
      ASSERT_TRUE(other);
      EXPECT_EQ(link->engine_pid(), other->pid());
      EXPECT_EQ(host, nullptr);
      EXPECT_FALSE(link->hosting());
      auto listed = link->call("list_transfers", json::object());
      EXPECT_TRUE(listed.ok) << listed.json;
      link->close();
      other->signal(SIGTERM);
      EXPECT_EQ(other->wait(60s), 0) << other->stderr_text();
    } else {
      ASSERT_TRUE(cli::process_test::eventually([&] { return record.saw(State::Hosting); }));
      EXPECT_TRUE(link->hosting());
      ASSERT_NE(host, nullptr);
      EXPECT_EQ(take_overs, 1);
      // The whole limit passed on the link's clock before it gave up.
      EXPECT_GE(clock->elapsed(), kEngineReturnLimit);
      EXPECT_FALSE(link->call("list_transfers", json::object()).ok);
      // The lock is this side's now: an engine started meanwhile refuses to
      // open the same database.
      auto late = start_daemon();
      EXPECT_EQ(late->wait(60s), kEngineRunningExitCode) << late->stderr_text();
      link->close();
    }
    const auto changes = record.changes();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front().state, State::Lost);
  }
}

// The engine itself stays, only its socket's service stops and starts again
// (an engine that dropped its clients): the events sent in between are
// still held, so the link takes exactly those, without a notice that any
// were missed.
TEST_F(AttachedEngineTest, AReconnectToTheSameEngineReplaysTheEventsOfTheGapOnce) {
  auto lock = EngineHost::claim(data_dir());
  ASSERT_TRUE(lock);
  (*lock)->stop_serving();  // this test serves the socket itself
  auto hub = std::make_shared<EventHub>(nullptr, 100);
  Dispatcher dispatcher;
  dispatcher.add("echo", Lane::Local, [] { return std::string("here"); });
  auto serve = [&] {
    auto listener = listen_unix_socket(socket_path);
    EXPECT_TRUE(listener) << (listener ? "" : listener.error());
    return std::make_unique<RpcServer>(std::move(*listener), dispatcher, hub, RpcServerOptions{});
  };
  auto emit = [&](int n) {
    hub->emit("transfer:update", json{{"id", fmt::format("e{}", n)}}.dump());
  };

  auto rpc = serve();
  auto link = AttachedEngine::attach(options());
  ASSERT_TRUE(link) << link.error();
  (*link)->start();
  emit(1);
  ASSERT_TRUE(cli::process_test::eventually([&] { return record.events().size() == 1; }));

  rpc.reset();
  ASSERT_TRUE(cli::process_test::eventually([&] { return record.saw(State::Lost); }));
  for (int n = 2; n <= 4; ++n) emit(n);
  rpc = serve();
  ASSERT_TRUE(cli::process_test::eventually([&] { return record.saw(State::Reconnected); }));
  emit(5);
  ASSERT_TRUE(cli::process_test::eventually([&] { return record.events().size() >= 5; }));
  EXPECT_EQ((*link)->call("echo", json::object()).json, R"("here")");

  std::vector<std::string> ids;
  std::vector<std::uint64_t> seqs;
  for (const auto& e : record.events()) {
    ids.push_back(json::parse(e.payload_json).value("id", e.event));
    seqs.push_back(e.seq);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"e1", "e2", "e3", "e4", "e5"}));
  EXPECT_EQ(seqs, (std::vector<std::uint64_t>{100, 101, 102, 103, 104}));
  (*link)->close();
}

}  // namespace
}  // namespace tessavon
