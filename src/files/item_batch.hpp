// The bounded runner of the batch Drive commands: one operation per id,
// started in list order, at most kBatchInFlight running at once, each outcome
// recorded when its operation finishes (so in completion order).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessavon {

inline constexpr std::size_t kBatchInFlight = 6;

// Runs op(0) .. op(count - 1) on up to `in_flight` threads and answers the
// indices in the order their operations finished. Returns when all have.
std::vector<std::size_t> run_batch_indices(std::size_t count,
                                           const std::function<void(std::size_t)>& op,
                                           std::size_t in_flight = kBatchInFlight);

// One outcome per id, in completion order. A failing operation has no effect
// on the others; `op` must be safe to call from several threads at once.
template <typename Outcome>
std::vector<Outcome> run_item_batch(const std::vector<std::string>& ids,
                                    const std::function<Outcome(const std::string&)>& op) {
  std::vector<std::optional<Outcome>> by_index(ids.size());
  const auto order =
      run_batch_indices(ids.size(), [&](std::size_t i) { by_index[i].emplace(op(ids[i])); });
  std::vector<Outcome> outcomes;
  outcomes.reserve(order.size());
  for (std::size_t i : order) outcomes.push_back(std::move(*by_index[i]));
  return outcomes;
}

}  // namespace tessavon
