#include "files/item_batch.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace item_batch_test {

using namespace std::chrono_literals;

// Operations that wait until the test releases them, so the test decides the
// order in which they finish.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::size_t> running;
  std::set<std::size_t> released;
  std::vector<std::size_t> started;

  void op(std::size_t i) {
    std::unique_lock lock(mutex);
    running.insert(i);
    started.push_back(i);
    changed.notify_all();
    changed.wait(lock, [&] { return released.contains(i); });
    running.erase(i);
    changed.notify_all();
  }
  // Waits until exactly `expected` are running.
  bool running_are(const std::set<std::size_t>& expected) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return running == expected; });
  }
  void release(std::size_t i) {
    std::lock_guard lock(mutex);
    released.insert(i);
    changed.notify_all();
  }
};

TEST(ItemBatchTest, StartsInListOrderWithinTheBoundAndAnswersInCompletionOrder) {
  Gate gate;
  auto run = std::async(std::launch::async, [&] {
    return run_batch_indices(
        5, [&](std::size_t i) { gate.op(i); }, 2);
  });
  ASSERT_TRUE(gate.running_are({0, 1}));
  gate.release(1);
  ASSERT_TRUE(gate.running_are({0, 2}));
  gate.release(2);
  ASSERT_TRUE(gate.running_are({0, 3}));
  gate.release(0);
  ASSERT_TRUE(gate.running_are({3, 4}));
  gate.release(4);
  ASSERT_TRUE(gate.running_are({3}));
  gate.release(3);
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  // Each of the first three answers is proven before the next operation is
  // released: its runner has recorded it and taken the next index. The last
  // two are not: 4's runner has nothing left to start, so 3 may be recorded
  // before it whatever the order in which they returned.
  const auto answered = run.get();
  ASSERT_EQ(answered.size(), 5u);
  EXPECT_EQ(std::vector<std::size_t>(answered.begin(), answered.begin() + 3),
            (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_EQ(std::set<std::size_t>(answered.begin() + 3, answered.end()),
            (std::set<std::size_t>{3, 4}));
  EXPECT_EQ(std::vector<std::size_t>(gate.started.begin() + 2, gate.started.end()),
            (std::vector<std::size_t>{2, 3, 4}));
}

TEST(ItemBatchTest, FewerItemsThanTheBoundAndNone) {
  std::atomic<int> calls = 0;
  EXPECT_TRUE(run_batch_indices(0, [&](std::size_t) { ++calls; }).empty());
  EXPECT_EQ(calls, 0);
  auto order = run_batch_indices(3, [&](std::size_t) { ++calls; });
  EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()), (std::set<std::size_t>{0, 1, 2}));
  EXPECT_EQ(calls, 3);
}

TEST(ItemBatchTest, OutcomesFollowTheirIdsAndDuplicatesRunTwice) {
  const std::vector<std::string> ids = {"a", "b", "a", "c"};
  std::function<std::string(const std::string&)> op = [](const std::string& id) {
    return id + "!";
  };
  auto outcomes = run_item_batch(ids, op);
  std::multiset<std::string> got(outcomes.begin(), outcomes.end());
  EXPECT_EQ(got, (std::multiset<std::string>{"a!", "a!", "b!", "c!"}));
}

}  // namespace item_batch_test
}  // namespace tessavon
