// The MD5 of a download taken while its segments arrive in any order: the
// prefix rule, a digest equal to the whole file's, a resumed file, and the
// endings where the segments never cover the file; in each way the hasher
// runs. And the hash gate as the hasher drives it: opened as the hash
// catches up, and for good when the hash stops.
#include "engine/download/download_hasher.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "engine/download/downloader.hpp"
#include "support/engine_fakes.hpp"
#include "support/temp_dir.hpp"

namespace tessavon {
namespace {

TransferSegment seg(std::uint64_t index, std::uint64_t start, std::uint64_t end,
                    std::uint64_t downloaded) {
  const bool complete = downloaded == end - start + 1;
  return TransferSegment{index, start, end, downloaded, complete};
}

TEST(ContiguousPrefixTest, CountsCompletedSegmentsInARowAndThePartOfTheNext) {
  struct Case {
    const char* name;
    std::vector<TransferSegment> segments;
    std::uint64_t prefix;
  };
  const std::vector<Case> cases = {
      {"no segments", {}, 0},
      {"nothing yet", {seg(0, 0, 9, 0), seg(1, 10, 19, 0)}, 0},
      {"first one partly", {seg(0, 0, 9, 4), seg(1, 10, 19, 10)}, 4},
      {"later ones done first", {seg(0, 0, 9, 0), seg(1, 10, 19, 10), seg(2, 20, 29, 10)}, 0},
      {"first done, second partly", {seg(0, 0, 9, 10), seg(1, 10, 19, 3), seg(2, 20, 29, 10)}, 13},
      {"all done", {seg(0, 0, 9, 10), seg(1, 10, 19, 10), seg(2, 20, 24, 5)}, 25},
      {"a gap in the plan", {seg(0, 0, 9, 10), seg(1, 12, 19, 8)}, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(contiguous_prefix(c.segments), c.prefix) << c.name;
}

// How the hasher runs: its pace, and from what size the reading back gets
// a thread of its own.
struct Mode {
  const char* name;
  PrefixHasher::Pace pace;
  std::uint64_t read_ahead_from;
};
constexpr Mode kModes[] = {
    {"hashed as it grows, read back on the hashing thread", PrefixHasher::Pace::AsItGrows,
     UINT64_MAX},
    {"hashed as it grows, read back ahead on a thread of its own", PrefixHasher::Pace::AsItGrows,
     0},
    {"hashed at finish", PrefixHasher::Pace::AtFinish, 0},
};

class PrefixHasherTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kTotal = 4 * 1024 * 1024 + 123;

  void SetUp() override {
    content.resize(kTotal);
    for (std::size_t i = 0; i < content.size(); ++i)
      content[i] = static_cast<char>((i * 2654435761u) >> 13);
    file = PartialFile::open(dir / "f.part", false).value();
    ASSERT_TRUE(file->set_length(kTotal).has_value());
  }

  std::unique_ptr<DownloadShared> make_shared(std::vector<TransferSegment> plan) {
    return std::make_unique<DownloadShared>(std::move(plan), file, stop.get_token(),
                                            Clock::Instant{}, false);
  }

  // Writes bytes [from, to) of segment `index` and announces them as a
  // stream does.
  void arrive(DownloadShared& shared, std::size_t index, std::uint64_t bytes) {
    std::lock_guard lock(shared.segments_mutex);
    TransferSegment& s = shared.segments[index];
    const std::uint64_t at = s.start + s.downloaded;
    ASSERT_TRUE(file->write_at(std::string_view(content).substr(at, bytes), at).has_value());
    s.downloaded += bytes;
    s.completed = s.downloaded == s.end - s.start + 1;
    shared.hash_gate.prefix(shared.prefix_cursor.advance(shared.segments));
    shared.segments_changed.notify_all();
  }

  testing::TempDir dir;
  std::string content;
  std::shared_ptr<PartialFile> file;
  std::stop_source stop;
};

TEST_F(PrefixHasherTest, SegmentsArrivingOutOfOrderGiveTheDigestOfTheWholeFile) {
  for (const auto kind : {ExpectedDigest::Kind::Md5, ExpectedDigest::Kind::Sha256})
    for (const auto& mode : kModes) {
      SCOPED_TRACE(mode.name);
      auto plan = plan_download_chunks(kTotal, 2);
      ASSERT_GE(plan.size(), 3u);
      auto shared = make_shared(plan);
      PrefixHasher hasher(*shared, kTotal, kind, mode.pace, mode.read_ahead_from);

      // The last segments first, in halves, from another thread; the first last.
      std::jthread streams([&] {
        for (std::size_t i = plan.size(); i-- > 0;) {
          const std::uint64_t length = plan[i].end - plan[i].start + 1;
          arrive(*shared, i, length / 2);
          arrive(*shared, i, length - length / 2);
        }
      });
      streams.join();
      EXPECT_EQ(hasher.finish().value(),
                kind == ExpectedDigest::Kind::Md5 ? md5_hex(content) : sha256_hex(content));
    }
}

TEST(ExpectedDigestTest, TheSha256WhenDriveGaveOneElseTheMd5) {
  DownloadValues values;
  EXPECT_FALSE(expected_digest(values).has_value());
  values.expected_md5 = "m";
  EXPECT_EQ(expected_digest(values)->kind, ExpectedDigest::Kind::Md5);
  values.expected_sha256 = "";  // an empty text is no checksum
  EXPECT_EQ(expected_digest(values)->hex, "m");
  values.expected_sha256 = "s";
  EXPECT_EQ(expected_digest(values)->kind, ExpectedDigest::Kind::Sha256);
  EXPECT_EQ(expected_digest(values)->hex, "s");
}

TEST_F(PrefixHasherTest, AResumedFileIsHashedFromItsFirstByte) {
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.name);
    auto plan = plan_download_chunks(kTotal, 2);
    ASSERT_TRUE(
        file->write_at(std::string_view(content).substr(0, plan[0].end + 1), 0).has_value());
    plan[0].downloaded = plan[0].end + 1;
    plan[0].completed = true;
    auto shared = make_shared(plan);
    PrefixHasher hasher(*shared, kTotal, ExpectedDigest::Kind::Md5, mode.pace,
                        mode.read_ahead_from);
    for (std::size_t i = 1; i < plan.size(); ++i)
      arrive(*shared, i, plan[i].end - plan[i].start + 1);
    EXPECT_EQ(hasher.finish().value(), md5_hex(content));
  }
}

TEST_F(PrefixHasherTest, SegmentsThatNeverCoverTheFileFailTheDigest) {
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.name);
    auto shared = make_shared(plan_download_chunks(kTotal, 2));
    PrefixHasher hasher(*shared, kTotal, ExpectedDigest::Kind::Md5, mode.pace,
                        mode.read_ahead_from);
    arrive(*shared, 0, 1000);
    arrive(*shared, 2, 50);
    auto digest = hasher.finish();
    ASSERT_FALSE(digest.has_value());
    EXPECT_TRUE(digest.error().is(AppError::Kind::Io));
  }
}

TEST_F(PrefixHasherTest, AFileShorterThanItsSegmentsFailsTheDigest) {
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.name);
    ASSERT_TRUE(file->set_length(kTotal).has_value());
    auto plan = plan_download_chunks(kTotal, 2);
    auto shared = make_shared(plan);
    PrefixHasher hasher(*shared, kTotal, ExpectedDigest::Kind::Md5, mode.pace,
                        mode.read_ahead_from);
    ASSERT_TRUE(file->set_length(kTotal / 2).has_value());  // cut behind the streams' back
    {
      std::lock_guard lock(shared->segments_mutex);
      for (auto& s : shared->segments) {
        s.downloaded = s.end - s.start + 1;
        s.completed = true;
      }
    }
    shared->segments_changed.notify_all();
    auto digest = hasher.finish();
    ASSERT_FALSE(digest.has_value());
    EXPECT_TRUE(digest.error().is(AppError::Kind::Io));
  }
}

TEST_F(PrefixHasherTest, AHasherLeftWaitingStopsAndLetsGoOfTheFile) {
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.name);
    auto shared = make_shared(plan_download_chunks(kTotal, 2));
    {
      PrefixHasher hasher(*shared, kTotal, ExpectedDigest::Kind::Md5, mode.pace,
                          mode.read_ahead_from);
      arrive(*shared, 0, 10);
      EXPECT_EQ(file.use_count(), 3);  // the fixture, the shared state, the hasher
    }                                  // a failed or paused download never calls finish()
    EXPECT_EQ(file.use_count(), 2);
  }
}

// The gate shut by a prefix far ahead of a hash that was held back, as a
// stream shuts it: the stream's announcement is made under segments_mutex,
// and the reading back cannot move on while the test holds it.
constexpr HashGate::Marks kTestMarks{64 * 1024, 0, 0.9};

void shut_gate_ahead_of_the_hash(DownloadShared& shared, PartialFile& file,
                                 const std::string& content, std::uint64_t bytes,
                                 const std::function<void()>& while_shut) {
  std::unique_lock lock(shared.segments_mutex);
  shared.hash_gate.hashed(0, true);
  ASSERT_TRUE(file.write_at(std::string_view(content).substr(0, bytes), 0).has_value());
  shared.segments[0].downloaded = bytes;
  shared.hash_gate.prefix(shared.prefix_cursor.advance(shared.segments));
  ASSERT_TRUE(shared.hash_gate.shut());
  while_shut();
  lock.unlock();
  shared.segments_changed.notify_all();
}

// A stream of a later segment that comes to the shut gate while another
// stream runs; the future is its answer.
std::future<bool> stream_at_the_gate(DownloadShared& shared, std::stop_token stop) {
  return std::async(std::launch::async, [&shared, stop] {
    const HashGate::Stream me(shared.hash_gate);
    return shared.hash_gate.pass(2, stop);
  });
}

TEST_F(PrefixHasherTest, TheGateOpensAsTheHashCatchesUpWithThePrefix) {
  for (const auto& mode : {kModes[0], kModes[1]}) {
    SCOPED_TRACE(mode.name);
    auto plan = plan_download_chunks(kTotal, 2);
    auto shared = make_shared(plan);
    PrefixHasher hasher(*shared, kTotal, ExpectedDigest::Kind::Md5, mode.pace, mode.read_ahead_from,
                        kTestMarks);
    const HashGate::Stream running(shared->hash_gate);
    std::future<bool> waiting;
    shut_gate_ahead_of_the_hash(*shared, *file, content, plan[0].end + 1, [&] {
      waiting = stream_at_the_gate(*shared, stop.get_token());
      ASSERT_TRUE(testing::eventually([&] { return shared->hash_gate.waiting() == 1; }));
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    EXPECT_FALSE(shared->hash_gate.shut());
    for (std::size_t i = 1; i < plan.size(); ++i)
      arrive(*shared, i, plan[i].end - plan[i].start + 1);
    EXPECT_EQ(hasher.finish().value(), md5_hex(content));
  }
}

TEST_F(PrefixHasherTest, AHashThatStopsOpensTheGateForGood) {
  struct Case {
    const char* name;
    // What stops the hash once a stream waits at the shut gate.
    std::function<void(DownloadShared&, std::optional<PrefixHasher>&)> stop_hash;
  };
  const std::vector<Case> cases = {
      {"the partial file was cut short: the reading back fails",
       [&](DownloadShared& shared, auto&) {
         ASSERT_TRUE(file->set_length(1000).has_value());
         {
           std::lock_guard lock(shared.segments_mutex);
           shared.segments[0].downloaded = shared.segments[0].end + 1;
         }
         shared.segments_changed.notify_all();
       }},
      {"the download is paused: the hasher is dropped",
       [](DownloadShared&, auto& hasher) { hasher.reset(); }},
  };
  for (const auto& mode : {kModes[0], kModes[1]})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + ", " + c.name);
      ASSERT_TRUE(file->set_length(kTotal).has_value());
      auto plan = plan_download_chunks(kTotal, 2);
      auto shared = make_shared(plan);
      std::optional<PrefixHasher> hasher;
      hasher.emplace(*shared, kTotal, ExpectedDigest::Kind::Md5, mode.pace, mode.read_ahead_from,
                     kTestMarks);
      // A stream announced the first segment whole before the hash has
      // seen any of it: only the hash's end can open the gate now.
      shared->hash_gate.hashed(0, true);
      shared->hash_gate.prefix({plan[0].end + 1, 1});
      ASSERT_TRUE(shared->hash_gate.shut());
      const HashGate::Stream running(shared->hash_gate);
      auto waiting = std::async(std::launch::async, [&] {
        const HashGate::Stream me(shared->hash_gate);
        return shared->hash_gate.pass(2, stop.get_token());
      });
      ASSERT_TRUE(testing::eventually([&] { return shared->hash_gate.waiting() == 1; }));
      c.stop_hash(*shared, hasher);
      ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      EXPECT_TRUE(waiting.get());
      // Whatever comes next, nothing waits for this hash again.
      shared->hash_gate.hashed(0, true);
      shared->hash_gate.prefix({kTotal, PrefixPoint::kNoSegment});
      EXPECT_FALSE(shared->hash_gate.shut());
      if (hasher) {
        EXPECT_FALSE(hasher->finish().has_value());
      }
    }
}

TEST_F(PrefixHasherTest, AHashAtFinishNeverShutsTheGate) {
  auto plan = plan_download_chunks(kTotal, 2);
  auto shared = make_shared(plan);
  PrefixHasher hasher(*shared, kTotal, ExpectedDigest::Kind::Md5, PrefixHasher::Pace::AtFinish, 0,
                      kTestMarks);
  shared->hash_gate.hashed(0, true);
  for (std::size_t i = 0; i < plan.size(); ++i) arrive(*shared, i, plan[i].end - plan[i].start + 1);
  EXPECT_FALSE(shared->hash_gate.shut());
  EXPECT_EQ(hasher.finish().value(), md5_hex(content));
}

}  // namespace
}  // namespace tessavon
