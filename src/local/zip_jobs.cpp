#include "local/zip_jobs.hpp"

#include <vector>

namespace tessavon {

// The registry is owned by the application state, never by a job, so it is
// never destroyed on one of its own threads and every thread can be joined.
void ZipJobRegistry::join_all(std::list<JobThread>& threads) {
  for (auto& t : threads)
    if (t.thread.joinable()) t.thread.join();
  threads.clear();
}

ZipJobRegistry::~ZipJobRegistry() {
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, stop] : jobs_) stop.request_stop();
  }
  std::list<JobThread> threads;
  {
    std::lock_guard lock(threads_mutex_);
    threads.swap(threads_);
  }
  join_all(threads);
}

void ZipJobRegistry::insert(const std::string& job_id, std::stop_source stop) {
  std::lock_guard lock(mutex_);
  jobs_.insert_or_assign(job_id, std::move(stop));
}

void ZipJobRegistry::cancel(const std::string& job_id) {
  std::stop_source found;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(job_id);
    if (it == jobs_.end()) return;
    found = it->second;
  }
  found.request_stop();
}

void ZipJobRegistry::remove(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  jobs_.erase(job_id);
}

bool ZipJobRegistry::contains(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  return jobs_.contains(job_id);
}

void ZipJobRegistry::spawn(std::function<void()> job) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::list<JobThread> finished;
  std::lock_guard lock(threads_mutex_);
  // Ended jobs are joined here, so the list holds the running ones only.
  for (auto it = threads_.begin(); it != threads_.end();) {
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), threads_, it);
    it = next;
  }
  threads_.push_back({std::jthread([job = std::move(job), done] {
                        job();
                        done->store(true);
                      }),
                      done});
}

void ZipJobRegistry::wait_idle() {
  std::list<JobThread> threads;
  {
    std::lock_guard lock(threads_mutex_);
    threads.swap(threads_);
  }
  join_all(threads);
}

}  // namespace tessavon
