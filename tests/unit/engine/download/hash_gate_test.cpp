// The gate that holds a download's streams back while its check falls
// behind: where the prefix stands and which segment holds it, when the gate
// shuts and opens again, which stream may pass, and every way a waiting
// stream is let go.
#include "engine/download/hash_gate.hpp"

#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "engine/download/download_hasher.hpp"
#include "support/engine_fakes.hpp"

namespace tessavon {
namespace {

// Builds a segment covering start..end inclusive, done once downloaded equals its length. For
// example, part(0, 0, 9, 10) is done and part(1, 10, 19, 3) is not.
TransferSegment part(std::uint64_t index, std::uint64_t start, std::uint64_t end,
                     std::uint64_t downloaded) {
  return TransferSegment{index, start, end, downloaded, downloaded == end - start + 1};
}

// Marks a point that no segment holds: there are no segments, or all of them are done.
constexpr std::uint64_t kNone = PrefixPoint::kNoSegment;

TEST(PrefixCursorTest, GivesThePrefixAndTheSegmentThatHoldsIt) {
  struct Case {
    const char* name;
    std::vector<TransferSegment> segments;
    std::uint64_t bytes;
    std::uint64_t segment;
  };
  // In "a gap in the plan", segment 0 ends at 9 and the next one starts at 12. The prefix stops at
  // 10, and the holder is given by its index 5, not its position.
  const std::vector<Case> cases = {
      {"no segments", {}, 0, kNone},
      {"nothing yet", {part(0, 0, 9, 0), part(1, 10, 19, 0)}, 0, 0},
      {"later ones done first", {part(0, 0, 9, 0), part(1, 10, 19, 10), part(2, 20, 29, 10)}, 0, 0},
      {"first done, second partly",
       {part(0, 0, 9, 10), part(1, 10, 19, 3), part(2, 20, 29, 10)},
       13,
       1},
      {"all done", {part(0, 0, 9, 10), part(1, 10, 19, 10), part(2, 20, 24, 5)}, 25, kNone},
      {"a gap in the plan", {part(0, 0, 9, 10), part(5, 12, 19, 8)}, 10, 5},
  };
  for (const auto& c : cases) {
    PrefixCursor cursor;
    const PrefixPoint point = cursor.advance(c.segments);
    EXPECT_EQ(point.bytes, c.bytes) << c.name;
    // Each result must also agree with contiguous_prefix, which works without a cursor.
    EXPECT_EQ(point.bytes, contiguous_prefix(c.segments)) << c.name;
    EXPECT_EQ(point.segment, c.segment) << c.name;
  }
}

// One cursor is advanced after each change, so it must carry on correctly from where it last
// stood.
TEST(PrefixCursorTest, MovesOnFromWhereItStoodAsTheSegmentsFill) {
  std::vector<TransferSegment> segments = {part(0, 0, 9, 0), part(1, 10, 19, 0),
                                           part(2, 20, 29, 0)};
  PrefixCursor cursor;
  struct Step {
    std::size_t segment;
    std::uint64_t downloaded;
    std::uint64_t bytes;
    std::uint64_t holder;
  };
  // When segment 0 reaches its 10 bytes, segment 1, already full, adds its 10 too: the prefix is
  // 20, held by segment 2.
  const Step steps[] = {
      {1, 10, 0, 0},                  // a later segment fills first: the prefix stays
      {0, 4, 4, 0},  {0, 10, 20, 2},  // the first one ends, and with it the second's bytes count
      {2, 9, 29, 2}, {2, 10, 30, kNone},
  };
  for (const auto& step : steps) {
    segments[step.segment].downloaded = step.downloaded;
    const PrefixPoint point = cursor.advance(segments);
    EXPECT_EQ(point.bytes, step.bytes) << "after segment " << step.segment;
    EXPECT_EQ(point.segment, step.holder) << "after segment " << step.segment;
  }
}

TEST(HashGateTest, ShutsAboveTheEngageMarkAndOpensAtTheReleaseMark) {
  HashGate gate;
  // Here the gate shuts once the prefix is more than 100 bytes ahead of the hash and opens when
  // the gap is down to 40. So 101 - 60 = 41 keeps it shut and 101 - 61 = 40 opens it.
  gate.arm({100, 40, 0.9});
  gate.hashed(0, true);
  struct Step {
    const char* what;
    std::function<void()> change;
    bool shut;
  };
  const Step steps[] = {
      {"ready bytes at the engage mark",
       [&] {
         gate.prefix({100, 3});
       },
       false},
      {"ready bytes above it",
       [&] {
         gate.prefix({101, 3});
       },
       true},
      {"the hash gains, still above the release mark", [&] { gate.hashed(60, true); }, true},
      {"the hash reaches the release mark", [&] { gate.hashed(61, true); }, false},
      {"the prefix grows, below the engage mark",
       [&] {
         // 160 - 61 = 99 is within the engage mark, so the gate stays open; 162 - 61 = 101 shuts
         // it.
         gate.prefix({160, 4});
       },
       false},
      {"the prefix grows past it",
       [&] {
         gate.prefix({162, 4});
       },
       true},
      {"the hash catches up", [&] { gate.hashed(162, true); }, false},
      {"the hash has had a core of its own", [&] { gate.hashed(162, false); }, false},
      {"far behind again, with that core",
       [&] {
         // After a hashed report with false, a gap of 400 - 162 = 238 leaves the gate open. The
         // later report with true lets it shut again.
         gate.prefix({400, 5});
       },
       false},
      {"and held back again", [&] { gate.hashed(163, true); }, true},
  };
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(gate.shut(), step.shut) << step.what;
  }
}

TEST(HashGateTest, NeverShutsUnlessArmedAndNeverAgainOnceDisarmed) {
  HashGate unarmed;
  unarmed.hashed(0, true);
  unarmed.prefix({1000, 1});
  // An unarmed gate never shuts, and pass returns true at once.
  EXPECT_FALSE(unarmed.shut());
  EXPECT_TRUE(unarmed.pass(2, {}));

  HashGate gate;
  gate.arm({10, 0, 0.9});
  gate.hashed(0, true);
  gate.prefix({1000, 1});
  ASSERT_TRUE(gate.shut());
  gate.disarm();
  EXPECT_FALSE(gate.shut());
  gate.arm({10, 0, 0.9});  // a hasher that has stopped does not start again
  gate.prefix({2000, 1});
  EXPECT_FALSE(gate.shut());
  EXPECT_TRUE(gate.pass(2, {}));
}

TEST(HashGateTest, TheStreamAtThePrefixPassesAShutGate) {
  HashGate gate;
  gate.arm({10, 0, 0.9});
  gate.hashed(0, true);
  gate.prefix({1000, 7});
  ASSERT_TRUE(gate.shut());
  // Each Stream registers a stream with the gate for as long as it lives; three run here.
  const HashGate::Stream streams[3]{HashGate::Stream(gate), HashGate::Stream(gate),
                                    HashGate::Stream(gate)};
  // Segment 7 holds the prefix, so its stream goes through the shut gate and is never counted as
  // waiting.
  EXPECT_TRUE(gate.pass(7, {}));
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(HashGateTest, WhileTheOthersWaitOneStreamRuns) {
  HashGate gate;
  gate.arm({10, 0, 0.9});
  gate.hashed(0, true);
  gate.prefix({1000, 1});
  ASSERT_TRUE(gate.shut());
  const HashGate::Stream first(gate);
  const HashGate::Stream second(gate);
  // The stream for segment 2 blocks in pass on another thread until the gate lets it go.
  auto waiting = std::async(std::launch::async, [&] { return gate.pass(2, {}); });
  ASSERT_TRUE(testing::eventually([&] { return gate.waiting() == 1; }));
  // The other stream finds every other one waiting: it goes on.
  EXPECT_TRUE(gate.pass(3, {}));
  // The first stream is still waiting.
  EXPECT_EQ(gate.waiting(), 1u);
  // Hashing up to the prefix closes the gap, so the blocked pass returns true.
  gate.hashed(1000, true);
  EXPECT_TRUE(waiting.get());
}

TEST(HashGateTest, AWaitingStreamIsLetGoEveryWayTheGateOpensForIt) {
  using Running = std::optional<HashGate::Stream>;
  struct Case {
    const char* name;
    std::function<void(HashGate&, std::stop_source&, Running&)> release;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"the hash comes down to the release mark",
       [](HashGate& g, auto&, auto&) { g.hashed(990, true); }, true},
      {"its segment comes to hold the prefix",
       [](HashGate& g, auto&, auto&) {
         g.prefix({1000, 2});
       },
       true},
      {"the hasher stops", [](HashGate& g, auto&, auto&) { g.disarm(); }, true},
      {"the one stream that ran ends", [](HashGate&, auto&, Running& r) { r.reset(); }, true},
      {"the download is stopped", [](HashGate&, std::stop_source& s, auto&) { s.request_stop(); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HashGate gate;
    // Engage mark 100 and release mark 10, against a prefix of 1000 held by segment 1.
    gate.arm({100, 10, 0.9});
    gate.hashed(0, true);
    gate.prefix({1000, 1});
    ASSERT_TRUE(gate.shut());
    Running running;
    // This is the one other stream, which keeps running. Ending it leaves the waiter as the only
    // stream.
    running.emplace(gate);
    std::stop_source stop;
    auto passed = std::async(std::launch::async, [&] {
      const HashGate::Stream me(gate);
      return gate.pass(2, stop.get_token());
    });
    ASSERT_TRUE(testing::eventually([&] { return gate.waiting() == 1; }));
    // Short of it, the stream stays where it is.
    gate.hashed(989, true);
    gate.prefix({1000, 1});
    EXPECT_TRUE(gate.shut());
    c.release(gate, stop, running);
    // Only a stop request makes pass return false, and every case must leave no stream waiting.
    EXPECT_EQ(passed.get(), c.passes);
    EXPECT_EQ(gate.waiting(), 0u);
  }
}

}  // namespace
}  // namespace tessavon
