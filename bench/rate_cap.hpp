// Paces the bytes of one direction of a relay (every connection or peer
// through it together) to a rate, as a link's bottleneck would.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tessavon::bench {

struct RateCap {
  using Clock = std::chrono::steady_clock;
  // 0: no cap.
  explicit RateCap(std::uint64_t rate) : bytes_per_second(rate) {}
  // Sleeps until `n` more bytes fit the rate.
  void take(std::size_t n) {
    if (bytes_per_second == 0) return;
    Clock::time_point start;
    {
      std::lock_guard lock(mutex);
      start = std::max(next, Clock::now());
      next = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                         static_cast<double>(n) / static_cast<double>(bytes_per_second)));
    }
    std::this_thread::sleep_until(start);
  }
  const std::uint64_t bytes_per_second;
  std::mutex mutex;
  Clock::time_point next{};
};

}  // namespace tessavon::bench
