// Drive ids made before their files exist (files.generateIds). A new file
// created under an id of its own cannot be created twice: a create sent again
// after its answer was lost is refused with 409 instead of making a copy.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tessavon {

struct DriveClient;

// How many ids one generateIds request asks for.
inline constexpr std::size_t kGeneratedIdBatch = 20;

// Ids fetched but not yet given out, per account: an id generated for one
// account means nothing to another.
class GeneratedIdPool {
 public:
  std::optional<std::string> take(const std::string& account);
  void add(const std::string& account, std::vector<std::string> ids);
  std::size_t size(const std::string& account) const;

 private:
  mutable std::mutex mutex_;  // never held across a request
  std::map<std::string, std::vector<std::string>> ids_;
};

// One unused generated id for the signed-in account: from the pool, else
// from a new batch (GET {api}/files/generateIds?count=N&space=drive&type=files).
// Ids that Drive answers outside the id alphabet are dropped.
Result<std::string> take_generated_id(const DriveClient& client, std::stop_token stop = {});

}  // namespace tessavon
