/*
 * Runs a function on a pthread with a chosen stack size and blocks until it ends. The job is
 * passed by address to run_job; that stays valid because run_with_stack waits in pthread_join
 * before returning. A failure to set up the attributes or create the thread becomes one message
 * naming the size and the system's error text.
 */
#include "lib/large_stack.hpp"

#include <pthread.h>

#include <cstring>

#include <fmt/format.h>

#include "base/error.hpp"

namespace tessavon {

namespace {

void* run_job(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

// Whole mebibytes print as such, e.g. 8388608 as "8MiB"; any other size as bytes, e.g. "1000
// bytes".
std::string stack_size_text(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return fmt::format("{}MiB", bytes / (1024 * 1024));
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::expected<void, std::string> run_with_stack(std::size_t stack_bytes,
                                                const std::function<void()>& job) {
  auto failure = [&](int err) {
    return std::unexpected(fmt::format("unable to create thread with {} stack: {}",
                                       stack_size_text(stack_bytes), os_error_text(err)));
  };
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return failure(err);
  // When the size is refused, no thread is created and the same error is reported.
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (err == 0) {
    err =
        pthread_create(&thread, &attr, run_job, const_cast<void*>(static_cast<const void*>(&job)));
  }
  // The attributes are needed only for creation, so they are destroyed on both paths before the
  // result is checked.
  pthread_attr_destroy(&attr);
  if (err != 0) return failure(err);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tessavon
