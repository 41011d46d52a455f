/*
 * Counts holders under one mutex: enter blocks on the condition variable until fewer than the
 * limit are running, and leave wakes one waiter.
 */
#include "base/concurrency_limit.hpp"

namespace tessavon {

std::size_t ConcurrencyLimit::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t ConcurrencyLimit::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void ConcurrencyLimit::enter() {
  std::unique_lock lock(mutex_);
  // waiting_ counts only threads blocked in the wait below, for waiting().
  ++waiting_;
  freed_.wait(lock, [this] { return running_ < limit_; });
  --waiting_;
  ++running_;
}

void ConcurrencyLimit::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  freed_.notify_one();
}

}  // namespace tessavon

namespace tessavon {

std::shared_ptr<void> ConcurrencyLimit::shared_hold(std::shared_ptr<ConcurrencyLimit> limit) {
  struct Owned {
    // Members are built in declaration order, so limit is set before hold enters it. They are
    // destroyed in reverse, so the place is given back before the limit can be freed.
    explicit Owned(std::shared_ptr<ConcurrencyLimit> l) : limit(std::move(l)), hold(*limit) {}
    std::shared_ptr<ConcurrencyLimit> limit;
    Hold hold;
  };
  return std::make_shared<Owned>(std::move(limit));
}

}  // namespace tessavon
