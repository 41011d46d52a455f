// The registry of running ZIP jobs: job id to the job's cancellation. The
// archive jobs themselves are not built yet; start-up makes the registry
// empty so the state has its final shape.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace tessavon {

struct ZipJobRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, std::stop_source> jobs;
};

}  // namespace tessavon
