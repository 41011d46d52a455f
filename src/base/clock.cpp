#include "base/clock.hpp"

#include <condition_variable>
#include <mutex>

namespace tessavon {

std::int64_t SystemClock::unix_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool SystemClock::sleep_for(std::chrono::nanoseconds d, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // wait_for with a stop token returns early (true when the predicate holds) once stop is
  // requested.
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

std::shared_ptr<Clock> system_clock() {
  static auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace tessavon
