/*
 * Keeps, under one mutex, the latest wait end noted for each account.
 */
#include "drive_api/rate_limit_board.hpp"

namespace tessavon {

void RateLimitBoard::backing_off(const std::string& account, std::int64_t until_ms) {
  std::lock_guard lock(mutex_);
  // A first note inserts 0, so a later wait end replaces it; an earlier one never does.
  auto& until = until_[account];
  if (until_ms > until) until = until_ms;
}

std::map<std::string, std::int64_t> RateLimitBoard::waiting(std::int64_t now_ms) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::int64_t> out;
  for (const auto& [account, until] : until_)
    if (until > now_ms) out.emplace(account, until);
  return out;
}

}  // namespace tessavon
