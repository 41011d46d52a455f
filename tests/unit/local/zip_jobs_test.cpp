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

// A job holds the services it was started with, the registry among them. When
// everyone else lets go of the registry while a job still runs, the job's own
// thread destroys it, and with it the list that owns that very thread.
TEST(ZipJobRegistryTest, TheLastReferenceMayGoWithAJobOnItsOwnThread) {
  auto registry = std::make_shared<ZipJobRegistry>();
  std::weak_ptr<ZipJobRegistry> watch = registry;
  std::promise<void> go;
  auto go_signal = go.get_future().share();
  registry->spawn([held = registry, go_signal] { go_signal.wait(); });
  registry.reset();
  ASSERT_FALSE(watch.expired()) << "the running job holds the registry";
  go.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(watch.expired());
}

TEST(ZipJobRegistryTest, DestroyingTheRegistryCancelsAndWaitsForItsJobs) {
  auto registry = std::make_unique<ZipJobRegistry>();
  std::stop_source stop;
  registry->insert("job", stop);
  std::atomic<bool> ended{false};
  registry->spawn([token = stop.get_token(), &ended] {
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    ended = true;
  });
  registry.reset();
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tessavon
