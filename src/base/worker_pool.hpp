// A small pool of worker threads that grows with demand: a job posted while
// every worker is busy gets a new thread, up to a ceiling; past the ceiling
// jobs wait in order. Workers stay for the life of the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessavon {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads = 64);
  // Waits for the jobs that are running; jobs still queued are dropped.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on a worker. Safe from any thread, also from a job.
  void post(std::move_only_function<void()> job);

  std::size_t thread_count() const;

 private:
  void work(std::stop_token stop);

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace tessavon
