#include "files/item_batch.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

namespace tessavon {

std::vector<std::size_t> run_batch_indices(std::size_t count,
                                           const std::function<void(std::size_t)>& op,
                                           std::size_t in_flight) {
  std::mutex mutex;  // guards `next` and `finished`; never held while `op` runs
  std::size_t next = 0;
  std::vector<std::size_t> finished;
  finished.reserve(count);

  // Each runner takes the next id when its previous one has finished, so ids
  // start in list order and no more than `in_flight` run at a time.
  auto runner = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex);
        if (next == count) return;
        index = next++;
      }
      op(index);
      std::lock_guard lock(mutex);
      finished.push_back(index);
    }
  };
  {
    std::vector<std::jthread> runners;
    const std::size_t threads = std::min(count, std::max<std::size_t>(in_flight, 1));
    runners.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) runners.emplace_back(runner);
  }
  return finished;
}

}  // namespace tessavon
