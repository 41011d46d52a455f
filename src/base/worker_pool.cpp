#include "base/worker_pool.hpp"

#include "base/logging.hpp"

namespace tessavon {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    threads.swap(threads_);
  }
  for (auto& t : threads) t.request_stop();
  // The jthreads join as `threads` goes out of scope.
}

void WorkerPool::post(std::move_only_function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  // Every idle worker may already be claimed by an earlier queued job.
  if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this](std::stop_token stop) { work(stop); });
  } else {
    wake_.notify_one();
  }
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    ++idle_;
    const bool have_job = wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
    --idle_;
    if (!have_job) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception&) {
      // Jobs handle their own failures; this only keeps the worker alive.
      log_error("tessavon_lib::worker_pool", "a background job ended with an exception");
    } catch (...) {
      log_error("tessavon_lib::worker_pool", "a background job ended with an unknown exception");
    }
    job = nullptr;  // release what the job captured before taking the lock
    lock.lock();
  }
}

}  // namespace tessavon
