// The accounts whose uploads wait for Google (the daily upload limit, a full
// Drive), kept so that a restart finds them still waiting with the same
// reason and the same time of the next attempt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/db.hpp"

namespace tessavon {

struct StoredUploadPark {
  std::string account;
  std::string reason;
  std::int64_t retry_at_ms = 0;

  bool operator==(const StoredUploadPark&) const = default;
};

// Writes (or replaces) the account's park.
Status save_upload_park(const Db& db, std::string_view account, std::string_view reason,
                        std::int64_t retry_at_ms);
// The account takes uploads again; nothing when it was not parked.
Status delete_upload_park(const Db& db, std::string_view account);
// Every stored park, by account.
Result<std::vector<StoredUploadPark>> load_upload_parks(const Db& db);

}  // namespace tessavon
