// The running ZIP jobs: job id to the job's cancellation, and the job threads
// themselves. Owned by the application state, which outlives the jobs: a job
// only refers to it. Destroying it cancels every job still running and joins
// its thread.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>

namespace tessavon {

class ZipJobRegistry {
 public:
  ZipJobRegistry() = default;
  ~ZipJobRegistry();
  ZipJobRegistry(const ZipJobRegistry&) = delete;
  ZipJobRegistry& operator=(const ZipJobRegistry&) = delete;

  // Registers a job's cancellation (replacing one under the same id).
  void insert(const std::string& job_id, std::stop_source stop);
  // Cancels the job when it is registered; the lock is let go first.
  void cancel(const std::string& job_id);
  // Forgets the job: from now on cancel() does not reach it.
  void remove(const std::string& job_id);
  bool contains(const std::string& job_id) const;

  // Runs a job on a thread of its own, owned here until the registry goes.
  void spawn(std::function<void()> job);
  // Waits until every job spawned so far has ended (tests).
  void wait_idle();

 private:
  struct JobThread {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  static void join_all(std::list<JobThread>& threads);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::stop_source> jobs_;

  std::mutex threads_mutex_;
  std::list<JobThread> threads_;
};

}  // namespace tessavon
