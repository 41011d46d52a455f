// Segment plans, the checks of a stored plan and of a range answer.
#include <gtest/gtest.h>

#include "engine/download/download_job.hpp"
#include "engine/download/downloader.hpp"

namespace tessavon {
// Named rather than unnamed: the unit tests are compiled a few files at a
// time (tests/CMakeLists.txt), and helpers here share names with a neighbour's.
namespace download_plan_test {

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(DownloadPlanTest, PlansSegmentsOfTwoTo32MiB) {
  struct Case {
    std::uint64_t total;
    std::uint8_t streams;
    std::size_t segments;
    std::uint64_t first_length;
    std::uint64_t last_length;
    std::uint8_t stream_count;
  };
  const Case cases[] = {
      {1, 8, 1, 1, 1, 1},
      {2 * MiB - 1, 16, 1, 2 * MiB - 1, 2 * MiB - 1, 1},
      {2 * MiB, 8, 1, 2 * MiB, 2 * MiB, 1},
      // One stream per 8 MiB begun, up to the setting and the segments.
      {3 * MiB, 8, 2, 2 * MiB, MiB, 1},
      {8 * MiB + 1, 8, 5, 2 * MiB, 1, 2},
      {20 * MiB, 8, 10, 2 * MiB, 2 * MiB, 3},
      {40 * MiB, 16, 20, 2 * MiB, 2 * MiB, 5},
      {9 * MiB, 1, 1, 9 * MiB, 9 * MiB, 1},
      {100 * MiB, 8, 32, 3276800, 3276800, 8},
      {64 * MiB + 1, 8, 33, 2 * MiB, 1, 8},
      {10240 * MiB, 8, 320, 32 * MiB, 32 * MiB, 8},
      {257 * MiB, 1, 1, 257 * MiB, 257 * MiB, 1},
  };
  for (const auto& c : cases) {
    auto plan = plan_download_chunks(c.total, c.streams);
    ASSERT_EQ(plan.size(), c.segments) << c.total;
    EXPECT_EQ(plan.front().end - plan.front().start + 1, c.first_length) << c.total;
    EXPECT_EQ(plan.back().end - plan.back().start + 1, c.last_length) << c.total;
    EXPECT_TRUE(is_resumable_plan(plan, c.total)) << c.total;
    EXPECT_EQ(download_stream_count(c.total, c.streams, plan.size()), c.stream_count) << c.total;
  }
  EXPECT_TRUE(plan_download_chunks(0, 8).empty());
}

TEST(DownloadPlanTest, StoredPlansAreResumedOnlyWhenSound) {
  const auto good = plan_download_chunks(5 * MiB, 4);  // [0,2M) [2M,4M) [4M,5M)
  ASSERT_EQ(good.size(), 3u);
  auto with = [&](auto change) {
    auto p = good;
    change(p);
    return p;
  };
  EXPECT_TRUE(is_resumable_plan(with([](auto& p) {
                                  p[0].downloaded = 2 * MiB;
                                  p[0].completed = true;
                                  p[1].downloaded = 5;
                                }),
                                5 * MiB));
  const std::vector<TransferSegment> bad[] = {
      {},
      with([](auto& p) { p.pop_back(); }),                   // ends short of the total
      with([](auto& p) { p[1].start += 1; }),                // gap
      with([](auto& p) { p[1].start -= 1; }),                // overlap
      with([](auto& p) { p[2].index = 7; }),                 // index out of order
      with([](auto& p) { p[0].downloaded = 2 * MiB + 1; }),  // more than its length
      with([](auto& p) { p[1].completed = true; }),          // completed short of its length
      with([](auto& p) { p[2].end = 5 * MiB; }),             // past the end
  };
  for (const auto& plan : bad) EXPECT_FALSE(is_resumable_plan(plan, 5 * MiB));
  EXPECT_FALSE(is_resumable_plan(good, 6 * MiB));
}

TEST(DownloadPlanTest, RangeAnswersMustFitTheRequest) {
  auto head = [](int status, std::optional<std::string> range) {
    http::ResponseHead h;
    h.status = status;
    if (range) h.headers.add("Content-Range", *range);
    return h;
  };
  EXPECT_EQ(range_answer_problem(head(206, "bytes 100-199/1000"), 100, 199, 1000), std::nullopt);
  EXPECT_EQ(range_answer_problem(head(206, "bytes 100-150/1000"), 100, 199, 1000), std::nullopt);
  EXPECT_EQ(range_answer_problem(head(200, std::nullopt), 0, 199, 1000), std::nullopt);
  const http::ResponseHead refused[] = {
      head(200, std::nullopt),           // the whole file for a range not at 0
      head(206, std::nullopt),           // no Content-Range
      head(206, "bytes 101-199/1000"),   // another start
      head(206, "bytes 100-199/1001"),   // another total
      head(206, "bytes 100-199/*"),      // no known total
      head(206, "bytes 100-1000/1000"),  // past the end
      head(206, "bytes 100-99/1000"),    // backwards
      head(206, "items 100-199/1000"),
  };
  for (const auto& h : refused) EXPECT_NE(range_answer_problem(h, 100, 199, 1000), std::nullopt);
}

}  // namespace download_plan_test
}  // namespace tessavon
