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
