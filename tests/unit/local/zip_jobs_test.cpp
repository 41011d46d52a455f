/*
 * Checks that destroying a ZipJobRegistry stops the work it spawned and waits for that work to end
 * before destruction returns.
 */
#include "local/zip_jobs.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace tessavon {
namespace {

using namespace std::chrono_literals;

TEST(ZipJobRegistryTest, DestroyingTheRegistryCancelsAndWaitsForItsJobs) {
  auto registry = std::make_unique<ZipJobRegistry>();
  std::stop_source stop;
  registry->insert("job", stop);
  std::atomic<bool> ended{false};
  registry->spawn([token = stop.get_token(), &ended] {
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    ended = true;
  });
  // The spawned loop ends only when stop is requested, so `ended` is true here only if destruction
  // both stopped the source and waited.
  registry.reset();
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tessavon
