#include "commands/command_table.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

using namespace std::chrono_literals;

bool on_local_lane(const Dispatcher& d, const std::string& name) {
  auto local = d.names_on(Lane::Local);
  return std::ranges::find(local, name) != local.end();
}

// The local lane is there so that the commands registered on it answer
// while every network worker is held; a settings query once waited 159 s
// behind seventy slow Drive commands.
TEST(CommandTableTest, EveryLocalCommandAnswersWhileTheNetworkWorkersAreHeld) {
  ManagedState<AppState> state;  // unset: bodies that need it answer at once
  std::promise<void> gate;
  auto open = gate.get_future().share();
  // Declared after what its workers use, so it is destroyed (joined) first.
  Dispatcher d(/*max_workers=*/1, /*max_local_workers=*/4);
  register_commands(d, state);
  std::promise<void> held;
  d.spawn([open, &held] {
    held.set_value();
    open.wait();
  });
  ASSERT_EQ(held.get_future().wait_for(10s), std::future_status::ready);

  const auto local = d.names_on(Lane::Local);
  ASSERT_FALSE(local.empty());
  for (const auto& name : local) {
    SCOPED_TRACE(name);
    // Empty arguments: each body either fails to decode a required
    // argument or finds no state, without touching anything outside.
    std::promise<CommandReply> answer;
    auto answered = answer.get_future();
    d.invoke(
        name, {nlohmann::json::object(), false},
        [answer = std::move(answer)](CommandReply r) mutable { answer.set_value(std::move(r)); });
    EXPECT_EQ(answered.wait_for(10s), std::future_status::ready);
  }

  std::promise<CommandReply> network;
  auto network_answered = network.get_future();
  d.invoke("get_auth_status", {}, [network = std::move(network)](CommandReply r) mutable {
    network.set_value(std::move(r));
  });
  gate.set_value();
  EXPECT_EQ(network_answered.wait_for(10s), std::future_status::ready);
}

TEST(CommandTableTest, QueriesOfLocalStateAreRegisteredOnTheLocalLane) {
  ManagedState<AppState> state;
  Dispatcher d;
  register_commands(d, state);
  // The settings, queue and totals queries the page asks, and the cancel that must
  // answer while start_oauth_login holds a network worker.
  for (const char* name :
       {"get_settings", "list_transfers", "get_transfer_stats", "cancel_sign_in"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(on_local_lane(d, name));
  }
  // A command that talks to Drive never takes a local worker.
  for (const char* name :
       {"start_oauth_login", "list_drive_files", "enqueue_download_from_links"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(d.contains(name));
    EXPECT_FALSE(on_local_lane(d, name));
  }
}

}  // namespace
}  // namespace tessavon
